/*
 * Pins down how service ids are built from a target and name, how the "qv-" prefix is added and
 * taken off, and which typed ids are refused with which message. Built ids and refusals are
 * checked from tables, with the input printed on a failure. The functions under test work on
 * strings alone, so nothing has to be set up.
 */
#include "service/id.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace service {

TEST(ServiceID, Table) {
  struct Case {
    std::string host, port, name, id;
  };
  // For "[::1]" and 80 the raw text is "[::1]-80": "[::" and "]" each become "-", the joining "-"
  // is kept and the leading one trimmed, giving "1--80". Some literals are split because a hex
  // escape would swallow a following "b" or "C".
  std::vector<Case> cases = {
      {"127.0.0.1", "3000", "", "qv-3000"},
      {"192.168.1.20", "8080", "", "qv-192-168-1-20-8080"},
      {"My.Host", "80", "", "qv-my-host-80"},
      {"[::1]", "80", "", "qv-1--80"},
      {"10.0.0.1", "80", "MyApp", "qv-myapp"},
      {"127.0.0.1", "3000", "MyApp", "qv-myapp"},
      {"x", "1", "!!!", "qv-"},
      {"127.0.0.2", "3000", "", "qv-127-0-0-2-3000"},
      {"127.0.0.1", "3000", "\u212Aelvin", "qv-kelvin"},  // Kelvin sign
      {"127.0.0.1", "3000", "\u0130x", "qv-ix"},
      {"127.0.0.1", "3000", "caf\u00C9-bar", "qv-caf--bar"},  // É lower-cases to é, then "-"
      {"127.0.0.1", "3000",
       "a\xff\xfe"
       "b",
       "qv-a-b"},  // invalid bytes form one run
      {"127.0.0.1", "3000", "--a--b--", "qv-a--b"},
      {"127.0.0.1", "3000", "a!-!b", "qv-a---b"},  // "-" is kept, each run apart
      {"127.0.0.1", "3000",
       "A b\t\x01"
       "C",
       "qv-a-b-c"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(serviceID(c.host, c.port, c.name), c.id) << c.host << " " << c.port << " " << c.name;
}

TEST(ServiceID, LongTextsInOnePass) {
  std::string host(30000, '.');
  host.back() = 'X';
  EXPECT_EQ(serviceID(host, "80", ""), "qv-x-80");
  std::string name;
  for (int i = 0; i < 100000; ++i) name += "a\xc3\xa9";
  // Each pair gives "a-" and the last "-" is trimmed: 3 + 200000 - 1 = 200002 bytes.
  EXPECT_EQ(serviceID("127.0.0.1", "3000", name).size(), 3 + 2 * 100000 - 1);
}

TEST(ShortID, StripsPrefixOnly) {
  EXPECT_EQ(fullID("3000"), "qv-3000");
  EXPECT_EQ(fullID("qv-3000"), "qv-3000");
  // The prefix is matched by case, so this counts as a short id.
  EXPECT_EQ(fullID("QV-3000"), "qv-QV-3000");
  EXPECT_EQ(shortID("qv-3000"), "3000");
  EXPECT_EQ(shortID("qv-"), "");
  EXPECT_EQ(shortID("QV-3000"), "QV-3000");
}

TEST(TypedID, RefusesSeparatorsAndControls) {
  for (const char* ok : {"3000", "qv-myapp", "QV-3000", "My.Host-80", "..", "caf\u00e9", "a b"})
    EXPECT_TRUE(typedIDSafe(ok).ok()) << ok;
  struct Case {
    std::string id, msg;
  };
  // The first offending character is the one named. Backslashes are doubled twice, by %q and by
  // the C++ literal. U+009B takes two bytes in UTF-8 and is caught because whole characters are
  // checked.
  std::vector<Case> cases = {
      {"x/../../../other/precious", "\"x/../../../other/precious\": it holds \"/\""},
      {"a\\..\\b", "\"a\\\\..\\\\b\": it holds \"\\\\\""},
      {"a\nb", "\"a\\nb\": it holds \"\\n\""},
      {"a\x7f", "\"a\\x7f\": it holds \"\\x7f\""},
      {"a\xc2\x9b", "\"a\\u009b\": it holds \"\\u009b\""},
  };
  for (const Case& c : cases) {
    base::Err err = typedIDSafe(c.id);
    ASSERT_TRUE(err.failed()) << c.id;
    EXPECT_EQ(err->msg, "invalid service id " + c.msg + ". See: qv service list");
  }
}

}  // namespace service

/*
 * Checks noProxyNames through one table of list, host and expected answer. The rows go from the
 * lone "*" and the empty list through names, suffixes and separators to IPv4 and IPv6 blocks.
 * Several pairs differ in one detail, so a row that fails points to the rule that broke.
 */
#include "platform/no_proxy.h"

#include <gtest/gtest.h>

namespace platform {

TEST(NoProxy, Names) {
  struct Case {
    std::string list, host;
    bool names;
  };
  // The last row pairs a block covering every IPv6 address with empty brackets: the answer is
  // false because the host is refused before the list is read.
  const Case cases[] = {
      {"*", "anything.example", true},
      {"", "a.example", false},
      {"example.com", "example.com", true},
      {"example.com", "frp.example.com", true},
      {".example.com", "frp.example.com", true},
      {"example.com.", "frp.EXAMPLE.com.", true},
      {"example.com", "badexample.com", false},
      {"frp.example.com", "example.com", false},
      {"EXAMPLE.COM", "frp.example.com", true},
      {"a.example, b.example  frp.example.com", "frp.example.com", true},
      {",,a.example,,", "a.example", true},
      // "*" counts only alone, and a port in an entry never matches a name.
      {"*, a.example", "frp.example.com", false},
      {" *", "frp.example.com", false},
      {"frp.example.com:7000", "frp.example.com", false},
      // Addresses match as addresses, with or without a prefix length.
      {"10.0.0.0/8", "10.1.2.3", true},
      {"10.0.0.0/8", "11.1.2.3", false},
      {"192.168.1.7", "192.168.1.7", true},
      {"192.168.1.7/32", "192.168.1.8", false},
      {"192.168.1.0/24", "192.168.1.200", true},
      {"1.2.3.4/33", "1.2.3.4", false},
      {"2.3.4", "1.2.3.4", false},  // no name suffix for addresses
      {"::1", "::1", true},
      {"::1", "[::1]", true},
      {"fd00::/8", "fd12:3456::1", true},
      {"fd00::/8", "fe80::1", false},
      {"2001:db8::/32", "2001:db8:0:0:0:0:0:7", true},
      {"2001:db8::/32", "2001:db9::7", false},
      {"::/0", "[]", false},
  };
  // The list and host are printed on failure, since the rows share one assertion and its line
  // number would not tell them apart.
  for (const Case& c : cases)
    EXPECT_EQ(noProxyNames(c.list, c.host), c.names) << c.list << " / " << c.host;
}

}  // namespace platform

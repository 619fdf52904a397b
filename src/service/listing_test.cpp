// The service managers' listings read into records.
#include <gtest/gtest.h>

#include "service/manager.h"

namespace service {
namespace {

using Listed = std::vector<std::pair<std::string, bool>>;

// Pairs have == already, so EXPECT_EQ can compare whole lists, order included.
Listed plain(const std::vector<Installed>& got) {
  Listed out;
  for (const Installed& i : got) out.emplace_back(i.id, i.running);
  return out;
}

TEST(Listing, UnitsOfQvWithTheirState) {
  // The last three lines must vanish: one lacks the prefix, one is exactly 11 characters long with
  // no id, and one has no words.
  Listed got =
      plain(readUnitList("qv-3000.service loaded active running qv http 3000\n"
                         "qv-8080-myapp.service loaded failed failed qv http 8080 --name myapp\n"
                         "other.service loaded active running something else\n"
                         "qv-.service loaded active running no id\n"
                         "\n"));
  Listed want = {{"qv-3000", true}, {"qv-8080-myapp", false}};
  EXPECT_EQ(got, want);
  EXPECT_TRUE(readUnitList("").empty());
}

TEST(Listing, TasksOfTheFolderWithTheirStatus) {
  // Lines end in \r\n: getline takes the \n and csvFields drops the \r. The INFO line has no
  // comma, so it gives a single field.
  Listed got = plain(readTaskList(
      "\"\\quorvelane\\qv-3000\",\"N/A\",\"Running\"\r\n"
      "\"\\quorvelane\\qv-8080\",\"N/A\",\"Ready\"\r\n"
      "\"\\quorvelane\\other\",\"N/A\",\"Running\"\r\n"
      "INFO: There are no scheduled tasks presently available at your access level.\r\n"));
  Listed want = {{"qv-3000", true}, {"qv-8080", false}};
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace service

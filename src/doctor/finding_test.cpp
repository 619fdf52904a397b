// The doctor's report, as lines and as JSON.
#include "doctor/finding.h"

#include <gtest/gtest.h>

#include "json/json.h"

namespace doctor {
namespace {

// One finding of each verdict. The last carries a terminal sequence that sets the window title, to
// show that text from outside cannot act on the terminal.
const Findings kFindings = {
    ok("home", "/h is yours"),
    warn("clock", "90 s ahead", "set the clock"),
    failed("service", "h: \x1b]0;title\a refused", "qv login <token>"),
};

TEST(Report, OneLinePerFindingWithTheMendAndNoControls) {
  EXPECT_EQ(textReport(kFindings),
            "ok home: /h is yours\n"
            "warn clock: 90 s ahead; to fix: set the clock\n"
            "fail service: h: \\x1b]0;title\\a refused; to fix: qv login <token>\n");
}

TEST(Report, JSONHoldsTheSameAndTheOutcome) {
  // Parsed back rather than compared as text, so the test does not depend on indentation.
  base::Result<json::Value> v = json::parse(jsonReport(kFindings));
  ASSERT_TRUE(v.ok());
  EXPECT_EQ((*v)["ok"], false);
  ASSERT_EQ((*v)["checks"].size(), 3U);
  EXPECT_EQ((*v)["checks"][1], json::Value({{"verdict", "warn"},
                                            {"check", "clock"},
                                            {"found", "90 s ahead"},
                                            {"todo", "set the clock"}}));
  // The value survives the round trip unchanged, while the next check finds no raw escape byte in
  // the document itself.
  EXPECT_EQ((*v)["checks"][2]["found"], "h: \x1b]0;title\a refused");
  EXPECT_EQ(jsonReport(kFindings).find('\x1b'), std::string::npos);
  EXPECT_TRUE(anyFailed(kFindings));
  // An ok and a warning together are still no failure.
  EXPECT_FALSE(anyFailed({kFindings[0], kFindings[1]}));
}

}  // namespace
}  // namespace doctor

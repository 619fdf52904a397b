/*
 * Checks how a refused reply becomes a Failure and which failures count as final, calling refusal
 * and isFatal directly with no network involved.
 */
#include "api/client.h"

#include <gtest/gtest.h>

namespace api {

TEST(Call, RefusalMessage) {
  struct Case {
    int status;
    std::string body, msg;
  };
  // Anything but a non-empty text under "detail" falls back to the status. The last body does
  // contain such a text, but the trailing characters make decoding fail, so it is not used.
  std::vector<Case> cases = {
      {401, R"({"detail":"invalid token"})", "invalid token"},
      {401, R"({"Detail":"any case"})", "any case"},
      {503, "<html><body>Service Unavailable</body></html>", "HTTP 503"},
      {400, R"({"detail":""})", "HTTP 400"},
      {400, R"({"detail":42})", "HTTP 400"},
      {400, R"({"detail":["a","b"]})", "HTTP 400"},
      {400, R"({"detail":null})", "HTTP 400"},
      {404, R"(["detail"])", "HTTP 404"},
      {404, R"("detail")", "HTTP 404"},
      {500, "", "HTTP 500"},
      {302, R"({"detail":"moved"} trailing)", "HTTP 302"},
  };
  for (const Case& c : cases) {
    Failure e = refusal(c.status, c.body);
    EXPECT_EQ(e.msg, c.msg) << c.body;
    EXPECT_EQ(e.status, c.status) << c.body;
  }
}

TEST(Call, Fatal) {
  for (int s : {400, 401, 403, 404, 409, 422, 499}) EXPECT_TRUE(isFatal(refusal(s, ""))) << s;
  for (int s : {300, 302, 399, 408, 429, 500, 502, 503, 504})
    EXPECT_FALSE(isFatal(refusal(s, ""))) << s;
  // Status 0 marks a failure that is no refusal, so isFatal rejects it before looking at the
  // range.
  EXPECT_FALSE(
      isFatal(Failure{base::Error{"Get \"/api/v1/me\": unsupported protocol scheme \"\""}}));
  // A refusal passed on under a longer message keeps its status.
  Failure wrapped = refusal(403, R"({"detail":"no"})");
  wrapped.msg = "reserving a name: " + wrapped.msg;
  EXPECT_TRUE(isFatal(wrapped));
}

}  // namespace api

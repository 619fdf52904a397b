// The request page's access rules: who gets in, and the secret itself.
#include "inspect/access.h"

#include <gtest/gtest.h>

namespace inspect {

TEST(Access, SecretHostAndHeaderRules) {
  const std::string secret = "0123456789abcdef0123456789abcdef01234567";
  // The leading "a=b; " makes the lookup step over another cookie and the space after the
  // semicolon.
  const std::string cookie = "a=b; qv_secret_4040=" + secret;
  struct Case {
    Asked asked;
    Verdict want;
  };
  using V = Verdict;
  // Refused rows mostly carry an otherwise valid credential, so that the one rule under test
  // causes the refusal. The last row drops one digit of the secret, leaving 39 against 40, which
  // fails on length.
  std::vector<Case> cases = {
      {{"GET", "/?secret=" + secret, "127.0.0.1:4040", "", ""}, V::kEnter},
      {{"GET", "/?secret=wrong", "127.0.0.1:4040", "", cookie}, V::kForbidden},
      {{"GET", "/", "127.0.0.1:4040", "", cookie}, V::kAllow},
      {{"GET", "/api/requests", "[::1]:4040", secret, ""}, V::kAllow},
      {{"GET", "/api/requests", "LOCALHOST:4040", "", cookie}, V::kAllow},
      {{"GET", "/api/requests", "127.0.0.1:4040", "", ""}, V::kForbidden},
      // The cookie of another run's port does not open this one.
      {{"GET", "/", "127.0.0.1:4040", "", "qv_secret_4041=" + secret}, V::kForbidden},
      // A rebinding domain, another port, no Host at all.
      {{"GET", "/", "evil.example:4040", secret, cookie}, V::kForbidden},
      {{"GET", "/", "127.0.0.1:4041", secret, cookie}, V::kForbidden},
      {{"GET", "/", "", secret, cookie}, V::kForbidden},
      {{"GET", "/?secret=" + secret, "evil.example:4040", "", ""}, V::kForbidden},
      // Changes need the header; the cookie alone does not do.
      {{"POST", "/api/requests/1/replay", "127.0.0.1:4040", "", cookie}, V::kForbidden},
      {{"DELETE", "/api/requests", "127.0.0.1:4040", "", cookie}, V::kForbidden},
      {{"POST", "/api/requests/1/replay", "127.0.0.1:4040", secret, ""}, V::kAllow},
      {{"DELETE", "/api/requests", "localhost:4040", secret, cookie}, V::kAllow},
      {{"OPTIONS", "/api/requests", "127.0.0.1:4040", "", cookie}, V::kForbidden},
      {{"GET", "/", "127.0.0.1:4040", secret.substr(1), ""}, V::kForbidden},
  };
  // The request is printed on a failure, since the rows share one assertion.
  for (const Case& c : cases)
    EXPECT_EQ(judge(c.asked, secret, 4040), c.want)
        << c.asked.method << " " << c.asked.target << " Host " << c.asked.host;
}

TEST(Access, SecretsAreLongAndDiffer) {
  base::Result<std::string> a = newSecret();
  base::Result<std::string> b = newSecret();
  // Stops here when the system gives no random bytes, because the lines below dereference both
  // results.
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->size(), 40u);  // 160 bits
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);
}

TEST(Access, QueryValues) {
  // Covers a lone pair, a pair between others, a name that only ends in the wanted one, and a
  // target with no query.
  EXPECT_EQ(queryValue("/api/requests?reveal=1", "reveal"), "1");
  EXPECT_EQ(queryValue("/x?a=1&reveal=0&b", "reveal"), "0");
  EXPECT_EQ(queryValue("/x?noreveal=1", "reveal"), "");
  EXPECT_EQ(queryValue("/x", "reveal"), "");
}

}  // namespace inspect

// The doctor's judgements over the facts a check gathered.
#include "doctor/verdicts.h"

#include <gtest/gtest.h>

namespace doctor {
namespace {

// The 2028 row is the last second of a leap day, one short of 21244 whole days. The refused rows
// fail for different reasons: wrong length, zone, month name, hour out of range, and a letter
// among the day's digits.
TEST(HTTPDate, ReadsIMFFixdateOnly) {
  struct Case {
    const char* text;
    // Empty where the text must be refused, which differs from 0, the valid result for the epoch
    // itself.
    std::optional<std::int64_t> want;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Tue, 29 Feb 2028 23:59:59 GMT", 1835481599},
      {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},  // the obsolete forms
      {"Sun Nov  6 08:49:37 1994", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 06 Xyz 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:49:37 GMT", std::nullopt},
      {"Sun, 6a Nov 1994 08:49:37 GMT", std::nullopt},
      {"", std::nullopt},
  };
  // The text is printed on failure, as the line number is the same for every row.
  for (const Case& c : cases) EXPECT_EQ(parseHTTPDate(c.text), c.want) << c.text;
}

// The rows stand on both sides of the limit: 60 s is still ok and 61 s warns. The sign shows only
// in the wording, "ahead of" or "behind".
TEST(Clock, WarnsBeyondAMinuteEitherWay) {
  struct Case {
    std::int64_t offset;
    Verdict want;
    const char* found;
  } cases[] = {
      {0, Verdict::kOk, "within 0 s of https://h"},
      {-60, Verdict::kOk, "within 60 s of https://h"},
      {61, Verdict::kWarn, "this machine's clock is 61 s ahead of https://h's"},
      {-3600, Verdict::kWarn, "this machine's clock is 3600 s behind https://h's"},
  };
  for (const Case& c : cases) {
    Finding f = clockFinding("https://h", c.offset);
    EXPECT_EQ(f.verdict, c.want) << c.offset;
    EXPECT_EQ(f.found, c.found);
    // Ties the remedy to the verdict: an ok line has none and a warning must have one.
    EXPECT_EQ(f.todo.empty(), c.want == Verdict::kOk);
  }
}

// Together the rows reach each return of serviceFailure; the last two share the final one, without
// and with a proxy.
TEST(ServiceFailure, NamesTheBrokenLinkAndTheMend) {
  struct Case {
    const char* reason;
    const char* proxy;
    // These are fragments searched for in the text, so wording around them can change without
    // breaking the test.
    const char* foundHas;
    const char* todoHas;
  } cases[] = {
      {"SSL certificate problem: unable to get local issuer certificate", "",
       "the certificate of h:443 is not trusted", "trusted certificates"},
      {"SSL certificate problem: self-signed certificate in certificate chain",
       "http://10.0.0.1:3128", "a TLS-intercepting proxy", "the proxy's root certificate"},
      {"CONNECT tunnel failed, response 407", "http://10.0.0.1:3128", "the proxy refused",
       "credentials in https_proxy"},
      {"cannot resolve \"h\": Name or service not known", "", "cannot resolve", "name resolution"},
      {"connection refused", "", "h:443: connection refused", "is the service's address"},
      {"timed out", "http://p:1", "through the proxy http://p:1: timed out",
       "the proxy in https_proxy works"},
  };
  for (const Case& c : cases) {
    // The host carries its port, as checkService passes it when a direct connection fails.
    Finding f = serviceFailure("h:443", c.reason, c.proxy, "https_proxy");
    EXPECT_EQ(f.verdict, Verdict::kFail);
    EXPECT_EQ(f.check, "service");
    EXPECT_NE(f.found.find(c.foundHas), std::string::npos) << f.found;
    EXPECT_NE(f.todo.find(c.todoHas), std::string::npos) << f.todo;
  }
}

// The first two calls differ only in tokenFromEnv, so the flag alone must change the remedy.
TEST(ServiceRefusal, TellsWhereTheTokenCameFrom) {
  EXPECT_EQ(serviceRefusal("https://h", 401, "bad token", false).todo,
            "sign in again: qv login <token>");
  EXPECT_EQ(serviceRefusal("https://h", 401, "bad token", true).todo,
            "set QV_TOKEN to a token of your account, or unset it");
  // With 503 the token is not in question. "HTTP 503" appears twice in the text because the detail
  // passed in says it again.
  Finding down = serviceRefusal("https://h", 503, "HTTP 503", false);
  EXPECT_EQ(down.found, "https://h refused GET /api/v1/me with HTTP 503: HTTP 503");
  EXPECT_EQ(down.verdict, Verdict::kFail);
}

TEST(Target, NamesIPv6WhenOnlyItAnswers) {
  base::Err refused = base::fail("connection refused");
  struct Case {
    // An empty Err is a success, so nullopt in this column means that the address answered.
    base::Err v4;
    // Here nullopt means not tried, while base::Err{} means tried and answered; swapping them
    // would change the row's meaning.
    std::optional<base::Err> v6;
    Verdict want;
    const char* found;
    const char* todo;
  } cases[] = {
      {std::nullopt, std::nullopt, Verdict::kOk, "127.0.0.1:3000 answers", ""},
      {refused, refused, Verdict::kFail, "127.0.0.1:3000 does not answer: connection refused",
       "start your service on 127.0.0.1:3000, or give qv doctor the port it listens on"},
      {refused, base::Err{}, Verdict::kFail,
       "127.0.0.1:3000 does not answer (connection refused), but [::1]:3000 does: the service "
       "listens on IPv6 only",
       "qv http [::1]:3000"},
  };
  for (const Case& c : cases) {
    Finding f = targetFinding("127.0.0.1", "3000", c.v4, c.v6);
    EXPECT_EQ(f.verdict, c.want);
    // Compared whole, unlike the service failures, so a change of wording in targetFinding has to
    // be made here too.
    EXPECT_EQ(f.found, c.found);
    EXPECT_EQ(f.todo, c.todo);
  }
}

}  // namespace
}  // namespace doctor

// The anonymous key over a fake service and the fake clock: when the kept
// key is reused, when a new one is asked for, and what anonymous.json
// holds afterwards.
#include "api/anonymous_key.h"

#include <gtest/gtest.h>

#include <optional>

#include "fake_io.h"
#include "platform/fs.h"
#include "temp_dir.h"

namespace api {

namespace {

const std::int64_t kNow = fake::Clock().unix;

// anonymous.json as it would have been written for `base`, expiring `left`
// seconds from now.
std::string keptFile(std::int64_t left, const std::string& base = fake::Network::kHost) {
  return R"({"api_key":"anon-kept","claim_url":"c","expires_at":)" + std::to_string(kNow + left) +
         R"(,"base_url":")" + base + R"("})";
}

// The new key's expiry comes from the service, its base URL from the run.
const char* const kNewReply =
    R"({"api_key":"anon-new","claim_url":"http://claim.example/c?a=1&b=2",)"
    R"("expires_at":1798678800,"base_url":"http://ignored"})";
const char* const kNewFile =
    R"({"api_key":"anon-new","claim_url":"http://claim.example/c?a=1\u0026b=2",)"
    R"("expires_at":1798678800,"base_url":"http://service.test"})";

const char* const kCheck = "GET http://service.test/api/v1/me Bearer anon-kept";
const char* const kAsk = "POST http://service.test/api/v1/anonymous Bearer anonymous {}";

struct Row {
  const char* what;
  std::optional<std::string> kept;                          // anonymous.json before; none: no file
  std::vector<base::Result<platform::HTTPResponse>> check;  // GET /api/v1/me's replies
  std::vector<std::string> sent;                            // "METHOD URL Authorization [body]"
  bool reused;  // the kept key is given, its file left alone; else the new key, written
};

using AnonymousKeyTest = TempDir;

}  // namespace

// The kept key serves while it came from this base URL, has more than ten
// minutes left by the run's clock and the service still accepts it;
// otherwise one request asks for a new key, which replaces the file.
TEST_F(AnonymousKeyTest, ReusedOrReplaced) {
  const auto accepted = fake::reply(200, R"({"account":{"anonymous":true}})");
  const auto expired = fake::reply(401, R"({"error":"unauthorized","detail":"expired"})");
  const Row rows[] = {
      {"no file", std::nullopt, {}, {kAsk}, false},
      {"good for an hour", keptFile(3600), {accepted}, {kCheck}, true},
      {"ten minutes and a second left", keptFile(601), {accepted}, {kCheck}, true},
      {"exactly ten minutes left", keptFile(600), {accepted}, {kAsk}, false},
      {"expired", keptFile(-1), {accepted}, {kAsk}, false},
      // A key of another service never goes to this one.
      {"another base URL", keptFile(3600, "http://other.example"), {accepted}, {kAsk}, false},
      {"with a trailing /", keptFile(3600, "http://service.test/"), {accepted}, {kAsk}, false},
      {"refused by the service", keptFile(3600), {expired}, {kCheck, kAsk}, false},
      {"the check gets no answer", keptFile(3600), {base::Error{"reset"}}, {kCheck, kAsk}, false},
      {"an expiry that is no whole number",
       R"({"api_key":"anon-kept","expires_at":2.5,"base_url":"http://service.test"})",
       {accepted},
       {kAsk},
       false},
      {"no key",
       R"({"api_key":"","expires_at":1898678800,"base_url":"http://service.test"})",
       {accepted},
       {kAsk},
       false},
      {"no JSON", "{\"api_key\":", {accepted}, {kAsk}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string path = dir_ + "/anonymous.json";
    if (row.kept) {
      ASSERT_TRUE(platform::replaceFile(path, *row.kept, 0600).ok());
    } else {
      std::filesystem::remove(path);
    }
    fake::Run run(state::Settings{dir_, "", "", ""});
    run.network.replies["POST /api/v1/anonymous"].push_back(fake::reply(200, kNewReply));
    for (const auto& reply : row.check) run.network.replies["GET /api/v1/me"].push_back(reply);
    state::Config c;
    c.host = fake::Network::kHost;

    base::Result<AnonKey> key = anonymousKey(run.ctx, c);
    ASSERT_TRUE(key.ok()) << key.error().msg;
    EXPECT_EQ(key->apiKey, row.reused ? "anon-kept" : "anon-new");
    EXPECT_EQ(key->baseURL, fake::Network::kHost);
    EXPECT_EQ(run.network.sent(), row.sent);
    EXPECT_EQ(platform::readFile(path).value(), row.reused ? *row.kept : std::string(kNewFile));
  }
}

// A refusal of a new key is the service's word; anonymous.json stays as
// it was.
TEST_F(AnonymousKeyTest, RefusedNewKey) {
  fake::Run run(state::Settings{dir_, "", "", ""});
  run.network.replies["POST /api/v1/anonymous"].push_back(
      fake::reply(429, R"({"error":"rate_limited","detail":"slow down"})"));
  ASSERT_TRUE(platform::replaceFile(dir_ + "/anonymous.json", keptFile(60), 0600).ok());
  state::Config c;
  c.host = fake::Network::kHost;
  base::Result<AnonKey> key = anonymousKey(run.ctx, c);
  ASSERT_FALSE(key.ok());
  EXPECT_EQ(key.error().msg, "slow down");
  EXPECT_EQ(platform::readFile(dir_ + "/anonymous.json").value(), keptFile(60));
}

// A home that cannot be made still gives the key, for this run.
TEST_F(AnonymousKeyTest, HomeThatCannotBeMade) {
  ASSERT_TRUE(platform::writeFile(dir_ + "/file", "not a directory", 0600).ok());
  fake::Run run(state::Settings{dir_ + "/file/home", "", "", ""});
  run.network.replies["POST /api/v1/anonymous"].push_back(fake::reply(200, kNewReply));
  state::Config c;
  c.host = fake::Network::kHost;
  base::Result<AnonKey> key = anonymousKey(run.ctx, c);
  ASSERT_TRUE(key.ok()) << key.error().msg;
  EXPECT_EQ(key->apiKey, "anon-new");
  EXPECT_EQ(platform::readFile(dir_ + "/file").value(), "not a directory");
}

}  // namespace api

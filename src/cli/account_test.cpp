// qv login and qv status, each command line run through dispatch over a
// fake service: the exit status, the exact bytes on standard output and
// standard error, config.json afterwards and the requests that went out.
#include <gtest/gtest.h>

#include <optional>
#include <regex>

#include "base/format.h"
#include "cli/dispatch.h"
#include "fake_io.h"
#include "platform/fs.h"
#include "temp_dir.h"

namespace cli {

namespace {

const char* const kOther = "http://other.test";

const char* const kMe =
    R"({"account":{"id":"acct_1","email":"dev@example.com"},"plan":{"paid":false},)"
    R"("usage":{"tunnels_online":1,"bandwidth_bytes":1536},)"
    R"("limits":{"tunnels_online":3,"bandwidth_bytes":-1}})";

const char* const kSignedIn = "Signed in as dev@example.com (account acct_1).\n";

const char* const kLoginListing =
    "Usage of login:\n  -host string\n"
    "    \tquorvelane URL (default https://quorvelane.com)\n";

const char* const kLoginUsage =
    "qv: usage: qv login <token>   (create one at https://quorvelane.com/dashboard)\n";

// config.json as qv writes it.
std::string saved(const std::string& host, const std::string& token, const std::string& more = "") {
  return "{\n  \"host\": \"" + host + "\",\n  \"token\": \"" + token + "\"" + more + "\n}";
}

const std::string kNames = ",\n  \"last_names\": {\n    \"127.0.0.1:1\": \"n\"\n  }";

// What a row starts from: the command line after "qv", the settings
// (empty: none), config.json (none: no file) and GET /api/v1/me's replies,
// at any host.
struct Given {
  std::vector<std::string> args;
  std::string qvHost, qvToken;
  std::optional<std::string> config;
  std::vector<base::Result<platform::HTTPResponse>> me;
  std::optional<std::string> bad = std::nullopt;  // config.json.bad
};

// What it ends with: the exit status, the bytes written ("HOME" in err
// stands for the home directory, "TIME" for a log line's time), config.json
// afterwards and each request as "METHOD URL Authorization".
struct Want {
  int status;
  std::string out, err;
  std::optional<std::string> config;
  std::vector<std::string> sent;
  std::optional<std::string> bad = std::nullopt;
};

struct Row {
  Given given;
  Want want;
};

// The log lines' local time as "TIME".
std::string untimed(const std::string& text) {
  static const std::regex time("(^|\n)\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ");
  return std::regex_replace(text, time, "$1TIME ");
}

std::optional<std::string> contents(const std::string& path) {
  base::Result<std::string> text = platform::readFile(path);
  if (!text.ok()) return std::nullopt;
  return *text;
}

class AccountTest : public TempDir {
 protected:
  void check(const Row& row) {
    const Given& given = row.given;
    const Want& want = row.want;
    std::vector<std::string> args = {"qv"};
    args.insert(args.end(), given.args.begin(), given.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    const std::string home = dir_ + "/home";
    std::filesystem::remove_all(home);
    if (given.config || given.bad) {
      std::filesystem::create_directory(home);
      std::filesystem::permissions(home, std::filesystem::perms::owner_all);
    }
    if (given.config) {
      ASSERT_TRUE(platform::writeFile(home + "/config.json", *given.config, 0600).ok());
    }
    if (given.bad) {
      ASSERT_TRUE(platform::writeFile(home + "/config.json.bad", *given.bad, 0644).ok());
    }
    fake::Run run(state::Settings{home, given.qvHost, given.qvToken, ""}, fake::AsGiven{});
    for (const std::string& host : {std::string(), std::string(kOther)})
      for (const auto& reply : given.me)
        run.network.replies["GET " + host + "/api/v1/me"].push_back(reply);

    EXPECT_EQ(dispatch(run.ctx, args), want.status);
    EXPECT_EQ(run.out.text(), want.out);
    EXPECT_EQ(untimed(run.err.text()), std::regex_replace(want.err, std::regex("HOME"), home));
    EXPECT_EQ(contents(home + "/config.json"), want.config);
    EXPECT_EQ(contents(home + "/config.json.bad"), want.bad);
    EXPECT_EQ(run.network.sent(), want.sent);
  }
};

const std::string kHost = fake::Network::kHost;
// The request of each host's GET /api/v1/me, before its bearer token.
const std::string kToMe = "GET " + kHost + "/api/v1/me Bearer ";
const std::string kToOther = "GET " + std::string(kOther) + "/api/v1/me Bearer ";

}  // namespace

// qv login <token>: the token, trimmed, is checked with the service at the
// host it is saved with, and saved only once the service accepts it.
TEST_F(AccountTest, Login) {
  const auto ok = fake::reply(200, kMe);
  const auto refused =
      fake::reply(401, R"({"error":"unauthorized","detail":"token not recognised"})");
  const auto hostile = fake::reply(200, R"({"account":{"id":"a\u0007","email":"\u001b[2Je"}})");
  const std::string broken = "{\n  \"host\": \"http://service.test\",\n  \"token\": \"x\",\n}";
  const std::string listing = kLoginListing;
  const std::optional<std::string> none;
  const Row rows[] = {
      // The flag's host, without its trailing "/", over the file's and
      // QV_HOST; the token without the blanks around it.
      {{{"login", "--host", std::string(kOther) + "//", "  tok-1 \n"},
        kHost,
        "",
        saved(kHost, "old"),
        {ok}},
       {0, kSignedIn, "", saved(kOther, "tok-1"), {kToOther + "tok-1"}}},
      // An empty flag leaves QV_HOST, which is saved; the typed token beats QV_TOKEN.
      {{{"login", "--host=", "tok-2"}, kHost + "/", "env-tok", none, {ok}},
       {0, kSignedIn, "", saved(kHost, "tok-2"), {kToMe + "tok-2"}}},
      // Without either, the file's host; what else the file holds stays.
      {{{"login", "new"}, "", "", saved(kOther, "old", kNames), {ok}},
       {0, kSignedIn, "", saved(kOther, "new", kNames), {kToOther + "new"}}},
      // A refusal, or no answer, leaves the file as it was.
      {{{"login", "new"}, "", "", saved(kHost, "old", kNames), {refused}},
       {1,
        "",
        "qv: login failed: token not recognised\n",
        saved(kHost, "old", kNames),
        {kToMe + "new"}}},
      {{{"login", "new"}, kHost, "", none, {base::Error{"connection refused"}}},
       {1, "", "qv: login failed: connection refused\n", none, {kToMe + "new"}}},
      // The service's words are shown, never obeyed.
      {{{"login", "t"}, kHost, "", none, {hostile}},
       {0, "Signed in as \\x1b[2Je (account a\\a).\n", "", saved(kHost, "t"), {kToMe + "t"}}},
      // A file that is no JSON is kept as config.json.bad, over an older
      // one, before the save; a file of blanks holds nothing to keep.
      {{{"login", "tok-1"}, kHost, "", broken, {ok}, "an older one"},
       {0,
        kSignedIn,
        "TIME qv: HOME/config.json is not valid JSON; kept it as HOME/config.json.bad\n",
        saved(kHost, "tok-1"),
        {kToMe + "tok-1"},
        broken}},
      {{{"login", "tok-2"}, kHost, "", " \n", {ok}},
       {0, kSignedIn, "", saved(kHost, "tok-2"), {kToMe + "tok-2"}}},
      // Flags come before the token; a wrong count is the usage line.
      {{{"login", "tok", "--host", kHost}, kHost, "", none, {ok}}, {1, "", kLoginUsage, none, {}}},
      {{{"login"}, kHost, "", none, {ok}}, {1, "", kLoginUsage, none, {}}},
      {{{"login", "a", "b"}, kHost, "", none, {ok}}, {1, "", kLoginUsage, none, {}}},
      {{{"login", "-h"}, kHost, "", none, {ok}}, {0, "", listing, none, {}}},
      {{{"login", "--bogus", "t"}, kHost, "", none, {ok}},
       {2, "", "flag provided but not defined: -bogus\n" + listing, none, {}}},
      {{{"login", "--host"}, kHost, "", none, {ok}},
       {2, "", "flag needs an argument: -host\n" + listing, none, {}}},
  };
  for (const Row& row : rows) check(row);
}

// qv status: the account, the plan and the figures, from the token of the
// file or QV_TOKEN, sent to the host it goes with; the file is only read.
TEST_F(AccountTest, Status) {
  const auto ok = fake::reply(200, kMe);
  const auto paid = fake::reply(200, R"({"account":{"id":"acct_1","email":"dev@example.com"},)"
                                     R"("plan":{"paid":true},"usage":{"tunnels_online":2e6},)"
                                     R"("limits":{"bandwidth_bytes":"10 GB"}})");
  const auto hostile =
      fake::reply(200, R"({"account":{"id":"x\u001b]0;t\u0007","email":"\u001b[2J"}})");
  const std::string account = "Account   dev@example.com (acct_1)\n";
  const std::string lines =
      account + "Plan      Free\nTunnels   1 online of 3\nBandwidth 1.5 KB used of unlimited\n";
  const std::string signIn = "Create a token at %s/dashboard, then run: qv login <token>\n";
  const std::optional<std::string> none;
  const Row rows[] = {
      // Any arguments are ignored.
      {{{"status", "extra", "words"}, kHost, "tok", none, {ok}},
       {0, lines, "", none, {kToMe + "tok"}}},
      // Figures of any JSON type, or missing.
      {{{"status"}, kHost, "tok", none, {paid}},
       {0,
        account +
            "Plan      paid\nTunnels   2e+06 online of <nil>\nBandwidth <nil> used of 10 GB\n",
        "",
        none,
        {kToMe + "tok"}}},
      {{{"status"}, kHost, "tok", none, {hostile}},
       {0,
        "Account   \\x1b[2J (x\\x1b]0;t\\a)\nPlan      Free\nTunnels   <nil> online of <nil>\n"
        "Bandwidth <nil> used of <nil>\n",
        "",
        none,
        {kToMe + "tok"}}},
      // The file's host and token, as a pair.
      {{{"status"}, "", "", saved(kOther, "cfg-tok"), {ok}},
       {0, lines, "", saved(kOther, "cfg-tok"), {kToOther + "cfg-tok"}}},
      // No token: where to get one, and no request.
      {{{"status"}, kHost, "", none, {ok}},
       {1, "", "qv: not signed in. " + base::format(signIn, {kHost}), none, {}}},
      {{{"status"}, "", "", saved(kOther, ""), {ok}},
       {1, "", "qv: not signed in. " + base::format(signIn, {kOther}), saved(kOther, ""), {}}},
      // The service's failures.
      {{{"status"}, kHost, "t", none, {fake::reply(500, "oops")}},
       {1, "", "qv: HTTP 500\n", none, {kToMe + "t"}}},
      {{{"status"}, kHost, "t", none, {base::Error{"connection refused"}}},
       {1, "", "qv: connection refused\n", none, {kToMe + "t"}}},
  };
  for (const Row& row : rows) check(row);
}

}  // namespace cli

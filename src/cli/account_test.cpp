// qv login and qv status, each command line run through dispatch over a
// fake service: the exit status, the exact bytes on standard output and
// standard error, config.json afterwards and the requests that went out.
#include <gtest/gtest.h>

#include <optional>
#include <regex>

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

struct Row {
  std::vector<std::string> args;                         // after "qv"
  std::string qvHost, qvToken;                           // the settings; empty: none
  std::optional<std::string> before;                     // config.json; none: no file
  std::vector<base::Result<platform::HTTPResponse>> me;  // GET /api/v1/me's replies, at any host
  int status;
  std::string out, err;  // in err, "HOME" stands for the home directory, "TIME" for a log's time
  std::optional<std::string> after;  // config.json afterwards; none: no file
  std::vector<std::string> sent;     // "METHOD URL Authorization" of each request
  // config.json.bad before and after; none: no file.
  std::optional<std::string> badBefore = std::nullopt, badAfter = std::nullopt;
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

std::string authorization(const platform::HTTPRequest& r) {
  for (const auto& [name, value] : r.headers)
    if (name == "Authorization") return value;
  return "(none)";
}

class AccountTest : public TempDir {
 protected:
  void check(const Row& row) {
    std::vector<std::string> args = {"qv"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    const std::string home = dir_ + "/home";
    std::filesystem::remove_all(home);
    if (row.before) {
      std::filesystem::create_directory(home);
      ASSERT_TRUE(platform::writeFile(home + "/config.json", *row.before, 0600).ok());
    }
    if (row.badBefore) {
      ASSERT_TRUE(platform::writeFile(home + "/config.json.bad", *row.badBefore, 0644).ok());
    }
    fake::Run run(state::Settings{home, row.qvHost, row.qvToken, ""}, fake::AsGiven{});
    for (const std::string& host : {std::string(), std::string(kOther)})
      for (const auto& reply : row.me)
        run.network.replies["GET " + host + "/api/v1/me"].push_back(reply);

    EXPECT_EQ(dispatch(run.ctx, args), row.status);
    EXPECT_EQ(run.out.text(), row.out);
    EXPECT_EQ(untimed(run.err.text()), std::regex_replace(row.err, std::regex("HOME"), home));
    EXPECT_EQ(contents(home + "/config.json"), row.after);
    EXPECT_EQ(contents(home + "/config.json.bad"), row.badAfter);
    std::vector<std::string> sent;
    for (const platform::HTTPRequest& r : run.network.requests)
      sent.push_back(r.method + " " + r.url + " " + authorization(r));
    EXPECT_EQ(sent, row.sent);
  }
};

}  // namespace

// qv login <token>: the token, trimmed, is checked with the service at the
// host it is saved with, and saved only once the service accepts it.
TEST_F(AccountTest, Login) {
  const std::string host = fake::Network::kHost;
  const std::string me = host + "/api/v1/me";
  const std::string otherMe = std::string(kOther) + "/api/v1/me";
  const auto ok = fake::reply(200, kMe);
  const auto refused =
      fake::reply(401, R"({"error":"unauthorized","detail":"token not recognised"})");
  const std::string broken =
      "{\n  \"host\": \"http://service.test\",\n  \"token\": \"precious\",\n}";
  const Row rows[] = {
      // The flag's host, without its trailing "/", over the file's and
      // QV_HOST; the token without the blanks around it.
      {{"login", "--host", std::string(kOther) + "//", "  tok-1 \n"},
       host,
       "",
       saved(host, "old"),
       {ok},
       0,
       kSignedIn,
       "",
       saved(kOther, "tok-1"),
       {"GET " + otherMe + " Bearer tok-1"}},
      // An empty flag leaves QV_HOST, which is saved; the typed token beats QV_TOKEN.
      {{"login", "--host=", "tok-2"},
       std::string(host) + "/",
       "env-tok",
       std::nullopt,
       {ok},
       0,
       kSignedIn,
       "",
       saved(host, "tok-2"),
       {"GET " + me + " Bearer tok-2"}},
      // Without either, the file's host; what else the file holds stays.
      {{"login", "new"},
       "",
       "",
       saved(kOther, "old", kNames),
       {ok},
       0,
       kSignedIn,
       "",
       saved(kOther, "new", kNames),
       {"GET " + otherMe + " Bearer new"}},
      // A refusal, or no answer, leaves the file as it was.
      {{"login", "new"},
       "",
       "",
       saved(host, "old", kNames),
       {refused},
       1,
       "",
       "qv: login failed: token not recognised\n",
       saved(host, "old", kNames),
       {"GET " + me + " Bearer new"}},
      {{"login", "new"},
       host,
       "",
       std::nullopt,
       {base::Error{"connection refused"}},
       1,
       "",
       "qv: login failed: connection refused\n",
       std::nullopt,
       {"GET " + me + " Bearer new"}},
      // The service's words are shown, never obeyed.
      {{"login", "t"},
       host,
       "",
       std::nullopt,
       {fake::reply(200, R"({"account":{"id":"a\u0007","email":"\u001b[2Je"}})")},
       0,
       "Signed in as \\x1b[2Je (account a\\a).\n",
       "",
       saved(host, "t"),
       {"GET " + me + " Bearer t"}},
      // A file that is no JSON is kept as config.json.bad (over an older
      // one) before the save; a file of blanks holds nothing to keep.
      {{"login", "tok-1"},
       host,
       "",
       broken,
       {ok},
       0,
       kSignedIn,
       "TIME qv: HOME/config.json is not valid JSON; kept it as HOME/config.json.bad\n",
       saved(host, "tok-1"),
       {"GET " + me + " Bearer tok-1"},
       "an older one",
       broken},
      {{"login", "tok-2"},
       host,
       "",
       " \n",
       {ok},
       0,
       kSignedIn,
       "",
       saved(host, "tok-2"),
       {"GET " + me + " Bearer tok-2"}},
      // Flags come before the token; a wrong count is the usage line.
      {{"login", "tok", "--host", host},
       host,
       "",
       std::nullopt,
       {ok},
       1,
       "",
       kLoginUsage,
       std::nullopt,
       {}},
      {{"login"}, host, "", std::nullopt, {ok}, 1, "", kLoginUsage, std::nullopt, {}},
      {{"login", "a", "b"}, host, "", std::nullopt, {ok}, 1, "", kLoginUsage, std::nullopt, {}},
      {{"login", "-h"}, host, "", std::nullopt, {ok}, 0, "", kLoginListing, std::nullopt, {}},
      {{"login", "--bogus", "t"},
       host,
       "",
       std::nullopt,
       {ok},
       2,
       "",
       std::string("flag provided but not defined: -bogus\n") + kLoginListing,
       std::nullopt,
       {}},
      {{"login", "--host"},
       host,
       "",
       std::nullopt,
       {ok},
       2,
       "",
       std::string("flag needs an argument: -host\n") + kLoginListing,
       std::nullopt,
       {}},
  };
  for (const Row& row : rows) check(row);
}

// qv status: the account, the plan and the figures, from the token of the
// file or QV_TOKEN, sent to the host it goes with; the file is only read.
TEST_F(AccountTest, Status) {
  const std::string host = fake::Network::kHost;
  const std::string me = host + "/api/v1/me";
  const std::string account = "Account   dev@example.com (acct_1)\n";
  const Row rows[] = {
      // Any arguments are ignored.
      {{"status", "extra", "words"},
       host,
       "tok",
       std::nullopt,
       {fake::reply(200, kMe)},
       0,
       account + "Plan      Free\nTunnels   1 online of 3\nBandwidth 1.5 KB used of unlimited\n",
       "",
       std::nullopt,
       {"GET " + me + " Bearer tok"}},
      // Figures of any JSON type, or missing.
      {{"status"},
       host,
       "tok",
       std::nullopt,
       {fake::reply(200, R"({"account":{"id":"acct_1","email":"dev@example.com"},)"
                         R"("plan":{"paid":true},"usage":{"tunnels_online":2e6},)"
                         R"("limits":{"bandwidth_bytes":"10 GB"}})")},
       0,
       account + "Plan      paid\nTunnels   2e+06 online of <nil>\nBandwidth <nil> used of 10 GB\n",
       "",
       std::nullopt,
       {"GET " + me + " Bearer tok"}},
      {{"status"},
       host,
       "tok",
       std::nullopt,
       {fake::reply(200, R"({"account":{"id":"x\u001b]0;t\u0007","email":"\u001b[2J"}})")},
       0,
       "Account   \\x1b[2J (x\\x1b]0;t\\a)\nPlan      Free\nTunnels   <nil> online of <nil>\n"
       "Bandwidth <nil> used of <nil>\n",
       "",
       std::nullopt,
       {"GET " + me + " Bearer tok"}},
      // The file's host and token, as a pair.
      {{"status"},
       "",
       "",
       saved(kOther, "cfg-tok"),
       {fake::reply(200, kMe)},
       0,
       account + "Plan      Free\nTunnels   1 online of 3\nBandwidth 1.5 KB used of unlimited\n",
       "",
       saved(kOther, "cfg-tok"),
       {"GET " + std::string(kOther) + "/api/v1/me Bearer cfg-tok"}},
      // No token: where to get one, and no request.
      {{"status"},
       host,
       "",
       std::nullopt,
       {fake::reply(200, kMe)},
       1,
       "",
       "qv: not signed in. Create a token at http://service.test/dashboard, then run: qv login "
       "<token>\n",
       std::nullopt,
       {}},
      {{"status"},
       "",
       "",
       saved(kOther, ""),
       {fake::reply(200, kMe)},
       1,
       "",
       "qv: not signed in. Create a token at http://other.test/dashboard, then run: qv login "
       "<token>\n",
       saved(kOther, ""),
       {}},
      // The service's failures.
      {{"status"},
       host,
       "t",
       std::nullopt,
       {fake::reply(500, "oops")},
       1,
       "",
       "qv: HTTP 500\n",
       std::nullopt,
       {"GET " + me + " Bearer t"}},
      {{"status"},
       host,
       "t",
       std::nullopt,
       {base::Error{"connection refused"}},
       1,
       "",
       "qv: connection refused\n",
       std::nullopt,
       {"GET " + me + " Bearer t"}},
  };
  for (const Row& row : rows) check(row);
}

}  // namespace cli

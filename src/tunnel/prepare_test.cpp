// Name reservation in process over a fake service: which name is offered,
// what config.json holds afterwards, and which refusals end the run.
#include "tunnel/prepare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/format.h"
#include "fake_io.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "temp_dir.h"

namespace tunnel {

namespace {

using fake::reply;

const char* const kMe =
    R"({"account":{"id":"a1","email":"dev@example.com"},"plan":{"paid":false}})";

std::string grant(const std::string& name, const std::string& kind = "random") {
  return base::format(R"({"name":"%s","url":"https://%s.example","kind":"%s"})",
                      {name, name, kind});
}

const std::string kGet = "GET /api/v1/me";
const std::string kOffer = "POST /api/v1/names ";
const std::string kAnyName = kOffer + R"({"fallback_random":true})";

// What a first run on port 3000 leaves: the host and token it ran with, and
// the random name for the target.
const std::string kSaved =
    "{\n  \"host\": \"http://service.test\",\n  \"token\": \"tok\",\n  \"last_names\": {\n"
    "    \"127.0.0.1:3000\": \"calm-river\"\n  }\n}";
const std::string kCalmRiver = "calm-river https://calm-river.example random dev@example.com";

struct Row {
  const char* what;
  std::string before;                               // config.json's text; empty: no file
  std::string target, name;                         // the target argument and --name
  std::string token, anon;                          // QV_TOKEN and the run's anonymous key
  std::vector<platform::HTTPResponse> me, granted;  // replies in turn; kMe, calm-river when empty
  // What the run did:
  std::vector<std::string> asked;  // "METHOD path", and a POST's body after a blank
  std::string bearer;              // the token every request carried
  std::string result;              // "name url kind email", "error: ...", or "stopped"
  std::string after;               // config.json's text; empty: no file
  std::vector<std::string> logs = {};
};

const std::string kReservedBefore =
    R"({"host": "x", "token": "", "last_names": {"127.0.0.1:3000": "calm-river"}})";
const std::string kKeptBefore =
    R"({"host": "x", "token": "", "last_names": {"127.0.0.1:4000": "kept-name"}})";
const std::string kBadName = "error: the server sent an invalid tunnel name ";

const Row kRows[] = {
    {"a first run asks for any name and remembers the one it gets",
     "",
     "3000",
     "",
     "tok",
     "",
     {},
     {},
     {kGet, kAnyName},
     "tok",
     kCalmRiver,
     kSaved},
    // The name remembered for a target is offered on the next runs for it,
    // localhost being 127.0.0.1; a port typed otherwise is another target.
    {"localhost is 127.0.0.1",
     kSaved,
     "localhost:3000",
     "",
     "tok",
     "",
     {},
     {},
     {kGet, kOffer + R"({"fallback_random":true,"name":"calm-river"})"},
     "tok",
     kCalmRiver,
     kSaved},
    {"the same target again",
     kSaved,
     "3000",
     "",
     "tok",
     "",
     {},
     {},
     {kGet, kOffer + R"({"fallback_random":true,"name":"calm-river"})"},
     "tok",
     kCalmRiver,
     kSaved},
    {"03000 is another target",
     kSaved,
     "03000",
     "",
     "tok",
     "",
     {},
     {reply(200, grant("new-name"))},
     {kGet, kAnyName},
     "tok",
     "new-name https://new-name.example random dev@example.com",
     "{\n  \"host\": \"http://service.test\",\n  \"token\": \"tok\",\n  \"last_names\": {\n"
     "    \"127.0.0.1:03000\": \"new-name\",\n    \"127.0.0.1:3000\": \"calm-river\"\n  }\n}"},
    {"another port is another target",
     kSaved,
     "4000",
     "",
     "tok",
     "",
     {},
     {},
     {kGet, kAnyName},
     "tok",
     kCalmRiver,
     "{\n  \"host\": \"http://service.test\",\n  \"token\": \"tok\",\n  \"last_names\": {\n"
     "    \"127.0.0.1:3000\": \"calm-river\",\n    \"127.0.0.1:4000\": \"calm-river\"\n  }\n}"},
    {"a reserved name is asked for without a fallback, and leaves the file alone",
     kReservedBefore,
     "3000",
     "myapp",
     "tok",
     "",
     {},
     {reply(200, grant("myapp", "reserved"))},
     {kGet, kOffer + R"({"fallback_random":false,"name":"myapp"})"},
     "tok",
     "myapp https://myapp.example reserved dev@example.com",
     kReservedBefore},
    {"a name of another kind than random leaves the file alone too",
     kReservedBefore,
     "3000",
     "",
     "tok",
     "",
     {},
     {reply(200, grant("calm-lake", "temporary"))},
     {kGet, kOffer + R"({"fallback_random":true,"name":"calm-river"})"},
     "tok",
     "calm-lake https://calm-lake.example temporary dev@example.com",
     kReservedBefore},
    {"the old single name is offered while no target has one, then dropped",
     R"({"host": "x", "token": "", "last_name": "old"})",
     "3000",
     "",
     "tok",
     "",
     {},
     {reply(200, grant("new-name"))},
     {kGet, kOffer + R"({"fallback_random":true,"name":"old"})"},
     "tok",
     "new-name https://new-name.example random dev@example.com",
     "{\n  \"host\": \"http://service.test\",\n  \"token\": \"tok\",\n  \"last_names\": {\n"
     "    \"127.0.0.1:3000\": \"new-name\"\n  }\n}"},
    {"the old single name is not offered once a target has a name",
     R"({"host": "x", "token": "", "last_name": "old", "last_names": {"10.0.0.1:80": "elsewhere"}})",
     "3000",
     "",
     "tok",
     "",
     {},
     {reply(200, grant("new-name"))},
     {kGet, kAnyName},
     "tok",
     "new-name https://new-name.example random dev@example.com",
     "{\n  \"host\": \"http://service.test\",\n  \"token\": \"tok\",\n  \"last_names\": {\n"
     "    \"10.0.0.1:80\": \"elsewhere\",\n    \"127.0.0.1:3000\": \"new-name\"\n  }\n}"},
    {"an anonymous run asks with its key and saves the name, not the key",
     "",
     "3000",
     "",
     "",
     "anon-key",
     {},
     {},
     {kGet, kAnyName},
     "anon-key",
     kCalmRiver,
     "{\n  \"host\": \"http://service.test\",\n  \"token\": \"\",\n  \"last_names\": {\n"
     "    \"127.0.0.1:3000\": \"calm-river\"\n  }\n}"},
    {"a token takes over from the run's anonymous key",
     "",
     "3000",
     "",
     "acct",
     "anon-key",
     {},
     {},
     {kGet, kAnyName},
     "acct",
     kCalmRiver,
     "{\n  \"host\": \"http://service.test\",\n  \"token\": \"acct\",\n  \"last_names\": {\n"
     "    \"127.0.0.1:3000\": \"calm-river\"\n  }\n}"},
    // The values are saved as loaded, the service's host and token with them,
    // and what JSON would let a browser take for markup is escaped.
    {"HTML characters are escaped in the file",
     R"({"host": "ignored", "token": "", )"
     R"("last_names": {"10.0.0.1:80": "a<b>&c", "127.0.0.9:1": "z"}})",
     "3000",
     "",
     "tok<&>",
     "",
     {},
     {},
     {kGet, kAnyName},
     "tok<&>",
     kCalmRiver,
     "{\n  \"host\": \"http://service.test\",\n  \"token\": \"tok\\u003c\\u0026\\u003e\",\n"
     "  \"last_names\": {\n    \"10.0.0.1:80\": \"a\\u003cb\\u003e\\u0026c\",\n"
     "    \"127.0.0.1:3000\": \"calm-river\",\n    \"127.0.0.9:1\": \"z\"\n  }\n}"},
    // Refusals that cannot pass end the run at once: no wait, no retry.
    {"a refused token ends at once",
     "",
     "3000",
     "",
     "tok",
     "",
     {reply(401, R"({"detail":"bad token"})")},
     {},
     {kGet},
     "tok",
     "error: bad token",
     ""},
    {"a refused reservation ends at once",
     "",
     "3000",
     "",
     "tok",
     "",
     {},
     {reply(404, "nope")},
     {kGet, kAnyName},
     "tok",
     "error: HTTP 404",
     ""},
    {"a failure that may pass is retried (the stop ends the wait)",
     "",
     "3000",
     "",
     "tok",
     "",
     {reply(503, "down")},
     {},
     {kGet},
     "tok",
     "stopped",
     "",
     {"HTTP 503; trying again in 1s"}},
    // A name the service sent is checked before it goes into config.json,
    // not only when frpc's file is written.
    {"a name with a path in it is not remembered",
     kKeptBefore,
     "3000",
     "",
     "tok",
     "",
     {},
     {reply(200, grant("../../Evil Name"))},
     {kGet, kAnyName},
     "tok",
     kBadName + "\"../../Evil Name\"",
     kKeptBefore},
    {"a name too long is not remembered",
     kKeptBefore,
     "3000",
     "",
     "tok",
     "",
     {},
     {reply(200, grant(std::string(41, 'a')))},
     {kGet, kAnyName},
     "tok",
     kBadName + "\"" + std::string(41, 'a') + "\"",
     kKeptBefore},
};

std::string shown(const base::Result<Prepared>& p) {
  if (!p.ok()) return "error: " + p.error().msg;
  if (p->stopped) return "stopped";
  return base::format("%s %s %s %s",
                      {p->name.name, p->name.url, p->name.kind, p->me.account.email});
}

std::string fileText(const std::string& path) {
  base::Result<std::string> text = platform::readFile(path);
  return text.ok() ? *text : "";
}

using PrepareTest = TempDir;

}  // namespace

TEST_F(PrepareTest, Rows) {
  int count = 0;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    std::string home = platform::joinPath(dir_, std::to_string(count++));
    ASSERT_TRUE(std::filesystem::create_directory(home));
    std::string config = platform::joinPath(home, "config.json");
    if (!row.before.empty()) {
      ASSERT_TRUE(platform::writeFile(config, row.before, 0600).ok());
    }
    fake::Run run(state::Settings{home, "", row.token, ""});
    for (const platform::HTTPResponse& r : row.me) run.network.replies[kGet].push_back(r);
    if (row.me.empty()) run.network.replies[kGet].push_back(reply(200, kMe));
    for (const platform::HTTPResponse& r : row.granted)
      run.network.replies["POST /api/v1/names"].push_back(r);
    if (row.granted.empty())
      run.network.replies["POST /api/v1/names"].push_back(reply(200, grant("calm-river")));
    // The clock's waits end at once; the stop already posted ends the first
    // retry wait, so a run that would retry for ever ends there.
    StopQueue stops(run.clock);
    stops.post();

    base::Result<Target> where = parseTarget(row.target);
    ASSERT_TRUE(where.ok());
    base::Result<state::Config> working = state::loadConfig(run.ctx);
    ASSERT_TRUE(working.ok()) << working.error().msg;
    base::Result<Prepared> p = prepare(run.ctx, *working, row.anon, *where, row.name, stops);

    EXPECT_EQ(shown(p), row.result);
    std::vector<std::string> asked;
    for (const platform::HTTPRequest& r : run.network.requests) {
      std::string line = r.method + " " + r.url.substr(std::string(fake::Network::kHost).size());
      if (r.method == "POST") line += " " + r.body;
      asked.push_back(line);
      std::pair<std::string, std::string> auth{"Authorization", "Bearer " + row.bearer};
      EXPECT_NE(std::find(r.headers.begin(), r.headers.end(), auth), r.headers.end()) << line;
    }
    EXPECT_EQ(asked, row.asked);
    EXPECT_EQ(fileText(config), row.after);
    EXPECT_EQ(logLines(run.err.text()), row.logs);
    EXPECT_EQ(run.out.text(), "");
    // What was saved reads back as the names the run holds.
    if (!row.after.empty()) {
      state::Config read;
      ASSERT_TRUE(state::decodeConfig(row.after, read));
      EXPECT_EQ(read.lastNames, working->lastNames);
    }
  }
}

}  // namespace tunnel

#include "state/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "base/version.h"
#include "platform/fs.h"
#include "temp_dir.h"

namespace state {

namespace {

class ConfigTest : public TempDir {
 protected:
  // A run with QV_HOST and QV_TOKEN set as given (empty: unset).
  state::Context& ctxWith(const std::string& host, const std::string& token) {
    Settings s = settings();
    s.host = host;
    s.token = token;
    return ctx(s);
  }
  void writeConfig(const std::string& text) {
    ASSERT_TRUE(platform::writeFile(dir_ + "/config.json", text, 0600).ok());
  }
  std::string readConfig() { return platform::readFile(dir_ + "/config.json").value(); }
};

}  // namespace

TEST_F(ConfigTest, Defaults) {
  Config c = *loadConfig(ctx());
  EXPECT_EQ(c.host, base::defaultHost);
  EXPECT_EQ(c.token, "");
  EXPECT_EQ(loadConfig(ctxWith("", ""))->host, base::defaultHost);
  for (std::string bad : {"", "not json", "[]"}) {
    writeConfig(bad);
    EXPECT_EQ(loadConfig(ctx())->host, base::defaultHost) << bad;
  }
}

TEST_F(ConfigTest, FileAndEnvironment) {
  writeConfig(R"({"host":"https://a.example//","token":"t1","extra":1,"last_names":{"k":"v"}})");
  Config c = *loadConfig(ctx());
  EXPECT_EQ(c.host, "https://a.example");
  EXPECT_EQ(c.token, "t1");
  EXPECT_EQ(c.lastNames.at("k"), "v");

  c = *loadConfig(ctxWith("http://127.0.0.1:9/", "t2"));
  EXPECT_EQ(c.host, "http://127.0.0.1:9");
  EXPECT_EQ(c.token, "t2");

  writeConfig(R"({"host":5,"token":"t3"})");
  c = *loadConfig(ctxWith("", "t2"));
  EXPECT_EQ(c.host, base::defaultHost);
  EXPECT_EQ(c.token, "t2");  // QV_TOKEN still wins
  EXPECT_EQ(loadConfig(ctx())->token, "t3");
}

TEST_F(ConfigTest, SavedForm) {
  // An empty token is still written, while an empty last name and an empty map are left out. The
  // text ends at the brace, with no newline.
  Config c{"https://h", "", "", {}};
  ASSERT_TRUE(saveConfig(ctx(), c).ok());
  EXPECT_EQ(readConfig(), "{\n  \"host\": \"https://h\",\n  \"token\": \"\"\n}");
  EXPECT_EQ(platform::fileMode(dir_ + "/config.json"), 0600);

  c = Config{"https://h/<a>&", "tok&", "old", {{"b:2", "n2"}, {"127.0.0.1:3000", "<x>"}}};
  ASSERT_TRUE(saveConfig(ctx(), c).ok());
  EXPECT_EQ(readConfig(),
            "{\n  \"host\": \"https://h/\\u003ca\\u003e\\u0026\",\n  \"token\": \"tok\\u0026\",\n"
            "  \"last_name\": \"old\",\n  \"last_names\": {\n    \"127.0.0.1:3000\": "
            "\"\\u003cx\\u003e\",\n"
            "    \"b:2\": \"n2\"\n  }\n}");
  // Loading must undo the escapes: each field comes back equal to what was saved.
  Config back = *loadConfig(ctx());
  EXPECT_EQ(back.host, c.host);
  EXPECT_EQ(back.token, c.token);
  EXPECT_EQ(back.lastName, c.lastName);
  EXPECT_EQ(back.lastNames, c.lastNames);
}

TEST_F(ConfigTest, SaveCreatesHomeAndIsAlwaysOwnerOnly) {
  std::string nested = dir_ + "/a/b";
  Settings s = settings();
  s.home = nested;
  ASSERT_TRUE(saveConfig(ctx(s), Config{"https://h", "t", "", {}}).ok());
  EXPECT_EQ(platform::fileMode(nested), 0700);
  // The file holds the token: a looser mode left on it is not kept.
  for (int mode : {0640, 0644, 0666, 04755}) {
    ASSERT_EQ(chmod((nested + "/config.json").c_str(), static_cast<mode_t>(mode)), 0);
    ASSERT_TRUE(saveConfig(ctx(s), Config{"https://h", "t2", "", {}}).ok());
    EXPECT_EQ(platform::fileMode(nested + "/config.json"), 0600) << std::oct << mode;
  }
}

TEST_F(ConfigTest, SaveOverAFileThatCannotBeDecodedKeepsItAsBad) {
  // Loading gives the defaults, silently; the save keeps the text first.
  const std::string broken = R"({"host": "https://mine", "token": "precious",})";
  // The comma before the closing brace makes this invalid JSON, so neither its host nor its token
  // is read.
  writeConfig(broken);
  // An earlier .bad file with a looser mode is in the way. The save must replace its text and its
  // mode too, since the kept text can hold a token.
  ASSERT_TRUE(platform::writeFile(dir_ + "/config.json.bad", "older", 0644).ok());
  Config c = *loadConfig(ctx());
  EXPECT_EQ(c.token, "");
  c.token = "new";
  ASSERT_TRUE(saveConfig(ctx(), c).ok());
  EXPECT_EQ(platform::readFile(dir_ + "/config.json.bad").value(), broken);
  EXPECT_EQ(platform::fileMode(dir_ + "/config.json.bad"), 0600);
  EXPECT_EQ(loadConfig(ctx())->token, "new");
  // A file that decodes, even with a wrong-typed field, or one of blanks,
  // is not kept: nothing in it is lost, or there is nothing.
  ASSERT_EQ(unlink((dir_ + "/config.json.bad").c_str()), 0);
  for (std::string fine : {R"({"host": 1, "token": "t"})", "null", " \n"}) {
    writeConfig(fine);
    ASSERT_TRUE(saveConfig(ctx(), *loadConfig(ctx())).ok());
    EXPECT_FALSE(platform::exists(dir_ + "/config.json.bad")) << fine;
  }
  // A link's target is not the user's config.json text to keep: the save
  // replaces the link and leaves the target alone.
  ASSERT_TRUE(platform::writeFile(dir_ + "/elsewhere", "not json", 0644).ok());
  // symlink fails when the name is already taken, so the plain file goes first.
  ASSERT_EQ(unlink((dir_ + "/config.json").c_str()), 0);
  ASSERT_EQ(symlink((dir_ + "/elsewhere").c_str(), (dir_ + "/config.json").c_str()), 0);
  ASSERT_TRUE(saveConfig(ctx(), *loadConfig(ctx())).ok());
  EXPECT_FALSE(platform::exists(dir_ + "/config.json.bad"));
  EXPECT_EQ(platform::readFile(dir_ + "/elsewhere").value(), "not json");
  // "[]" and "\"text\"" are valid JSON but not objects, and are kept like the cut-off "{". The
  // null of the earlier loop is not kept.
  for (std::string bad : {"[]", "{", "\"text\""}) {
    writeConfig(bad);
    ASSERT_TRUE(saveConfig(ctx(), *loadConfig(ctx())).ok());
    EXPECT_EQ(platform::readFile(dir_ + "/config.json.bad").value(), bad);
  }
}

// A value the run changed since its load is written; one it left alone gives way to what the file
// holds now. Host and token are the exception: when one of them is the run's own, both are taken
// from the run, so a token is never stored beside a host it was not used with.
TEST(MergeForSave, TheRunWritesOnlyWhatIsItsOwn) {
  using Names = std::map<std::string, std::string>;
  // What the run loaded: host h1 and token old from the file, one remembered
  // name, and the old single name.
  const Loaded fromFile{"https://h1", "old", "single", {{"a:1", "n1"}}, false, false};
  // The file as another run left it. Except for the name a:1, each value differs from fromFile, so
  // every expected result shows which side it came from.
  const Config now{"https://h2", "new", "", {{"a:1", "n1"}, {"b:2", "theirs"}}};
  struct Case {
    const char* what;
    Config run;
    Config want;
  };
  // The last two flags of Loaded mark a host from QV_HOST and a token from QV_TOKEN. The final
  // case has no Loaded at all: its host, token and last name are written whole, but its names
  // still join the file's, d:4 beside a:1 and b:2.
  const Case cases[] = {
      {"nothing changed: the file as it is now",
       {"https://h1", "old", "single", {{"a:1", "n1"}}, fromFile},
       {"https://h2", "new", "", {{"a:1", "n1"}, {"b:2", "theirs"}}}},
      {"a remembered name and the old single name emptied",
       {"https://h1", "old", "", {{"a:1", "n1"}, {"c:3", "mine"}}, fromFile},
       {"https://h2", "new", "", {{"a:1", "n1"}, {"b:2", "theirs"}, {"c:3", "mine"}}}},
      {"a changed name for a target replaces another run's",
       {"https://h1", "old", "single", {{"a:1", "n1"}, {"b:2", "mine"}}, fromFile},
       {"https://h2", "new", "", {{"a:1", "n1"}, {"b:2", "mine"}}}},
      {"a login: its token and its host",
       {"https://h3", "mine", "single", {{"a:1", "n1"}}, fromFile},
       {"https://h3", "mine", "", {{"a:1", "n1"}, {"b:2", "theirs"}}}},
      {"a token goes with the host it was used with",
       {"https://h1", "mine", "single", {{"a:1", "n1"}}, fromFile},
       {"https://h1", "mine", "", {{"a:1", "n1"}, {"b:2", "theirs"}}}},
      {"and a host from QV_HOST with the run's token",
       {"https://env",
        "old",
        "single",
        {{"a:1", "n1"}},
        Loaded{"https://env", "old", "single", {{"a:1", "n1"}}, true, false}},
       {"https://env", "old", "", {{"a:1", "n1"}, {"b:2", "theirs"}}}},
      {"QV_HOST and QV_TOKEN are written even when unchanged",
       {"https://env",
        "envtok",
        "single",
        {{"a:1", "n1"}},
        Loaded{"https://env", "envtok", "single", {{"a:1", "n1"}}, true, true}},
       {"https://env", "envtok", "", {{"a:1", "n1"}, {"b:2", "theirs"}}}},
      {"a record made by hand is written as it is",
       {"https://h4", "t", "x", {{"d:4", "n4"}}},
       {"https://h4", "t", "x", {{"a:1", "n1"}, {"b:2", "theirs"}, {"d:4", "n4"}}}},
  };
  for (const Case& c : cases) {
    Config got = mergeForSave(c.run, now);
    EXPECT_EQ(got.host, c.want.host) << c.what;
    EXPECT_EQ(got.token, c.want.token) << c.what;
    EXPECT_EQ(got.lastName, c.want.lastName) << c.what;
    EXPECT_EQ(got.lastNames, c.want.lastNames) << c.what;
  }
  // A name the run dropped goes; one another run dropped stays gone.
  Config run{"https://h1", "old", "single", Names{}, fromFile};
  Config disk{"https://h1", "old", "single", {{"a:1", "n1"}, {"b:2", "theirs"}}};
  // The run loaded a:1 and no longer has it, so it is removed from the file's names. It never knew
  // b:2, so that one stays.
  EXPECT_EQ(mergeForSave(run, disk).lastNames, (Names{{"b:2", "theirs"}}));
  run.lastNames = {{"a:1", "n1"}};
  // Here a:1 is unchanged since the load but gone from the file, and the save must not bring it
  // back.
  EXPECT_EQ(mergeForSave(run, Config{}).lastNames, Names{});
}

TEST_F(ConfigTest, SaveKeepsWhatAnotherQvWroteAfterTheLoad) {
  writeConfig(R"({"host":"https://h","token":"old"})");
  Config run = *loadConfig(ctx());
  // Another qv signs in meanwhile.
  writeConfig(R"({"host":"https://h","token":"new","last_names":{"b:2":"theirs"}})");
  run.lastNames["a:1"] = "mine";
  ASSERT_TRUE(saveConfig(ctx(), run).ok());
  Config back = *loadConfig(ctx());
  EXPECT_EQ(back.token, "new");
  EXPECT_EQ(back.lastNames,
            (std::map<std::string, std::string>{{"a:1", "mine"}, {"b:2", "theirs"}}));

  // QV_TOKEN is the run's own: it is written over the file's token.
  run = *loadConfig(ctxWith("", "env"));
  writeConfig(R"({"host":"https://h","token":"newer"})");
  ASSERT_TRUE(saveConfig(ctxWith("", "env"), run).ok());
  EXPECT_EQ(loadConfig(ctx())->token, "env");
}

TEST_F(ConfigTest, ReadersNeverSeeATornFile) {
  // One writer saves over and over while readers load: every load must see
  // a whole file (one of the two tokens), never the defaults.
  ASSERT_TRUE(saveConfig(ctx(), Config{"https://h", "first", "", {}}).ok());
  // Atomic, because the writer thread sets it while this thread reads it.
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 300; ++i)
      ASSERT_TRUE(saveConfig(ctx(), Config{"https://h", i % 2 ? "first" : "second", "", {}}).ok());
    done = true;
  });
  int loads = 0;
  while (!done) {
    // A torn or missing file would load as the defaults, whose empty token is neither of the two.
    std::string token = loadConfig(ctx())->token;
    ASSERT_TRUE(token == "first" || token == "second") << "saw token '" << token << "'";
    ++loads;
  }
  writer.join();
  // Without at least one load during the saves, the test would pass having checked nothing.
  EXPECT_GT(loads, 0);
}

}  // namespace state

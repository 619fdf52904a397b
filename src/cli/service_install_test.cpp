// qv service install run through dispatch over the fakes with both real
// managers: what it asks the service, the tools it runs and in what order,
// the unit and the task definition it writes, config.json, its report, and
// each refusal before anything is made.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "base/version.h"
#include "cli/dispatch.h"
#include "fake_io.h"
#include "managers.h"
#include "platform/fs.h"
#include "service/manager.h"
#include "temp_dir.h"

namespace cli {

namespace {

const char* const kMe = R"({"account":{"id":"u1","email":"a@b.c"},"plan":{"paid":true}})";
const char* const kGranted = R"({"name":"myapp","url":"https://myapp.example","kind":"reserved"})";
const char* const kProbe = "systemctl --user show-environment";
const char* const kReload = "systemctl --user daemon-reload";
const char* const kLinger = "loginctl show-user zoe --property=Linger";
const char* const kLingerNote =
    "To keep it running while you are logged out: loginctl enable-linger\n";
const char* const kRandomNote =
    "Note: without --name the URL is a random name. It stays the same across restarts, but "
    "changes if the\nservice is down for more than 10 minutes. Reserved names (paid plans) never "
    "change.\n";
const char* const kCannotCarry = "which a systemd unit cannot carry";
const char* const kNotInProgram =
    "which systemd does not take in the path of the program a unit runs";
const char* const kCmdActs = "which cmd.exe would act on in the task's command line";
const char* const kRunsIt =
    "the background tunnel runs it at each log-on, so it must be a file that only you or the "
    "system can change";

std::string fill(std::string text, const std::vector<std::pair<std::string, std::string>>& by) {
  for (const auto& [key, value] : by) {
    for (size_t at = text.find(key); at != std::string::npos;
         at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  }
  return text;
}

std::string golden(const std::string& name) {
  base::Result<std::string> text = platform::readFile(std::string(QV_GOLDEN_DIR) + "/" + name);
  EXPECT_TRUE(text.ok()) << name;
  return text.ok() ? *text : "";
}

// The unit's bytes: the golden unit filled in with its texts as they stand
// in it.
std::string unitBytes(const std::string& id, const std::string& execStart,
                      const std::string& environment, const std::string& log) {
  return fill(golden("systemd_unit.service"), {{"@ID@", id},
                                               {"@VERSION@", base::version},
                                               {"@SHORT_ID@", id.substr(3)},
                                               {"@EXEC_START@", execStart},
                                               {"@ENVIRONMENT@", environment},
                                               {"@LOG@", log}});
}

// The definition's bytes for an ASCII cmd.exe argument string: UTF-16LE
// behind its byte-order mark.
std::string taskBytes(const std::string& id, const std::string& cmd) {
  std::string text =
      fill(golden("task_definition.xml"),
           {{"@ID@", id},
            {"@VERSION@", base::version},
            {"@SHORT_ID@", id.substr(3)},
            {"@ARGUMENTS@",
             fill(cmd, {{"&", "&amp;"}, {"\"", "&quot;"}, {"<", "&lt;"}, {">", "&gt;"}})}});
  std::string out = "\xFF\xFE";
  for (char c : text) {
    EXPECT_GE(c, 0) << "not ASCII";
    out += c;
    out += '\0';
  }
  return out;
}

int mode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

class ServiceInstallTest : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    dir_ = std::filesystem::canonical(dir_).string();  // as the home's checks resolve it
    qv_ = program("bin/qv");
    frpc_ = program("frpc");
  }

  // A file of the user's, with its folders, 0755.
  std::string program(const std::string& rel) {
    std::string path = dir_ + "/" + rel;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    EXPECT_FALSE(platform::writeFile(path, "", 0755).failed()) << path;
    return path;
  }

  std::string units() const { return dir_ + "/config/systemd/user"; }

  // Nothing made: no home, no unit directory, no definition.
  bool nothingMade(const std::string& home) const {
    return !std::filesystem::exists(home) && !std::filesystem::exists(dir_ + "/config");
  }

  // A run with the account of kMe at the service (the name granted),
  // QV_TOKEN and QV_FRPC given, qv at qv_, the manager of `via` over its
  // fake tools; the user zoe, whose units stop at log-out.
  std::unique_ptr<fake::Run> make(Via via, state::Settings s) {
    state::Context::ManagerMaker maker = managerVia(via, units());
    auto run = std::make_unique<fake::Run>(std::move(s), maker);
    run->network.replies["GET /api/v1/me"].push_back(fake::reply(200, kMe));
    run->network.replies["POST /api/v1/names"].push_back(fake::reply(200, kGranted));
    run->processes.self = qv_;
    run->processes.prints["loginctl"] = "Linger=no\n";
    return run;
  }
  std::unique_ptr<fake::Run> make(Via via) {
    return make(via, state::Settings{dir_ + "/home", "", "tok", frpc_});
  }

  std::string qv_, frpc_;
};

int install(fake::Run& run, std::vector<std::string> args) {
  args.insert(args.begin(), {"qv", "service", "install"});
  return dispatch(run.ctx, args);
}

std::vector<std::string> systemctl(const std::string& id) {
  return {kReload, "systemctl --user enable " + id + ".service",
          "systemctl --user restart " + id + ".service"};
}

}  // namespace

// Each text reaches the unit quoted by the rules of its place: words in
// double quotes with " and \ escaped, % doubled, $ doubled in ExecStart='s
// arguments; the log's path unquoted with % doubled. The tools run in
// order, the report says how to reach the tunnel, config.json gets the
// host and token that install checked, and the unit holds no token.
TEST_F(ServiceInstallTest, SystemdWritesTheUnit) {
  struct Case {
    std::vector<std::string> args;
    std::string home, exeDir;  // under the test's directory
    std::string id, exeInUnit, argsInUnit, homeInEnv, homeInLog;
  };
  const Case cases[] = {
      {{"3000"}, "home", "bin", "qv-3000", "bin/qv", R"("http" "127.0.0.1:3000")", "home", "home"},
      {{"3000"},
       "my \"tun\" 100% $HOME \\x",
       "my tools 100%x",
       "qv-3000",
       "my tools 100%%x/qv",
       R"("http" "127.0.0.1:3000")",
       R"(my \"tun\" 100%% $HOME \\x)",
       R"(my "tun" 100%% $HOME \x)"},
      {{"localhost:8080", "--name", "Zo\u00eb's caf\u00e9 $HOME %h \"q\" \\"},
       "home",
       "bin",
       "qv-zo-s-caf-home-h-q",
       "bin/qv",
       "\"http\" \"127.0.0.1:8080\" \"--name\" \"Zo\u00eb's caf\u00e9 $$HOME %%h \\\"q\\\" \\\\\"",
       "home",
       "home"},
      {{"odd$host%\"x\\:80"},
       "home",
       "bin",
       "qv-odd-host-x--80",
       "bin/qv",
       R"("http" "odd$$host%%\"x\\:80")",
       "home",
       "home"},
      // A word of its own, not a command separator.
      {{"3000", "--name", ";"},
       "home",
       "bin",
       "qv-",
       "bin/qv",
       R"("http" "127.0.0.1:3000" "--name" ";")",
       "home",
       "home"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::string home = dir_ + "/" + c.home;
    std::unique_ptr<fake::Run> run = make(Via::kSystemd, {home, "", "tok", frpc_});
    run->processes.self = program(c.exeDir + "/qv");
    bool named = c.args.size() > 1;
    ASSERT_EQ(install(*run, c.args), 0) << run->err.text();

    std::vector<std::string> calls = systemctl(c.id);
    calls.insert(calls.begin(), kProbe);
    calls.emplace_back(kLinger);
    EXPECT_EQ(run->processes.calls(), calls);
    EXPECT_EQ(run->processes.discarded(), std::vector<std::string>{kProbe});
    std::string shortID = c.id.substr(3);
    EXPECT_EQ(run->out.text(),
              "Installed user service " + c.id + ".service. It starts when you log in.\n" +
                  (named ? "" : kRandomNote) + "Status: qv service status " + shortID +
                  "   Logs: qv service logs " + shortID + "\n" + kLingerNote);
    EXPECT_EQ(run->err.text(), "");
    std::vector<std::string> asked = {"GET http://service.test/api/v1/me"};
    if (named) asked.emplace_back("POST http://service.test/api/v1/names");
    EXPECT_EQ(run->network.asked(), asked);

    std::string unit = units() + "/" + c.id + ".service";
    base::Result<std::string> text = platform::readFile(unit);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, unitBytes(c.id, "\"" + dir_ + "/" + c.exeInUnit + "\" " + c.argsInUnit,
                               "\"QV_HOME=" + dir_ + "/" + c.homeInEnv +
                                   "\"\nEnvironment=\"QV_FRPC=" + frpc_ + "\"",
                               dir_ + "/" + c.homeInLog + "/logs/" + c.id + ".log"));
    EXPECT_EQ(text->find("tok"), std::string::npos);
    EXPECT_EQ(mode(unit), 0600);
    EXPECT_EQ(mode(units()), 0700);
    EXPECT_EQ(mode(home + "/logs"), 0700);
    // The tunnel reads config.json alone: it holds what install checked.
    EXPECT_EQ(*platform::readFile(home + "/config.json"),
              "{\n  \"host\": \"http://service.test\",\n  \"token\": \"tok\"\n}");
    std::filesystem::remove_all(dir_ + "/config");
  }
}

// A reserved name is asked for as it was typed, with no random fallback.
TEST_F(ServiceInstallTest, ReservedNameAskedWithoutFallback) {
  std::unique_ptr<fake::Run> run = make(Via::kSystemd);
  ASSERT_EQ(install(*run, {"localhost:8080", "--name", "MyApp"}), 0) << run->err.text();
  ASSERT_EQ(run->network.requests.size(), 2u);
  EXPECT_EQ(run->network.requests[1].body, R"({"fallback_random":false,"name":"MyApp"})");
}

// An install over a unit of that id replaces its file (owner-only again)
// and restarts it, so a running tunnel takes the new target.
TEST_F(ServiceInstallTest, SystemdReplacesTheUnit) {
  std::filesystem::create_directories(units());
  const std::string unit = units() + "/qv-myapp.service";
  ASSERT_FALSE(platform::writeFile(unit, "[Service]\nExecStart=/bin/false\n", 0644).failed());
  for (const char* target : {"3000", "localhost:4000"}) {
    SCOPED_TRACE(target);
    std::unique_ptr<fake::Run> run = make(Via::kSystemd);
    ASSERT_EQ(install(*run, {target, "--name", "MyApp"}), 0) << run->err.text();
    std::string port = std::string(target).substr(std::string(target).find(':') + 1);
    EXPECT_EQ(*platform::readFile(unit),
              unitBytes("qv-myapp",
                        "\"" + qv_ + "\" \"http\" \"127.0.0.1:" + port + "\" \"--name\" \"MyApp\"",
                        "\"QV_HOME=" + dir_ + "/home\"\nEnvironment=\"QV_FRPC=" + frpc_ + "\"",
                        dir_ + "/home/logs/qv-myapp.log"));
    EXPECT_EQ(mode(unit), 0600);
    std::vector<std::string> calls = systemctl("qv-myapp");
    calls.insert(calls.begin(), kProbe);
    calls.emplace_back(kLinger);
    EXPECT_EQ(run->processes.calls(), calls);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(units()))
      names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"qv-myapp.service"});
  }
}

// Without QV_FRPC the unit sets QV_HOME alone (the frpc installed in the
// home is the tunnel's).
TEST_F(ServiceInstallTest, SystemdWithoutQvFrpc) {
  program("home/frp/" + std::string(base::frpVersion) + "/frpc");
  std::unique_ptr<fake::Run> run = make(Via::kSystemd, {dir_ + "/home", "", "tok", ""});
  ASSERT_EQ(install(*run, {"3000"}), 0) << run->err.text();
  EXPECT_EQ(*platform::readFile(units() + "/qv-3000.service"),
            unitBytes("qv-3000", "\"" + qv_ + "\" \"http\" \"127.0.0.1:3000\"",
                      "\"QV_HOME=" + dir_ + "/home\"", dir_ + "/home/logs/qv-3000.log"));
}

// The reminder about lingering: asked of loginctl for the user, and given
// unless loginctl says Linger=yes.
TEST_F(ServiceInstallTest, SystemdLingerNote) {
  struct Case {
    const char* why;
    std::string user, prints, ends;
    bool missing, asked, note;
  };
  const Case cases[] = {
      {"lingering on", "zoe", "Linger=yes\n", "", false, true, false},
      {"lingering off", "zoe", "Linger=no\n", "", false, true, true},
      {"loginctl fails", "zoe", "Linger=yes\n", "exit status 1", false, true, true},
      {"no loginctl", "zoe", "", "", true, true, true},
      {"no user", "", "Linger=yes\n", "", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string dir = units();
    std::string user = c.user;
    fake::Run run(
        state::Settings{dir_ + "/home", "", "tok", frpc_},
        [dir, user](state::Context& ctx) { return service::newSystemdUser(ctx, dir, user); });
    run.network.replies["GET /api/v1/me"].push_back(fake::reply(200, kMe));
    run.processes.self = qv_;
    run.processes.prints["loginctl"] = c.prints;
    if (!c.ends.empty()) run.processes.ends["loginctl"] = c.ends;
    if (c.missing) run.processes.missing.insert("loginctl");
    ASSERT_EQ(install(run, {"3000"}), 0) << run.err.text();
    EXPECT_EQ(run.processes.calls().back() == kLinger, c.asked);
    std::string tail = std::string("Logs: qv service logs 3000\n") + (c.note ? kLingerNote : "");
    EXPECT_EQ(run.out.text().substr(run.out.text().size() - tail.size()), tail);
  }
}

// A failing systemctl stops the install at once, with the unit written.
TEST_F(ServiceInstallTest, SystemdToolFails) {
  const std::vector<std::string> all = systemctl("qv-3000");
  for (size_t failing = 0; failing < all.size(); ++failing) {
    SCOPED_TRACE(all[failing]);
    std::unique_ptr<fake::Run> run = make(Via::kSystemd);
    run->processes.ends[all[failing]] = "exit status 1";
    EXPECT_EQ(install(*run, {"3000"}), 1);
    EXPECT_EQ(run->out.text(), "");
    EXPECT_EQ(run->err.text(), "qv: systemctl failed: exit status 1\n");
    std::vector<std::string> calls(all.begin(), all.begin() + static_cast<long>(failing) + 1);
    calls.insert(calls.begin(), kProbe);
    EXPECT_EQ(run->processes.calls(), calls);
    EXPECT_TRUE(std::filesystem::exists(units() + "/qv-3000.service"));
  }
  std::unique_ptr<fake::Run> run = make(Via::kSystemd);
  run->processes.ends[kReload] = "";
  run->processes.missing.insert("systemctl");
  EXPECT_EQ(install(*run, {"3000"}), 1);
  EXPECT_EQ(run->processes.calls(), std::vector<std::string>{kProbe});
}

// On Windows: the definition goes to schtasks /Create through a file in
// the home, removed once schtasks has read it; a task still running an
// earlier definition is ended (quietly, its failure ignored), then started,
// a failed start being the tool's to report.
TEST_F(ServiceInstallTest, TasksCreateEndRun) {
  struct Case {
    std::string id, name, cmdArgs;
    std::string frpc;  // QV_FRPC, or none
  };
  const std::string home = dir_ + "/home";
  const Case cases[] = {
      {"qv-3000", "", "http 127.0.0.1:3000", frpc_},
      {"qv-myapp", "MyApp", "http 127.0.0.1:8080 --name MyApp", frpc_},
      {"qv-3000", "", "http 127.0.0.1:3000", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " " + c.frpc);
    // The manager's install alone: the Task Scheduler's checks (Refusals)
    // would refuse a home of this system's.
    fake::Run run(state::Settings{"", "", "", ""}, service::newTaskScheduler);
    service::Background b;
    b.id = c.id;
    b.target = c.name.empty() ? "127.0.0.1:3000" : "127.0.0.1:8080";
    b.name = c.name;
    b.exe = "C:\\tools\\qv.exe";
    b.homeDir = home;
    b.frpc = c.frpc;
    b.logDir = "D:\\tun\\logs";
    std::filesystem::create_directories(home);
    const std::string file = home + "/" + c.id + ".task.xml";
    std::string read;
    run.processes.during = [&](const std::string&, const std::vector<std::string>& args) {
      if (args.at(0) == "/Create") read = *platform::readFile(args.at(4));
    };
    run.processes.ends["schtasks /End"] = "exit status 1";
    run.processes.ends["schtasks /Run"] = "exit status 1";
    base::Result<std::string> first = run.ctx.services().install(b);
    ASSERT_TRUE(first.ok()) << first.error().msg;
    EXPECT_EQ(*first, "Installed task \\quorvelane\\" + c.id + ". It starts when you log in.\n");
    const std::string task = "\\quorvelane\\" + c.id;
    const std::vector<std::string> calls = {
        "schtasks /Create /TN " + task + " /XML " + file + " /F", "schtasks /End /TN " + task,
        "schtasks /Run /TN " + task};
    EXPECT_EQ(run.processes.calls(), calls);
    EXPECT_EQ(run.processes.discarded(), std::vector<std::string>{calls[1]});
    std::string frpcSet = c.frpc.empty() ? "" : "set QV_FRPC=" + c.frpc + "&& ";
    EXPECT_EQ(read, taskBytes(c.id, "/d /c \"set QV_HOME=" + home + "&& " + frpcSet +
                                        "C:\\tools\\qv.exe " + c.cmdArgs + " >> D:\\tun\\logs\\" +
                                        c.id + ".log 2>&1\""));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(run.out.text(), "");
  }

  // A failed /Create ends the install, its file removed all the same.
  fake::Run failed(state::Settings{"", "", "", ""}, service::newTaskScheduler);
  service::Background b;
  b.id = "qv-3000";
  b.target = "127.0.0.1:3000";
  b.exe = "C:\\qv.exe";
  b.homeDir = home;
  b.logDir = "C:\\logs";
  bool seen = false;
  failed.processes.during = [&](const std::string&, const std::vector<std::string>& args) {
    seen = platform::exists(args.at(4));
  };
  failed.processes.ends["schtasks /Create"] = "exit status 1";
  base::Result<std::string> result = failed.ctx.services().install(b);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().msg, "schtasks failed: exit status 1");
  EXPECT_TRUE(seen);
  EXPECT_EQ(failed.processes.calls().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(home + "/qv-3000.task.xml"));
}

// Install refused before it asks the service anything or makes anything.
// Each row gives what differs from a plain install and the message after
// "qv: cannot install: ".
TEST_F(ServiceInstallTest, Refusals) {
  struct Case {
    Via via;
    std::vector<std::string> args;
    std::string home;  // under the test's directory; "" for home, "=x" for x as it is
    std::string exe;   // qv's folder under the test's directory; "" for bin
    std::string frpc;  // QV_FRPC under the test's directory, made; "" for the plain one
    std::string err;   // {dir} stands for the test's directory
  };
  const std::string unitCarry = std::string(", ") + kCannotCarry;
  const std::string inProgram = std::string(", ") + kNotInProgram;
  const std::string cmd = std::string(", ") + kCmdActs;
  const std::string task = ", which a task definition cannot carry";
  const Case cases[] = {
      // What a systemd unit cannot carry.
      {Via::kSystemd,
       {"3000"},
       "tun\nx",
       "",
       "",
       "the home directory {dir}/tun\\nx holds \"\\n\"" + unitCarry},
      {Via::kSystemd,
       {"3000"},
       "=rel",
       "",
       "",
       "the home directory rel is not an absolute path, which a systemd unit needs"},
      {Via::kSystemd,
       {"3000", "--name", "a\tb"},
       "",
       "",
       "",
       "the name a\\tb holds \"\\t\"" + unitCarry},
      {Via::kSystemd,
       {"3000", "--name",
        "a\xff"
        "b"},
       "",
       "",
       "",
       "the name a\ufffdb holds \"\\xff\"" + unitCarry},
      {Via::kSystemd,
       {"ho\x1bst:80"},
       "",
       "",
       "",
       "the target ho\\x1bst:80 holds \"\\x1b\"" + unitCarry},
      // systemd refuses a unit holding a noncharacter as not UTF-8 clean.
      {Via::kSystemd,
       {"3000", "--name", "a\ufdd0b"},
       "",
       "",
       "",
       "the name a\ufdd0b holds \"\\ufdd0\"" + unitCarry},
      {Via::kSystemd,
       {"3000"},
       "tun\U0010ffff",
       "",
       "",
       "the home directory {dir}/tun\U0010ffff holds \"\\U0010ffff\"" + unitCarry},
      {Via::kSystemd,
       {"3000"},
       "",
       "to\"ols",
       "",
       "the path of qv {dir}/to\"ols/qv holds \"\\\"\"" + inProgram},
      {Via::kSystemd,
       {"3000"},
       "",
       "to\\ols",
       "",
       "the path of qv {dir}/to\\ols/qv holds \"\\\\\"" + inProgram},
      {Via::kSystemd,
       {"3000"},
       "",
       "it's",
       "",
       "the path of qv {dir}/it's/qv holds \"'\"" + inProgram},
      {Via::kSystemd,
       {"3000"},
       "",
       "to$ols",
       "",
       "the path of qv {dir}/to$ols/qv holds \"$\"" + inProgram},
      {Via::kSystemd,
       {"3000"},
       "",
       "",
       "fr\npc",
       "QV_FRPC {dir}/fr\\npc holds \"\\n\"" + unitCarry},
      // What cmd.exe would act on in the task's command line.
      {Via::kTasks, {"a&calc:80"}, "", "", "", "the target a&calc:80 holds \"&\"" + cmd},
      {Via::kTasks, {"3000", "--name", "x|y"}, "", "", "", "the name x|y holds \"|\"" + cmd},
      {Via::kTasks, {"3000", "--name", "x\"&y"}, "", "", "", "the name x\"&y holds \"\\\"\"" + cmd},
      {Via::kTasks,
       {"3000"},
       "home%PATH%",
       "",
       "",
       "the home directory {dir}/home%PATH% holds \"%\"" + cmd},
      {Via::kTasks, {"3000"}, "a^b", "", "", "the home directory {dir}/a^b holds \"^\"" + cmd},
      {Via::kTasks,
       {"3000"},
       "",
       "tools&x",
       "",
       "the path of qv {dir}/tools&x/qv holds \"&\"" + cmd},
      {Via::kTasks,
       {"3000"},
       "",
       "",
       "a&b/frpc.exe",
       "QV_FRPC {dir}/a&b/frpc.exe holds \"&\"" + cmd},
      // What a task definition cannot carry.
      {Via::kTasks,
       {"3000", "--name", "a\ufdd0b"},
       "",
       "",
       "",
       "the name a\ufdd0b holds \"\\ufdd0\"" + task},
      {Via::kTasks,
       {"3000", "--name", "a\U0001fffeb"},
       "",
       "",
       "",
       "the name a\U0001fffeb holds \"\\U0001fffe\"" + task},
      {Via::kTasks,
       {"3000", "--name",
        "a\x1b"
        "b"},
       "",
       "",
       "",
       "the name a\\x1bb holds \"\\x1b\"" + task},
      // The task starts in a folder of the Task Scheduler's choosing.
      {Via::kTasks,
       {"3000"},
       "=qvhome",
       "",
       "",
       "the home directory qvhome is not an absolute path, which a scheduled task needs"},
      {Via::kTasks,
       {"3000"},
       "",
       "",
       "",
       "the home directory {dir}/home is not an absolute path, which a scheduled task needs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " " + c.home + c.exe + c.frpc +
                 (c.via == Via::kTasks ? " tasks" : ""));
    std::string home = c.home.rfind('=', 0) == 0 ? c.home.substr(1)
                                                 : dir_ + "/" + (c.home.empty() ? "home" : c.home);
    std::string frpc = c.frpc.empty() ? frpc_ : program(c.frpc);
    std::unique_ptr<fake::Run> run = make(c.via, {home, "", "tok", frpc});
    if (!c.exe.empty()) run->processes.self = program(c.exe + "/qv");
    EXPECT_EQ(install(*run, c.args), 1);
    EXPECT_EQ(run->out.text(), "");
    EXPECT_EQ(run->err.text(), "qv: cannot install: " + fill(c.err, {{"{dir}", dir_}}) + "\n");
    EXPECT_EQ(run->processes.calls(), std::vector<std::string>{});
    EXPECT_TRUE(run->network.requests.empty());
    EXPECT_TRUE(nothingMade(home));
  }
  EXPECT_FALSE(std::filesystem::exists("rel"));
  EXPECT_FALSE(std::filesystem::exists("qvhome"));
}

// Background tunnels need an account: without a token nothing is asked,
// run or made.
TEST_F(ServiceInstallTest, NeedsAnAccount) {
  for (Via via : {Via::kSystemd, Via::kTasks}) {
    std::unique_ptr<fake::Run> run = make(via, {dir_ + "/home", "", "", frpc_});
    EXPECT_EQ(install(*run, {"3000"}), 1);
    EXPECT_EQ(run->out.text(), "");
    EXPECT_EQ(run->err.text(),
              "qv: background services need an account (anonymous tunnels expire after 24 hours): "
              "qv login <token>, token from http://service.test/dashboard\n");
    EXPECT_EQ(run->processes.calls(), std::vector<std::string>{});
    EXPECT_TRUE(run->network.requests.empty());
    EXPECT_TRUE(nothingMade(dir_ + "/home"));
  }
}

// A name the service refuses stops the install after the two requests,
// with nothing made.
TEST_F(ServiceInstallTest, NameRefused) {
  std::unique_ptr<fake::Run> run = make(Via::kSystemd);
  run->network.replies["POST /api/v1/names"].front() =
      fake::reply(409, R"({"error":"conflict","detail":"name taken"})");
  EXPECT_EQ(install(*run, {"3000", "--name", "taken"}), 1);
  EXPECT_EQ(run->out.text(), "");
  EXPECT_EQ(run->err.text().rfind("qv: ", 0), 0u) << run->err.text();
  EXPECT_NE(run->err.text().find("name taken"), std::string::npos) << run->err.text();
  EXPECT_EQ(run->network.asked(),
            (std::vector<std::string>{"GET http://service.test/api/v1/me",
                                      "POST http://service.test/api/v1/names"}));
  EXPECT_EQ(run->processes.calls(), std::vector<std::string>{kProbe});
  EXPECT_TRUE(nothingMade(dir_ + "/home"));
}

// qv itself and QV_FRPC run at each log-on: a file that anyone but the
// user (and root) could change or replace is refused, before anything is
// asked or made; a sticky folder, such as /tmp, is fine.
TEST_F(ServiceInstallTest, ProgramsOthersCouldChange) {
  struct Case {
    const char* what;
    bool qv;          // qv itself, or QV_FRPC
    bool root;        // needs root to give a file away
    std::string why;  // empty: installed
  };
  const std::string folder = dir_ + "/shared";
  const Case cases[] = {
      {"missing", false, false, "it does not exist"},
      {"directory", false, false, "it is not a regular file"},
      {"group-writable", false, false, "its group or others can write it"},
      {"other owner", false, true, "it belongs to another user"},
      {"open folder", false, false, "others can write in \"" + folder + "\""},
      {"other's folder", false, true, "\"" + folder + "\" belongs to another user"},
      {"sticky folder", false, false, ""},
      {"open folder", true, false, "others can write in \"" + folder + "\""},
      {"open folder above", true, false, "others can write in \"" + folder + "\""},
      {"sticky folder", true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.qv ? " qv" : " QV_FRPC"));
    if (c.root && ::geteuid() != 0) {
      std::cout << "skipped without root: " << c.what << "\n";
      continue;
    }
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(dir_ + "/home");
    std::filesystem::remove_all(dir_ + "/config");
    std::filesystem::create_directories(folder + "/tools");
    std::string file = folder + (std::string(c.what) == "open folder above" ? "/tools" : "") +
                       (c.qv ? "/qv" : "/frpc");
    std::string w = c.what;
    if (w == "directory") {
      std::filesystem::create_directory(file);
    } else if (w != "missing") {
      ASSERT_FALSE(platform::writeFile(file, "", 0755).failed());
    }
    if (w == "group-writable") ::chmod(file.c_str(), 0775);
    if (w == "other owner") {
      EXPECT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    }
    if (w == "open folder" || w == "open folder above") ::chmod(folder.c_str(), 0777);
    if (w == "other's folder") {
      EXPECT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    }
    if (w == "sticky folder") ::chmod(folder.c_str(), 01777);
    std::unique_ptr<fake::Run> run =
        make(Via::kSystemd, {dir_ + "/home", "", "tok", c.qv ? frpc_ : file});
    if (c.qv) run->processes.self = file;
    int status = install(*run, {"3000"});
    ::chmod(folder.c_str(), 0700);
    if (c.why.empty()) {
      EXPECT_EQ(status, 0) << run->err.text();
      continue;
    }
    EXPECT_EQ(status, 1);
    std::string named =
        c.qv ? "qv is \"" + file + "\"" : "QV_FRPC \"" + file + "\" names \"" + file + "\"";
    EXPECT_EQ(run->err.text(),
              "qv: cannot install: " + named + ": " + c.why + "; " + kRunsIt + "\n");
    EXPECT_EQ(run->out.text(), "");
    EXPECT_EQ(run->processes.calls(), std::vector<std::string>{});
    EXPECT_TRUE(run->network.requests.empty());
    EXPECT_TRUE(nothingMade(dir_ + "/home"));
  }
}

}  // namespace cli

// qv service list, status, logs and uninstall, and the command lines that
// stop before any of them, run through dispatch over the fakes with both
// real managers: the tools each runs, in order, qv's own bytes and status.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/dispatch.h"
#include "fake_io.h"
#include "managers.h"
#include "platform/fs.h"
#include "service/manager.h"
#include "temp_dir.h"

namespace cli {

namespace {

const char* const kProbe = "systemctl --user show-environment";
const char* const kReload = "systemctl --user daemon-reload";
const char* const kNoManager =
    "qv: background services on Linux need a systemd user session (systemctl --user "
    "show-environment: %s)\n";

class ServiceTest : public TempDir {
 protected:
  std::string units() const { return dir_ + "/config/systemd/user"; }
  std::string home() const { return dir_ + "/home"; }

  // A run with QV_HOME and QV_TOKEN, the manager of `via` over its fake
  // tools, the user's units in units().
  std::unique_ptr<fake::Run> make(Via via) {
    state::Context::ManagerMaker maker = managerVia(via, units());
    return std::make_unique<fake::Run>(state::Settings{home(), "", "tok", ""}, maker);
  }

  // A unit file for `id`, as if installed.
  void installed(const std::string& id) {
    std::filesystem::create_directories(units());
    ASSERT_FALSE(
        platform::writeFile(units() + "/" + id + ".service", "[Service]\n", 0600).failed());
  }
};

int service(fake::Run& run, std::vector<std::string> args) {
  args.insert(args.begin(), {"qv", "service"});
  return dispatch(run.ctx, args);
}

struct Row {
  std::vector<std::string> args;  // after "qv service"
  std::string err;                // after "qv: "
};

}  // namespace

// Command lines refused before any tool runs, the same with either manager:
// the message, status 1, nothing on standard output, nothing made.
TEST_F(ServiceTest, RefusedBeforeAnyTool) {
  const Row rows[] = {
      {{},
       "usage: qv service install <port|host:port> [--name myapp] | list | status <id> | logs "
       "<id> | uninstall <id>"},
      {{"LIST"}, "unknown: qv service LIST"},
      {{"start", "3000"}, "unknown: qv service start"},
      // A typed word is shown, never obeyed: a control character is escaped.
      {{"a\x1b[2Jb"}, "unknown: qv service a\\x1b[2Jb"},
      {{"status"}, "which service? See: qv service list"},
      {{"status", "a", "b"}, "which service? See: qv service list"},
      {{"logs"}, "which service? See: qv service list"},
      {{"uninstall"}, "which service? See: qv service list"},
      {{"remove", "a", "b"}, "which service? See: qv service list"},
      {{"install"}, "usage: qv service install <port | host:port> [--name myapp]"},
      // A typed id names a file and a task: nothing that reaches outside.
      {{"uninstall", "x/../../../other/precious"},
       "invalid service id \"x/../../../other/precious\": it holds \"/\". See: qv service list"},
      {{"logs", "a\\..\\b"},
       "invalid service id \"a\\\\..\\\\b\": it holds \"\\\\\". See: qv service list"},
      {{"status", "..\\x"},
       "invalid service id \"..\\\\x\": it holds \"\\\\\". See: qv service list"},
      {{"remove", "a\tb"}, "invalid service id \"a\\tb\": it holds \"\\t\". See: qv service list"},
  };
  // What a stray uninstall could reach.
  std::filesystem::create_directories(dir_ + "/config/other");
  ASSERT_FALSE(platform::writeFile(dir_ + "/config/other/precious.service", "keep", 0600).failed());
  for (Via via : {Via::kSystemd, Via::kTasks}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(::testing::PrintToString(row.args) + (via == Via::kTasks ? " tasks" : ""));
      std::unique_ptr<fake::Run> run = make(via);
      EXPECT_EQ(service(*run, row.args), 1);
      EXPECT_EQ(run->out.text(), "");
      EXPECT_EQ(run->err.text(), "qv: " + row.err + "\n");
      EXPECT_EQ(run->processes.calls(), std::vector<std::string>{});
      EXPECT_FALSE(std::filesystem::exists(home()));
    }
  }
  EXPECT_EQ(*platform::readFile(dir_ + "/config/other/precious.service"), "keep");
}

// list, status and logs on Linux: the user's manager first (its output
// discarded), then the tool, whose output is the listing or report. A
// failed listing is systemctl's to report; a unit that is not running
// fails status, as systemctl status does.
TEST_F(ServiceTest, SystemdListStatusLogs) {
  struct Case {
    std::vector<std::string> args;
    std::string failing;  // the call that ends with "exit status 3"
    std::vector<std::string> calls;
    int status;
    std::string out, err;
  };
  const std::string listing = "systemctl --user list-units --all --no-pager qv-*.service";
  const std::string status = "systemctl --user status --no-pager qv-3000.service";
  const std::string log = home() + "/logs/qv-3000.log";
  const Case cases[] = {
      {{"ls", "extra", "words"}, "systemctl --user list-units", {kProbe, listing}, 0, "", ""},
      {{"list"}, "", {kProbe, listing}, 0, "", ""},
      {{"status", "3000"}, "", {kProbe, status}, 0, "", ""},
      {{"status", "qv-My.Host-80"},
       "",
       {kProbe, "systemctl --user status --no-pager qv-My.Host-80.service"},
       0,
       "",
       ""},
      {{"status", "qv-3000"},
       "systemctl --user status",
       {kProbe, status},
       1,
       "",
       "qv: qv-3000.service is not running (systemctl status: exit status 3)\n"},
      // The log's path, then tail until it ends, whatever its status.
      {{"logs", "3000"}, "tail", {"tail -n 100 -F " + log}, 0, log + "\n", ""},
  };
  installed("qv-3000");
  installed("qv-My.Host-80");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::unique_ptr<fake::Run> run = make(Via::kSystemd);
    if (!c.failing.empty()) run->processes.ends[c.failing] = "exit status 3";
    EXPECT_EQ(service(*run, c.args), c.status);
    EXPECT_EQ(run->processes.calls(), c.calls);
    EXPECT_EQ(run->processes.discarded(), std::vector<std::string>(c.calls.size() - 1, kProbe));
    EXPECT_EQ(run->out.text(), c.out);
    EXPECT_EQ(run->err.text(), c.err);
  }
}

// On Windows the tools answer for themselves: schtasks' listing and report
// and PowerShell following the log, their failures theirs to report.
TEST_F(ServiceTest, TasksListStatusLogs) {
  struct Case {
    std::vector<std::string> args;
    std::string call, out;
  };
  const std::string query = "schtasks /Query /TN \\quorvelane\\";
  const std::string log = home() + "/logs/qv-My.Host-80.log";
  const Case cases[] = {
      {{"ls", "extra", "words"}, query, ""},
      {{"list"}, query, ""},
      {{"status", "3000"}, query + "qv-3000 /V /FO LIST", ""},
      {{"status", "qv-3000"}, query + "qv-3000 /V /FO LIST", ""},
      // Ids are typed as they are: only a leading "qv-" counts.
      {{"status", "QV-3000"}, query + "qv-QV-3000 /V /FO LIST", ""},
      {{"logs", "My.Host-80"},
       "powershell -NoProfile -Command Get-Content -Wait -Tail 100 -Path '" + log + "'",
       log + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::unique_ptr<fake::Run> run = make(Via::kTasks);
    run->processes.ends["schtasks /Query"] = "exit status 1";
    run->processes.ends["powershell"] = "exit status 1";
    EXPECT_EQ(service(*run, c.args), 0);
    EXPECT_EQ(run->processes.calls(), std::vector<std::string>{c.call});
    EXPECT_EQ(run->processes.discarded(), std::vector<std::string>{});
    EXPECT_EQ(run->out.text(), c.out);
    EXPECT_EQ(run->err.text(), "");
  }
}

// A single quote in the log's path is doubled inside PowerShell's quotes.
TEST_F(ServiceTest, TasksLogPathWithASingleQuote) {
  fake::Run run(state::Settings{dir_ + "/it's home", "", "", ""}, service::newTaskScheduler);
  EXPECT_EQ(service(run, {"logs", "3000"}), 0);
  const std::string log = dir_ + "/it's home/logs/qv-3000.log";
  EXPECT_EQ(run.out.text(), log + "\n");
  EXPECT_EQ(run.processes.calls(),
            std::vector<std::string>{"powershell -NoProfile -Command Get-Content -Wait -Tail 100 "
                                     "-Path '" +
                                     dir_ + "/it''s home/logs/qv-3000.log'"});
}

// On Linux an id without a unit file is said to be missing before any
// tool runs (tail would wait for ever).
TEST_F(ServiceTest, SystemdWhatIsNotInstalled) {
  const std::vector<std::string> rows[] = {
      {"status", "3000"}, {"logs", "qv-3000"}, {"uninstall", "3000"}, {"remove", "3000"}};
  installed("qv-4000");
  for (const std::vector<std::string>& args : rows) {
    SCOPED_TRACE(::testing::PrintToString(args));
    std::unique_ptr<fake::Run> run = make(Via::kSystemd);
    EXPECT_EQ(service(*run, args), 1);
    EXPECT_EQ(run->out.text(), "");
    EXPECT_EQ(run->err.text(), "qv: no background tunnel qv-3000\n");
    EXPECT_EQ(run->processes.calls(), std::vector<std::string>{});
  }
}

// A tool that cannot be started is qv's failure, not the tool's silence.
TEST_F(ServiceTest, ToolsThatCannotStart) {
  installed("qv-3000");
  const std::string log = home() + "/logs/qv-3000.log";
  for (Via via : {Via::kSystemd, Via::kTasks}) {
    const char* tool = via == Via::kSystemd ? "tail" : "powershell";
    SCOPED_TRACE(tool);
    std::unique_ptr<fake::Run> run = make(via);
    run->processes.missing.insert(tool);
    EXPECT_EQ(service(*run, {"logs", "3000"}), 1);
    EXPECT_EQ(run->out.text(), log + "\n");
    EXPECT_EQ(run->err.text(),
              std::string("qv: cannot run ") + tool + ": exec: \"" + tool + "\": not found\n");
  }
  std::unique_ptr<fake::Run> run = make(Via::kTasks);
  run->processes.missing.insert("schtasks");
  EXPECT_EQ(service(*run, {"list"}), 1);
  EXPECT_EQ(run->err.text(), "qv: cannot run schtasks: exec: \"schtasks\": not found\n");
}

// Without a user manager (no systemctl, or one that cannot reach it)
// nothing but the probe runs, and nothing changes.
TEST_F(ServiceTest, SystemdWithoutAUserManager) {
  const std::vector<std::string> rows[] = {
      {"install", "3000"},   {"list"},          {"ls"}, {"status", "3000"},
      {"uninstall", "3000"}, {"remove", "3000"}};
  installed("qv-3000");
  const std::string qv = dir_ + "/qv";
  ASSERT_FALSE(platform::writeFile(qv, "", 0700).failed());
  for (const std::vector<std::string>& args : rows) {
    for (bool missing : {true, false}) {
      SCOPED_TRACE(::testing::PrintToString(args) + (missing ? " no systemctl" : " no manager"));
      std::unique_ptr<fake::Run> run = make(Via::kSystemd);
      run->processes.self = qv;
      if (missing)
        run->processes.missing.insert("systemctl");
      else
        run->processes.ends[kProbe] = "exit status 1";
      EXPECT_EQ(service(*run, args), 1);
      EXPECT_EQ(run->out.text(), "");
      EXPECT_EQ(
          run->err.text(),
          base::format(kNoManager, {missing ? "exec: \"systemctl\": not found" : "exit status 1"}));
      EXPECT_EQ(run->processes.calls(), std::vector<std::string>{kProbe});
      EXPECT_TRUE(run->network.requests.empty());
      EXPECT_FALSE(std::filesystem::exists(home()));
      EXPECT_TRUE(std::filesystem::exists(units() + "/qv-3000.service"));
    }
  }
}

// uninstall on Linux: disable --now (quiet, its failure ignored: the unit
// may not be loaded), the file removed, the manager reloaded; a second one
// finds nothing.
TEST_F(ServiceTest, SystemdUninstall) {
  installed("qv-3000");
  installed("qv-4000");
  std::unique_ptr<fake::Run> run = make(Via::kSystemd);
  run->processes.ends["systemctl --user disable"] = "exit status 1";
  EXPECT_EQ(service(*run, {"uninstall", "3000"}), 0);
  EXPECT_EQ(run->out.text(), "Removed qv-3000.\n");
  EXPECT_EQ(run->err.text(), "");
  const std::vector<std::string> calls = {kProbe, "systemctl --user disable --now qv-3000.service",
                                          kReload};
  EXPECT_EQ(run->processes.calls(), calls);
  EXPECT_EQ(run->processes.discarded(), std::vector<std::string>(calls.begin(), calls.end() - 1));
  EXPECT_FALSE(std::filesystem::exists(units() + "/qv-3000.service"));
  EXPECT_TRUE(std::filesystem::exists(units() + "/qv-4000.service"));

  std::unique_ptr<fake::Run> again = make(Via::kSystemd);
  EXPECT_EQ(service(*again, {"remove", "qv-3000"}), 1);
  EXPECT_EQ(again->err.text(), "qv: no background tunnel qv-3000\n");
  EXPECT_EQ(again->processes.calls(), std::vector<std::string>{});

  // The unit is gone but the manager could not reload: that fails.
  std::unique_ptr<fake::Run> stale = make(Via::kSystemd);
  stale->processes.ends[kReload] = "exit status 1";
  EXPECT_EQ(service(*stale, {"uninstall", "4000"}), 1);
  EXPECT_EQ(stale->out.text(), "");
  EXPECT_EQ(stale->err.text(), "qv: systemctl failed: exit status 1\n");
  EXPECT_FALSE(std::filesystem::exists(units() + "/qv-4000.service"));
}

// uninstall on Windows: /End (quiet, its failure ignored: none may run),
// then /Delete, whose failure (no such task) is qv's.
TEST_F(ServiceTest, TasksUninstall) {
  const std::vector<std::string> calls = {"schtasks /End /TN \\quorvelane\\qv-3000",
                                          "schtasks /Delete /TN \\quorvelane\\qv-3000 /F"};
  std::unique_ptr<fake::Run> run = make(Via::kTasks);
  run->processes.ends["schtasks /End"] = "exit status 1";
  EXPECT_EQ(service(*run, {"uninstall", "3000"}), 0);
  EXPECT_EQ(run->out.text(), "Removed qv-3000.\n");
  EXPECT_EQ(run->err.text(), "");
  EXPECT_EQ(run->processes.calls(), calls);
  EXPECT_EQ(run->processes.discarded(), std::vector<std::string>{calls[0]});

  std::unique_ptr<fake::Run> gone = make(Via::kTasks);
  gone->processes.ends["schtasks /Delete"] = "exit status 1";
  EXPECT_EQ(service(*gone, {"remove", "qv-3000"}), 1);
  EXPECT_EQ(gone->out.text(), "");
  EXPECT_EQ(gone->err.text(), "qv: schtasks failed: exit status 1\n");
  EXPECT_EQ(gone->processes.calls(), calls);

  std::unique_ptr<fake::Run> none = make(Via::kTasks);
  none->processes.missing.insert("schtasks");
  EXPECT_EQ(service(*none, {"uninstall", "3000"}), 1);
  EXPECT_EQ(none->err.text(), "qv: schtasks failed: exec: \"schtasks\": not found\n");
}

}  // namespace cli

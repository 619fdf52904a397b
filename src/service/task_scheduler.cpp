// Background tunnels as scheduled tasks of the Task Scheduler, managed
// through schtasks and followed through PowerShell (Windows).
#include "base/format.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "service/manager.h"
#include "service/task.h"
#include "service/tools.h"

namespace service {

namespace {

base::Error schtasksFailed(const base::Error& err) {
  return base::Error{base::format("schtasks failed: %v", {err})};
}

// schtasks /Create of the task from its definition, through a file that
// is removed on every way out, a failed /Create included.
base::Err createTask(state::Processes& ps, const std::string& task, const std::string& file,
                     const std::string& definition) {
  platform::TempFile temp(file);
  if (base::Err err = platform::writeFile(file, definition, 0600); err.failed()) return err;
  if (base::Err err = run(ps, "schtasks", {"/Create", "/TN", task, "/XML", file, "/F"});
      err.failed())
    return schtasksFailed(*err);
  return std::nullopt;
}

class TaskScheduler : public Manager {
 public:
  explicit TaskScheduler(state::Context& ctx) : ctx_(ctx), ps_(ctx.processes()) {}

  // The task runs its command line through cmd.exe: refuse texts that
  // cmd.exe would read as more than the text itself, texts its XML can't
  // carry, and a home that is not an absolute path.
  base::Err checkInstall(const Background& b) override {
    const std::pair<const char*, std::string> texts[] = {
        {"the home directory", b.homeDir},
        {"the path of qv", b.exe},
        {"the target", b.target},
        {"the name", b.name},
        {"QV_FRPC", b.frpc},
    };
    for (auto check : {cmdSafe, taskSafe}) {
      for (const auto& [what, text] : texts) {
        if (base::Err err = check(what, text); err.failed()) return err;
      }
    }
    // qv's own path and QV_FRPC are made absolute before; a relative home
    // would be found from wherever the task starts.
    return taskPathSafe("the home directory", b.homeDir);
  }

  // The definition goes to schtasks through a file in the home directory.
  base::Result<std::string> install(const Background& b) override {
    std::string task = taskName(b.id);
    if (base::Err err = createTask(ps_, task, platform::joinPath(b.homeDir, b.id + ".task.xml"),
                                   windowsTask(b.id, b.exe, b.args(), b.homeDir, b.logDir, b.frpc));
        err.failed())
      return *err;
    // A task installed over another may still run with the old definition,
    // and /Run does not start a second instance: end it first. This fails
    // harmlessly when none runs.
    (void)runQuiet(ps_, "schtasks", {"/End", "/TN", task});
    // A failed start is for schtasks to report; the task still starts at
    // the next log-on.
    (void)run(ps_, "schtasks", {"/Run", "/TN", task});
    return "Installed task " + task + ". It starts when you log in.\n";
  }

  std::string installNote() override { return ""; }

  // schtasks says itself when there is no such task.
  base::Err requireInstalled(const std::string&) override { return std::nullopt; }

  // The listing and the report are schtasks' own output, whatever its exit
  // status; so is following the log until Ctrl-C. A tool that cannot be
  // started says nothing, so qv does.
  base::Err list() override { return runShowing(ps_, "schtasks", {"/Query", "/TN", kTaskFolder}); }

  base::Result<std::vector<Installed>> installed() override {
    base::Result<std::string> out =
        ps_.output("schtasks", {"/Query", "/TN", kTaskFolder, "/FO", "CSV", "/NH"});
    if (!out.ok()) return schtasksFailed(out.error());
    return readTaskList(*out);
  }

  base::Err status(const std::string& id) override {
    return runShowing(ps_, "schtasks", {"/Query", "/TN", taskName(id), "/V", "/FO", "LIST"});
  }

  base::Err follow(const std::string& logPath) override {
    return runShowing(
        ps_, "powershell",
        {"-NoProfile", "-Command", "Get-Content -Wait -Tail 100 -Path '" + psQuote(logPath) + "'"});
  }

  base::Err uninstall(const std::string& id) override {
    // Stops a running instance; fails harmlessly when none runs.
    (void)runQuiet(ps_, "schtasks", {"/End", "/TN", taskName(id)});
    if (base::Err err = run(ps_, "schtasks", {"/Delete", "/TN", taskName(id), "/F"}); err.failed())
      return schtasksFailed(*err);
    ctx_.writeOut("Removed " + id + ".\n");
    return std::nullopt;
  }

 private:
  state::Context& ctx_;
  state::Processes& ps_;
};

}  // namespace

std::unique_ptr<Manager> newTaskScheduler(state::Context& ctx) {
  return std::make_unique<TaskScheduler>(ctx);
}

}  // namespace service

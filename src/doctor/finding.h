// What one check of qv doctor found: its verdict, its name, what it saw and,
// for a warning or a failure, what to do about it; and the report made of
// them, as lines or as one JSON document.
#pragma once

#include <string>
#include <vector>

namespace doctor {

enum class Verdict { kOk, kWarn, kFail };

struct Finding {
  Verdict verdict = Verdict::kOk;
  std::string check;  // "home", "service", ...
  std::string found;  // what the check saw: the path, address or answer concerned
  std::string todo;   // for kWarn and kFail: the command or setting that mends it
};

using Findings = std::vector<Finding>;

inline Finding ok(std::string check, std::string found) {
  return {Verdict::kOk, std::move(check), std::move(found), ""};
}
inline Finding warn(std::string check, std::string found, std::string todo) {
  return {Verdict::kWarn, std::move(check), std::move(found), std::move(todo)};
}
inline Finding failed(std::string check, std::string found, std::string todo) {
  return {Verdict::kFail, std::move(check), std::move(found), std::move(todo)};
}

// "ok", "warn" or "fail".
const char* verdictWord(Verdict v);

// One line per finding: "<verdict> <check>: <found>", and for a warning or
// a failure "; to fix: <todo>". Controls in what was found are escaped.
std::string textReport(const Findings& findings);

// {"ok": <nothing failed>, "checks": [{"verdict", "check", "found", "todo"}...]},
// indented, with a line end.
std::string jsonReport(const Findings& findings);

// True when any finding is a failure.
bool anyFailed(const Findings& findings);

}  // namespace doctor

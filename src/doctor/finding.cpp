// The doctor's report: its lines and its JSON document.
#include "doctor/finding.h"

#include "base/printable.h"
#include "json/json.h"

namespace doctor {

const char* verdictWord(Verdict v) {
  switch (v) {
    case Verdict::kOk:
      return "ok";
    case Verdict::kWarn:
      return "warn";
    case Verdict::kFail:
      return "fail";
  }
  // Reached only by a value outside the enumerators, which then reads as the worst verdict.
  return "fail";
}

std::string textReport(const Findings& findings) {
  std::string out;
  for (const Finding& f : findings) {
    out += verdictWord(f.verdict);
    out += " " + f.check + ": " + base::printable(f.found);
    // A mend set on an ok finding is not shown; jsonReport blanks it likewise.
    if (f.verdict != Verdict::kOk && !f.todo.empty()) out += "; to fix: " + base::printable(f.todo);
    out += "\n";
  }
  return out;
}

std::string jsonReport(const Findings& findings) {
  json::Writer w(json::Writer::Layout::kIndented);
  // The outcome stands before the list, so the findings are scanned once for it before any is
  // written.
  w.beginObject().key("ok").boolean(!anyFailed(findings)).key("checks").beginArray();
  for (const Finding& f : findings) {
    w.beginObject();
    w.key("verdict").string(verdictWord(f.verdict));
    w.key("check").string(f.check);
    // Passed without base::printable: the writer does the escaping, and a reader gets the original
    // bytes back after parsing.
    w.key("found").string(f.found);
    w.key("todo").string(f.verdict == Verdict::kOk ? "" : f.todo);
    w.endObject();
  }
  w.endArray().endObject();
  return w.str() + "\n";
}

// Warnings do not count, and an empty list has not failed.
bool anyFailed(const Findings& findings) {
  for (const Finding& f : findings) {
    if (f.verdict == Verdict::kFail) return true;
  }
  return false;
}

}  // namespace doctor

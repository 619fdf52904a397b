// The service managers' listings of background tunnels, read into records.
#include <sstream>

#include "service/manager.h"

namespace service {

namespace {

// Turns the text that systemctl and schtasks print into Installed records, one candidate a line.
// Both readers skip lines that are too short or lack the qv- prefix, and both give ids of the same
// form, such as qv-3000. An empty text gives an empty list.
constexpr const char* kUnitPrefix = "qv-";
constexpr const char* kUnitSuffix = ".service";

// The fields of a CSV line: quoted ("" inside for a quote) or bare.
std::vector<std::string> csvFields(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      // Tested before the closing quote: otherwise the first half of a doubled quote would end the
      // field.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        cur += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cur += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      out.push_back(cur);
      cur.clear();
    } else if (c != '\r') {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

}  // namespace

std::vector<Installed> readUnitList(const std::string& text) {
  std::vector<Installed> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string unit, load, active;
    if (!(words >> unit >> load >> active)) continue;
    size_t n = unit.size();
    // 11 is the prefix's 3 characters plus the suffix's 8, so qv-.service is left out and n - 8
    // cannot wrap below zero.
    if (unit.rfind(kUnitPrefix, 0) != 0 || n <= 11 || unit.compare(n - 8, 8, kUnitSuffix) != 0)
      continue;
    out.push_back({unit.substr(0, n - 8), active == "active"});
  }
  return out;
}

std::vector<Installed> readTaskList(const std::string& text) {
  std::vector<Installed> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> f = csvFields(line);
    // A message line without commas comes back as one field and ends here.
    if (f.size() < 3) continue;
    size_t slash = f[0].find_last_of('\\');
    std::string id = slash == std::string::npos ? f[0] : f[0].substr(slash + 1);
    if (id.rfind(kUnitPrefix, 0) != 0) continue;
    out.push_back({id, f[2] == "Running"});
  }
  return out;
}

}  // namespace service

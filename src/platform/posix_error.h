// The text of an errno value as the program's messages use it: the C
// library's text with a lower-case first letter ("no such file or directory").
#pragma once

#include <cstring>
#include <string>

namespace platform {

inline std::string errnoText(int err) {
  const char* text = std::strerror(err);
  std::string out = text ? text : "error " + std::to_string(err);
  if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z') out[0] = char(out[0] - 'A' + 'a');
  return out;
}

}  // namespace platform

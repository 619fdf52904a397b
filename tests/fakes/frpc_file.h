// How the fake frpc reads its -c file, as frpc 0.71 does: the file is a
// template first (so "{{" is refused here, where frpc would run it), then
// TOML, decoded strictly (an unknown key is an error) and checked.
#pragma once

#include <string>

// The values read, as one JSON object ("proxies" an array of objects), or
// the error frpc would report; `ok` says which.
struct FrpcFile {
  bool ok = false;
  std::string json;
  std::string error;
};

FrpcFile readFrpcFile(const std::string& text);

// `qv http`: reserve the name, write frpc's configuration, run frpc and
// restart it until stopped.
#pragma once

#include <string>
#include <vector>

namespace tunnel {

void cmdHTTP(const std::vector<std::string>& args);

}  // namespace tunnel

// The account commands: `qv login <token>` and `qv status`.
#pragma once

#include <string>
#include <vector>

namespace account {

void cmdLogin(const std::vector<std::string>& args);
void cmdStatus();

}  // namespace account

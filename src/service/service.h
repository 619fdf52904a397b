// `qv service`: background tunnels as per-user scheduled tasks.
#pragma once

#include <string>
#include <vector>

void cmdService(const std::vector<std::string>& args);

// The account commands: `qv login <token>` and `qv status`.
#pragma once

#include <string>
#include <vector>

#include "state/config.h"

void cmdLogin(const std::vector<std::string>& args);
void cmdStatus();

// Ends the program when the configuration holds no token.
void needLogin(const config& c);

// The text without leading and trailing Unicode white space.
std::string trimSpace(const std::string& s);

// Shared bits of the test stand-ins: recording what they were given.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Appends one line to the file named by $FAKE_LOG (if set).
void recordLine(const std::string& line);

// The arguments as UTF-8 (wide on Windows).
std::vector<std::string> fakeArgs(int argc, char** argv);

// The text as a JSON string: quotes, backslashes and control characters escaped.
std::string jsonString(const std::string& s);

std::string envOr(const char* name, const std::string& fallback);

// fopen with a UTF-8 path (wide on Windows).
FILE* openFile(const std::string& path, const char* mode);

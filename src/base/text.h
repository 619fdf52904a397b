// Small text helpers shared by every layer: ASCII case folding, hexadecimal
// digits and trimming white space.
#pragma once

#include <string>
#include <string_view>

namespace base {

// The text with A-Z turned into a-z; other bytes are left alone.
std::string asciiLower(std::string_view s);

// Equal when A-Z and a-z are taken for the same letters.
bool equalFold(std::string_view a, std::string_view b);

// True when `s` begins with `prefix`.
bool startsWith(std::string_view s, std::string_view prefix);

// True when `s` begins with `prefix`, letter case aside as in equalFold.
bool startsWithFold(std::string_view s, std::string_view prefix);

// Each byte as two lower-case hexadecimal digits.
std::string hexText(std::string_view bytes);

// The text without leading and trailing Unicode white space.
std::string trimSpace(const std::string& s);

}  // namespace base

// Small text helpers shared by every layer: ASCII case folding, hexadecimal
// digits, decimal numbers and trimming white space.
#pragma once

#include <cstdint>
#include <optional>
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

// The number a text of ASCII decimal digits stands for: no sign, blank or
// other character, and not empty; nothing for any other text. A value above
// `ceiling` comes out as `ceiling`, so that no text overflows.
std::optional<std::uint64_t> parseDecimal(std::string_view digits,
                                          std::uint64_t ceiling = UINT64_MAX);

// The text without the bytes of `chars` at either end: trimBytes(v, " \t")
// for the blanks around an HTTP header's value.
std::string_view trimBytes(std::string_view s, std::string_view chars);

// The text without leading and trailing Unicode white space.
std::string trimSpace(const std::string& s);

}  // namespace base

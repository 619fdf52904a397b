// UTF-8 decoding and encoding for the program's text escapes.
#pragma once

#include <string>
#include <string_view>

namespace base {

constexpr long kReplacementChar = 0xFFFD;

// Decodes the character at s[i]: its code point and byte length, or -1 and
// a length of one for a byte that does not begin a valid UTF-8 sequence
// (overlong forms, surrogates and values beyond U+10FFFF included).
long decodeUTF8(std::string_view s, size_t i, size_t* len);

// The short backslash escape that JSON text and qv's %q quoting share for
// a control character (\b \f \n \r \t), or nullptr.
const char* shortEscape(long c);

// True for the Unicode noncharacters: U+FDD0 to U+FDEF, and the last two
// code points of every plane (U+FFFE, U+FFFF, U+1FFFE, ... U+10FFFF).
bool isNoncharacter(long cp);

// Appends the UTF-8 bytes of a code point.
void appendUTF8(std::string& out, long cp);

}  // namespace base

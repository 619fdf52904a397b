// ASCII case folding, hexadecimal digits and trimming.
#include "base/text.h"

namespace base {

namespace {

// Compares byte values, so the locale has no say and bytes of multi-byte characters pass through
// unchanged.
char lowerChar(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Length of the white-space character at s[i], or 0.
size_t spaceAt(const std::string& s, size_t i) {
  static const char* const wide[] = {"\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80",
                                     "\xe2\x80\x81", "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84",
                                     "\xe2\x80\x85", "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88",
                                     "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8", "\xe2\x80\xa9",
                                     "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};
  char c = s[i];
  // The range from '\t' to '\r' also takes in newline, vertical tab and form feed.
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  for (const char* w : wide) {
    std::string_view sv(w);
    // compare() stops at the end of `s`, so a character cut short there does not match.
    if (s.compare(i, sv.size(), sv) == 0) return sv.size();
  }
  return 0;
}

}  // namespace

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerChar(c);
  return out;
}

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerChar(a[i]) != lowerChar(b[i])) return false;
  }
  return true;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  // substr() shortens itself to what `s` has, so a text shorter than the prefix compares unequal.
  return s.substr(0, prefix.size()) == prefix;
}

bool startsWithFold(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equalFold(s.substr(0, prefix.size()), prefix);
}

std::string hexText(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char b : bytes) {
    // Unsigned, since a negative char would give a negative index into `digits`. The byte 0xAF
    // gives 'a', then 'f'.
    auto c = static_cast<unsigned char>(b);
    out += digits[c >> 4];
    out += digits[c & 0xF];
  }
  return out;
}

std::optional<std::uint64_t> parseDecimal(std::string_view digits, std::uint64_t ceiling) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<unsigned>(c - '0');
    // The test comes before the multiplication, so that it can't overflow. With a ceiling of
    // 65536, "70000" reaches 7000, which is above 65536 / 10 = 6553, and becomes the ceiling. The
    // loop still runs on, as a later character that is no digit must refuse the whole text.
    n = n > (ceiling - digit) / 10 ? ceiling : n * 10 + digit;
  }
  return n;
}

std::string_view trimBytes(std::string_view s, std::string_view chars) {
  size_t b = s.find_first_not_of(chars);
  if (b == std::string_view::npos) return {};
  // The result is a view into the bytes of `s` and lasts no longer than they do. One byte outside
  // `chars` is known to exist, so the second search finds one too.
  return s.substr(b, s.find_last_not_of(chars) - b + 1);
}

std::string trimSpace(const std::string& s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t n = spaceAt(s, begin);
    if (!n) break;
    begin += n;
  }
  size_t end = s.size();
  // `begin` is the lower limit, so a text of nothing but white space ends up empty.
  while (end > begin) {
    // Step back over one UTF-8 character.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t n = spaceAt(s, start);
    // The space must reach exactly to `end`. In " \x80" the step back lands on the blank, whose
    // length of 1 falls short of the end, so the stray byte stays.
    if (!n || start + n != end) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

}  // namespace base

// Printing JSON values and byte counts for `qv status`.
#include "account/values.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/printable.h"

namespace account {

// Turns JSON values into text for people, without keeping state between calls. byteCountText
// passes non-numbers to valueText, which passes numbers to numberText, so a missing value reads
// "<nil>" through either of the first two. numberText settles NaN, infinities and signed zero
// first, then takes digits and exponent from a scientific rendering and lays them out again.
std::string numberText(double f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "+Inf" : "-Inf";
  if (f == 0) return std::signbit(f) ? "-0" : "0";
  // The fewest significant digits that read back as the same double.
  char buf[64];
  // Seventeen significant digits identify a double, so buf ends up exact even if no shorter try
  // matches. 2.5 fails at one digit and stops at two.
  for (int prec = 1; prec <= 17; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*e", prec - 1, f);
    if (std::strtod(buf, nullptr) == f) break;
  }
  std::string s = buf;  // [-]d.ddde[+-]XX
  size_t e = s.find('e');
  int exp = std::atoi(s.c_str() + e + 1);
  bool neg = s[0] == '-';
  std::string digits;
  for (size_t i = neg ? 1 : 0; i < e; ++i)
    if (s[i] != '.') digits += s[i];

  std::string out;
  if (exp < -4 || exp >= 6) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char eb[16];
    std::snprintf(eb, sizeof eb, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
    out += eb;
  } else if (exp < 0) {
    // For 0.0001, exp is -4, so three zeros precede the digit "1".
    out = "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  } else {
    size_t whole = static_cast<size_t>(exp) + 1;
    if (digits.size() <= whole) {
      out = digits + std::string(whole - digits.size(), '0');
    } else {
      out = digits.substr(0, whole) + "." + digits.substr(whole);
    }
  }
  return neg ? "-" + out : out;
}

std::string valueText(const json::Value* v) {
  if (!v || v->is_null()) return "<nil>";
  if (v->is_string()) return base::printable(v->get<std::string>());
  if (v->is_boolean()) return v->get<bool>() ? "true" : "false";
  if (v->is_number()) return numberText(v->get<double>());
  return base::printable(v->dump());  // lists and objects as JSON text
}

std::string byteCountText(const json::Value* v) {
  if (!v || !v->is_number()) return valueText(v);
  double f = v->get<double>();
  if (f < 0) return "unlimited";
  static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
  int unit = 0;
  // Stopping at the last unit keeps the index in bounds: 5e15 prints as "5000.0 TB".
  while (f >= 1000 && unit < 4) {
    f /= 1000;
    ++unit;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f %s", f, units[unit]);
  return buf;
}

}  // namespace account

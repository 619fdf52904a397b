// Message formatting: a format with %s (text), %d (decimal integer), %v (a
// value in its natural text form; an error prints its message and no error
// prints "<nil>") and %q (a double-quoted, backslash-escaped text).
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace base {

class Arg {
 public:
  Arg(const char* s) : text_(s) {}
  Arg(std::string_view s) : text_(s) {}
  Arg(std::string s) : text_(std::move(s)) {}
  Arg(int v) : isInt_(true), text_(std::to_string(v)) {}
  Arg(long v) : isInt_(true), text_(std::to_string(v)) {}
  Arg(long long v) : isInt_(true), text_(std::to_string(v)) {}
  Arg(unsigned long v) : isInt_(true), text_(std::to_string(v)) {}
  Arg(unsigned long long v) : isInt_(true), text_(std::to_string(v)) {}
  Arg(const Error& e) : text_(e.msg) {}
  Arg(const Err& e) : text_(e.failed() ? e->msg : "<nil>") {}
  // A duration prints as whole seconds with the unit s: 1s, 32s, 1m0s.
  Arg(std::chrono::nanoseconds d);

  const std::string& text() const { return text_; }
  bool isInt() const { return isInt_; }

 private:
  bool isInt_ = false;
  std::string text_;
};

std::string format(std::string_view fmt, std::initializer_list<Arg> args);

// A duration in whole units, as qv's log lines have always shown it: 1s,
// 32s, 2m0s.
std::string durationText(std::chrono::nanoseconds d);

}  // namespace base

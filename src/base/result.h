// Failures as values: an Error holds the message the user will read and,
// when the other end of an HTTP request refused it, the reply's status.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace base {

struct Error {
  std::string msg;
  int status = 0;  // the HTTP status of a refused request; 0 for any other failure
  // Set when the failure ends the program with its own text and exit
  // status instead of "qv: <msg>" and 1: the flag parser's listing after
  // -h (0) or a bad flag (2). msg is then written as it stands.
  std::optional<int> exitStatus = std::nullopt;

  bool isRefusal() const { return status != 0; }
};

// The outcome of an operation that gives no value: ok(), or failed() with
// the error. Neither an Err nor a Result may be dropped unread: a call whose
// failure does not matter says so with (void) and a reason.
class [[nodiscard]] Err {
 public:
  Err() = default;        // success
  Err(std::nullopt_t) {}  // success, as `return std::nullopt;`
  Err(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  bool failed() const { return error_.has_value(); }
  // The error; only after failed().
  Error& operator*() { return *error_; }
  const Error& operator*() const { return *error_; }
  Error* operator->() { return &*error_; }
  const Error* operator->() const { return &*error_; }

 private:
  std::optional<Error> error_;
};

inline Err fail(std::string msg) { return Error{std::move(msg)}; }

// A value or the error that prevented it.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  const Error& error() const { return *error_; }
  Err err() const { return error_ ? Err(*error_) : Err(); }

 private:
  std::optional<T> value_;
  std::optional<Error> error_;
};

}  // namespace base

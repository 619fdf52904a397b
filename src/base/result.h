// Failures as values: an Error holds the message the user will read and how
// the one exit reports it.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace base {

struct Error {
  // How the program ends when the error reaches the one exit. Below the
  // commands every error is a kFailure; the other kinds say that the
  // command line did not fit the command, whose declaration then gives the
  // text (command/command.h).
  enum class Kind {
    kFailure,   // "qv: <msg>" and exit status 1
    kUsage,     // the command's arguments do not fit: its usage line, as a failure
    kBadFlag,   // msg is the flag parser's complaint: it, the flag listing and status 2
    kHelp,      // -h among the flags: the flag listing and status 0
    kReported,  // the command has shown the outcome itself: status 1 and nothing more
  };

  std::string msg;
  Kind kind = Kind::kFailure;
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

// Ends the program with `msg` on standard error: a value was taken from a
// Result that holds an error, which is a fault of the caller, in every build.
[[noreturn]] void valueOfFailure(const std::string& msg);

// A value or the error that prevented it. A layer whose failures carry more
// than the message (api's refusals keep their HTTP status) names its own
// error type E, made from Error; err() passes on the Error part.
template <typename T, typename E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(E error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  // The value; only when ok(): on an error the program ends with its message.
  T& value() { return checked(this); }
  const T& value() const { return checked(this); }
  T& operator*() { return checked(this); }
  const T& operator*() const { return checked(this); }
  T* operator->() { return &checked(this); }
  const T* operator->() const { return &checked(this); }
  const E& error() const { return *error_; }
  Err err() const { return error_ ? Err(static_cast<const Error&>(*error_)) : Err(); }

 private:
  template <typename Self>
  static auto& checked(Self* self) {
    if (self->error_) valueOfFailure(static_cast<const Error&>(*self->error_).msg);
    return *self->value_;
  }

  std::optional<T> value_;
  std::optional<E> error_;
};

}  // namespace base

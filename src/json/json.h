// The program's JSON: parsing through nlohmann/json, reading an object onto
// record fields (exact key first, then without regard to letter case; null
// leaves a field alone; a value of the wrong type is an error, yet the
// other fields are still read), and a small writer whose strings escape
// "<", ">", "&", U+2028 and U+2029 and turn invalid UTF-8 into U+FFFD.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace json {

using Value = nlohmann::json;

// The deepest nesting of arrays and objects that parse accepts. No record
// of the service nests deeper than a few levels.
constexpr int kMaxDepth = 512;

// Parses a whole JSON text. A text nesting arrays and objects deeper than
// kMaxDepth is refused before any of it is built.
base::Result<Value> parse(std::string_view text);

// Reads the members of one JSON object onto record fields. A reader made
// from a value that is not an object (or a missing member) reads nothing.
// valueMap moves the values out of the object rather than copy them: read
// each key once.
class Fields {
 public:
  explicit Fields(Value& object, base::Err* err = nullptr, std::string path = "");
  // A copy would report its errors into the original's.
  Fields(const Fields&) = delete;
  Fields& operator=(const Fields&) = delete;

  void text(std::string_view key, std::string& out);
  void boolean(std::string_view key, bool& out);
  // A whole number written without fraction or exponent.
  void integer(std::string_view key, std::int64_t& out);
  void textMap(std::string_view key, std::map<std::string, std::string>& out);
  // Any values; numbers become doubles.
  void valueMap(std::string_view key, std::map<std::string, Value>& out);
  // The nested object under the key.
  Fields object(std::string_view key);

  // The first wrong-typed value met, here or in nested readers.
  base::Err error() const { return *err_; }

 private:
  Value* find(std::string_view key) const;
  void typeError(std::string_view key, const Value& v, const char* want);

  Value* obj_ = nullptr;
  base::Err own_;
  base::Err* err_;
  std::string path_;
};

// Decodes `text` onto a record through `read`, which names the fields.
// Invalid JSON sets nothing; a top-level null sets nothing and is no error;
// a top-level value that is not an object is an error.
template <typename Read>
base::Err decode(std::string_view text, Read read) {
  base::Result<Value> v = parse(text);
  if (!v.ok()) return v.error();
  if (v->is_null()) return std::nullopt;
  if (!v->is_object())
    return base::fail("json: cannot unmarshal " + std::string(v->type_name()) + " into an object");
  Fields f(*v);
  read(f);
  return f.error();
}

// The JSON string literal of a text.
std::string quote(std::string_view s);

// Writes JSON text, compact or indented by two spaces per level. Records
// write their fields in declaration order through key(); value() writes
// dictionaries with their keys in ascending byte order.
class Writer {
 public:
  enum class Layout { kCompact, kIndented };
  explicit Writer(Layout layout = Layout::kCompact) : indent_(layout == Layout::kIndented) {}

  Writer& beginObject();
  Writer& endObject();
  Writer& beginArray();
  Writer& endArray();
  Writer& key(std::string_view k);
  Writer& string(std::string_view v);
  Writer& boolean(bool v);
  Writer& integer(std::int64_t v);
  Writer& number(double v);
  Writer& null();
  Writer& value(const Value& v);

  const std::string& str() const { return out_; }

 private:
  struct Level {
    bool array;
    int count;
  };
  void beforeValue();
  void open(char bracket);
  void close(char bracket);
  void newline(size_t depth);

  bool indent_;
  bool afterKey_ = false;
  std::vector<Level> levels_;
  std::string out_;
};

// A value as compact JSON text (an empty dictionary is "{}").
std::string encode(const Value& v);

}  // namespace json

// JSON parsing, record reading and writing.
#include "json/json.h"

#include "base/text.h"
#include "base/utf8.h"

namespace json {

namespace {

// One name, "number", covers signed, unsigned and floating values, so an error about 3.0 in an
// integer field says "number".
const char* kindName(const Value& v) {
  if (v.is_string()) return "string";
  if (v.is_number()) return "number";
  if (v.is_boolean()) return "bool";
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  return "null";
}

// Turns the numbers in the value, at any depth, into doubles, in place.
// The depth is that of a parsed text, at most kMaxDepth.
void numbersToDoubles(Value& v) {
  if (v.is_number()) {
    // Integers beyond 2^53 may be rounded here: 9007199254740993 becomes 9007199254740992.
    v = v.get<double>();
  } else if (v.is_structured()) {
    for (Value& e : v) numbersToDoubles(e);
  }
}

// True when arrays and objects nest deeper than kMaxDepth anywhere in the
// text. Brackets inside strings don't count; one pass, no recursion.
bool tooDeep(std::string_view text) {
  // Counts openers and closers without matching their kinds; malformed text is left for the parser
  // to report.
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // The 512th open level passes and the 513th returns at once, without reading the rest.
      if (++depth > kMaxDepth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Stray closers must not take the depth below zero, or they would make room for openers
      // beyond the limit later in the text.
      --depth;
    }
  }
  return false;
}

}  // namespace

base::Result<Value> parse(std::string_view text) {
  // Runs before the parser so that the value's depth is bounded; numbersToDoubles and
  // Writer::value recurse once per level and rely on it.
  if (tooDeep(text))
    return base::Error{"json: nesting deeper than " + std::to_string(kMaxDepth) + " levels"};
  try {
    return Value::parse(text.begin(), text.end());
  } catch (const Value::exception& e) {
    std::string msg = e.what();
    // "[json.exception.parse_error.101] parse error at line 1, ...": keep the part after the tag.
    size_t close = msg.find("] ");
    // Skips the two characters of "] "; a message without that mark is kept whole.
    if (close != std::string::npos) msg = msg.substr(close + 2);
    return base::Error{"json: " + msg};
  }
}

// With no err given, errors go to the reader's own own_, so err_ may point into this very object.
// Nested readers get the parent's err_ instead, which gathers errors in one place.
Fields::Fields(Value& object, base::Err* err, std::string path)
    : obj_(object.is_object() ? &object : nullptr),
      err_(err ? err : &own_),
      path_(std::move(path)) {}

Value* Fields::find(std::string_view key) const {
  if (!obj_) return nullptr;
  auto exact = obj_->find(std::string(key));
  Value* found = nullptr;
  if (exact != obj_->end()) {
    found = &*exact;
  } else {
    // Reached only when the exact key is missing. If several keys differ just in case, the last in
    // byte order wins: for "name", "Name" beats "NAME".
    for (auto it = obj_->begin(); it != obj_->end(); ++it) {
      if (base::equalFold(it.key(), key)) found = &it.value();
    }
  }
  // Null counts as missing, so callers leave their field alone. An exact key holding null also
  // hides a variant: {"name":null,"Name":"x"} reads nothing for "name".
  if (found && found->is_null()) return nullptr;
  return found;
}

void Fields::typeError(std::string_view key, const Value& v, const char* want) {
  // Keeps the first error while the callers go on reading other fields.
  if (err_->failed()) return;
  *err_ = base::Error{"json: cannot unmarshal " + std::string(kindName(v)) + " into field " +
                      path_ + std::string(key) + " of type " + want};
}

void Fields::text(std::string_view key, std::string& out) {
  const Value* v = find(key);
  if (!v) return;
  if (!v->is_string()) return typeError(key, *v, "string");
  out = v->get<std::string>();
}

void Fields::boolean(std::string_view key, bool& out) {
  const Value* v = find(key);
  if (!v) return;
  if (!v->is_boolean()) return typeError(key, *v, "bool");
  out = v->get<bool>();
}

void Fields::integer(std::string_view key, std::int64_t& out) {
  const Value* v = find(key);
  if (!v) return;
  // Must come before the next check, which also accepts unsigned values: 9223372036854775808 would
  // pass it and not fit in an int64.
  if (v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX)
    return typeError(key, *v, "int64");
  // Refuses 3.0 and 1e2 too, as the parser holds them as doubles.
  if (!v->is_number_integer()) return typeError(key, *v, "int64");
  out = v->get<std::int64_t>();
}

void Fields::textMap(std::string_view key, std::map<std::string, std::string>& out) {
  const Value* v = find(key);
  if (!v) return;
  if (!v->is_object()) return typeError(key, *v, "map[string]string");
  // Adds to what out already holds. A null member becomes an empty text, unlike a null for the
  // whole map, and a member of the wrong type is reported as "key.member" while the rest are still
  // read.
  for (auto it = v->begin(); it != v->end(); ++it) {
    if (it->is_null()) {
      out[it.key()] = "";
    } else if (it->is_string()) {
      out[it.key()] = it->get<std::string>();
    } else {
      typeError(std::string(key) + "." + it.key(), *it, "string");
    }
  }
}

void Fields::valueMap(std::string_view key, std::map<std::string, Value>& out) {
  Value* v = find(key);
  if (!v) return;
  if (!v->is_object()) return typeError(key, *v, "map[string]interface {}");
  for (auto it = v->begin(); it != v->end(); ++it) {
    // Converts before the move, since the moved-from member no longer holds the value.
    numbersToDoubles(*it);
    out[it.key()] = std::move(*it);
  }
}

Fields Fields::object(std::string_view key) {
  static Value empty;  // null: a reader of it reads nothing and changes nothing
  Value* v = find(key);
  // The nested reader shares this reader's err_, so this reader must outlive it. The path grows by
  // "key.", so a bad "b" inside "a" is reported as "a.b".
  if (!v) return Fields(empty, err_, path_ + std::string(key) + ".");
  // Only reports: the reader built next finds a non-object and reads nothing.
  if (!v->is_object()) typeError(key, *v, "object");
  return Fields(*v, err_, path_ + std::string(key) + ".");
}

std::string quote(std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        default:
          if (const char* e = base::shortEscape(c)) {
            out += e;
          } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // Multi-byte UTF-8: copy a valid sequence, else write U+FFFD for the byte.
    size_t len;
    // The length must be set for an invalid byte too, as it alone moves the loop on. The bytes ED
    // A0 80 give three replacements, one for each byte.
    long cp = base::decodeUTF8(s, i, &len);
    if (cp < 0) {
      out += "\\ufffd";
    } else if (cp == 0x2028 || cp == 0x2029) {
      out += cp == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  out += '"';
  return out;
}

void Writer::newline(size_t depth) {
  out_ += '\n';
  out_.append(depth * 2, ' ');
}

void Writer::beforeValue() {
  // The key has already written the comma and line break, so its value needs neither.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (levels_.empty() || !levels_.back().array) return;
  // The first element gets no comma, and the count also tells close whether the array was empty.
  if (levels_.back().count++ > 0) out_ += ',';
  if (indent_) newline(levels_.size());
}

void Writer::open(char bracket) {
  // The separator belongs to the enclosing level, so it is written before the new level is pushed.
  beforeValue();
  out_ += bracket;
  levels_.push_back(Level{bracket == '[', 0});
}

// Needs an open level. An empty one closes on the same line, as {} or []; otherwise the bracket is
// indented by the depth left after the pop, in line with its opener.
void Writer::close(char bracket) {
  bool any = levels_.back().count > 0;
  levels_.pop_back();
  if (indent_ && any) newline(levels_.size());
  out_ += bracket;
}

Writer& Writer::beginObject() {
  open('{');
  return *this;
}

Writer& Writer::endObject() {
  close('}');
  return *this;
}

Writer& Writer::beginArray() {
  open('[');
  return *this;
}

Writer& Writer::endArray() {
  close(']');
  return *this;
}

// Needs an open object, and exactly one value must follow: afterKey_ stays set until then and
// suppresses that value's separator.
Writer& Writer::key(std::string_view k) {
  if (levels_.back().count++ > 0) out_ += ',';
  if (indent_) newline(levels_.size());
  out_ += quote(k);
  out_ += indent_ ? ": " : ":";
  afterKey_ = true;
  return *this;
}

Writer& Writer::string(std::string_view v) {
  beforeValue();
  out_ += quote(v);
  return *this;
}

Writer& Writer::boolean(bool v) {
  beforeValue();
  out_ += v ? "true" : "false";
  return *this;
}

Writer& Writer::integer(std::int64_t v) {
  beforeValue();
  out_ += std::to_string(v);
  return *this;
}

// NaN and the infinities come out as null, since nlohmann's dump writes them so.
Writer& Writer::number(double v) {
  beforeValue();
  // The shortest text that reads back as the same double, always with a
  // fraction or an exponent (3.0, -0.0, 1e+21): the reader takes a number
  // written without either as an integer, and -0.0 would lose its sign.
  out_ += Value(v).dump();
  return *this;
}

Writer& Writer::null() {
  beforeValue();
  out_ += "null";
  return *this;
}

Writer& Writer::value(const Value& v) {
  switch (v.type()) {
    case Value::value_t::object:
      // The object's members are held in a std::map: ascending byte order.
      beginObject();
      // Each member's key call sets afterKey_, which the recursive value call then consumes.
      for (auto it = v.begin(); it != v.end(); ++it) key(it.key()).value(*it);
      return endObject();
    case Value::value_t::array:
      beginArray();
      for (const Value& e : v) value(e);
      return endArray();
    case Value::value_t::string:
      return string(v.get_ref<const std::string&>());
    case Value::value_t::boolean:
      return boolean(v.get<bool>());
    case Value::value_t::number_integer:
      return integer(v.get<std::int64_t>());
    case Value::value_t::number_unsigned:
      // Written here because integer takes an int64: 18446744073709551615 would turn into -1.
      beforeValue();
      out_ += std::to_string(v.get<std::uint64_t>());
      return *this;
    case Value::value_t::number_float:
      return number(v.get<double>());
    default:
      return null();
  }
}

// The text is copied into the result before the temporary Writer that owns it is destroyed.
std::string encode(const Value& v) { return Writer().value(v).str(); }

}  // namespace json

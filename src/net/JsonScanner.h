#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace mg::net {

// One JSON value as it stands in the text: strings without their quotes, escapes not yet undone.
struct JsonToken {
  enum Kind : std::uint8_t { Null, True, False, Number, String, Object, Array };
  Kind kind = Null;
  bool escaped = false;  // a string holding at least one backslash escape
  std::string_view raw;
};

// Reads the members of a body that is one JSON object, in place and without building a tree.
// It accepts exactly the texts a standard JSON parser accepts (a leading UTF-8 byte-order mark
// too): strings must be valid UTF-8 with valid escapes and paired surrogates, numbers must be
// finite, and nothing but white space may follow the object (a NUL byte ends the text there, as
// it does for the standard parser). Nested values are checked and
// skipped. Failures throw RecordError: "body is not JSON" or "body is not a JSON object".
class JsonScanner {
 public:
  explicit JsonScanner(std::string_view text);

  // The next member of the object; false after the last one, once the rest of the text has
  // been checked. `name` stays valid until the next call.
  bool Next(std::string_view& name, JsonToken& value);

  // The text of a string token with its escapes undone.
  static void Decode(const JsonToken& t, std::string& out);
  // A number token as an integer in [lo, hi]: JSON integers, or floats with an integral value.
  static bool ToInteger(const JsonToken& t, std::int64_t lo, std::int64_t hi, std::int64_t& out);

 private:
  [[noreturn]] static void NotJson();
  void SkipSpace();
  bool AtEnd();
  // The token starting at pos_ (objects and arrays are skipped whole); throws when invalid.
  JsonToken Value();
  std::string_view String(bool& escaped);
  void Number();
  void Literal(std::string_view word);
  void SkipNested();

  const char* p_;
  const char* end_;
  std::string name_;
  bool first_ = true;
  bool done_ = false;
};

}  // namespace mg::net

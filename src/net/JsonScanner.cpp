/*
 * Pulls the members out of a JSON object one at a time, checking the text it passes without
 * building a tree. The constructor consumes an optional byte-order mark and the opening brace;
 * Next then reads a name and a value per call until the closing brace. All private readers share
 * the cursor p_: they start on the first character of their item and leave it just past the last.
 * Tokens are views into the caller's text, which must outlive them. Decode and ToInteger work on
 * such tokens and rely on the checks already made.
 */
#include "net/JsonScanner.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "net/JsonFields.h"
#include "net/Utf8.h"

namespace mg::net {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at p (the caller made sure they are there and valid).
unsigned Hex4(const char* p) {
  return unsigned(HexValue(p[0]) << 12 | HexValue(p[1]) << 8 | HexValue(p[2]) << 4 | HexValue(p[3]));
}

bool IsFloatText(std::string_view raw) {
  for (char c : raw)
    if (c == '.' || c == 'e' || c == 'E') return true;
  return false;
}

// The value of a number's text; false when it does not fit a double (too large).
bool FiniteValue(std::string_view raw, double& out) {
  auto [ptr, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), out);
  if (ec == std::errc()) return std::isfinite(out);
  // from_chars reports overflow and underflow with the same code and leaves out unset, so strtod
  // is asked which it was: 1e999 gives infinity, 1e-999 gives zero.
  if (ec != std::errc::result_out_of_range) return false;
  // Out of range: too small rounds to zero and is accepted, too large is an overflow.
  std::string copy(raw);
  out = std::strtod(copy.c_str(), nullptr);
  return std::isfinite(out);
}

}  // namespace

JsonScanner::JsonScanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {
  // A first byte of 0xEF must begin a complete byte-order mark; no JSON value starts with it.
  if (end_ - p_ >= 1 && static_cast<unsigned char>(*p_) == 0xEF) {
    if (end_ - p_ < 3 || static_cast<unsigned char>(p_[1]) != 0xBB || static_cast<unsigned char>(p_[2]) != 0xBF) NotJson();
    p_ += 3;
  }
  SkipSpace();
  if (p_ == end_) NotJson();
  if (*p_ != '{') {
    // The value is still scanned to its end to pick the right error: [1] is valid JSON but no
    // object, while [1 is not JSON at all.
    Value();
    if (!AtEnd()) NotJson();
    throw RecordError("body is not a JSON object");
  }
  ++p_;
}

void JsonScanner::NotJson() { throw RecordError("body is not JSON"); }

bool JsonScanner::AtEnd() {
  SkipSpace();
  return p_ == end_ || *p_ == '\0';
}

void JsonScanner::SkipSpace() {
  while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
}

// Steps over the separator, then reads one name and value. The comma is checked at the start of
// the following call, so trouble after a value shows only when the caller asks for the next
// member.
bool JsonScanner::Next(std::string_view& name, JsonToken& value) {
  if (done_) return false;
  SkipSpace();
  if (first_) {
    first_ = false;
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      if (!AtEnd()) NotJson();
      done_ = true;
      return false;
    }
  } else {
    if (p_ == end_) NotJson();
    if (*p_ == '}') {
      ++p_;
      if (!AtEnd()) NotJson();
      done_ = true;
      return false;
    }
    if (*p_ != ',') NotJson();
    ++p_;
    SkipSpace();
  }
  // After a comma only a name may follow, so {"a":1,} fails here.
  if (p_ == end_ || *p_ != '"') NotJson();
  bool escaped = false;
  std::string_view raw = String(escaped);
  if (escaped) {
    // An escaped name is decoded into name_, which the next escaped name overwrites; a plain one
    // stays a view into the text.
    Decode(JsonToken{JsonToken::String, true, raw}, name_);
    name = name_;
  } else {
    name = raw;
  }
  SkipSpace();
  if (p_ == end_ || *p_ != ':') NotJson();
  ++p_;
  SkipSpace();
  value = Value();
  return true;
}

// Chooses the reader by the first character. Numbers, objects and arrays keep their full text in
// raw, strings lose their quotes, and the three literals leave raw empty.
JsonToken JsonScanner::Value() {
  if (p_ == end_) NotJson();
  const char* start = p_;
  switch (*p_) {
    case '"': {
      JsonToken t{JsonToken::String, false, {}};
      t.raw = String(t.escaped);
      return t;
    }
    case '{':
    case '[': {
      JsonToken::Kind k = *p_ == '{' ? JsonToken::Object : JsonToken::Array;
      SkipNested();
      return {k, false, std::string_view(start, size_t(p_ - start))};
    }
    case 't':
      Literal("true");
      return {JsonToken::True, false, {}};
    case 'f':
      Literal("false");
      return {JsonToken::False, false, {}};
    case 'n':
      Literal("null");
      return {JsonToken::Null, false, {}};
    default:
      // Any other character is tried as a number, and Number refuses what does not start like one.
      Number();
      return {JsonToken::Number, false, std::string_view(start, size_t(p_ - start))};
  }
}

void JsonScanner::Literal(std::string_view word) {
  if (size_t(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) NotJson();
  p_ += word.size();
}

void JsonScanner::Number() {
  const char* start = p_;
  if (*p_ == '-') ++p_;
  if (p_ == end_) NotJson();
  // A leading zero stands alone: for 01 the scan stops after the 0, and the 1 is then refused
  // where a comma or a close is due.
  if (*p_ == '0') {
    ++p_;
  } else if (*p_ >= '1' && *p_ <= '9') {
    while (p_ != end_ && IsDigit(*p_)) ++p_;
  } else {
    NotJson();
  }
  bool isFloat = false;
  if (p_ != end_ && *p_ == '.') {
    ++p_;
    if (p_ == end_ || !IsDigit(*p_)) NotJson();
    while (p_ != end_ && IsDigit(*p_)) ++p_;
    isFloat = true;
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_ || !IsDigit(*p_)) NotJson();
    while (p_ != end_ && IsDigit(*p_)) ++p_;
    isFloat = true;
  }
  // Integers too long for 64 bits are read as floating point, where a huge one overflows.
  if (isFloat || p_ - start > 19) {
    double d;
    if (!FiniteValue(std::string_view(start, size_t(p_ - start)), d)) NotJson();
  }
}

// Checks a string from its opening quote and returns the text between the quotes. It only ever
// sets escaped to true, so callers must pass it in as false.
std::string_view JsonScanner::String(bool& escaped) {
  ++p_;  // the opening quote
  const char* start = p_;
  while (true) {
    if (p_ == end_) NotJson();
    auto c = static_cast<unsigned char>(*p_);
    if (c == '"') break;
    if (c == '\\') {
      escaped = true;
      if (++p_ == end_) NotJson();
      switch (*p_) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          ++p_;
          break;
        case 'u': {
          auto hex4 = [this]() -> unsigned {
            // p_ stands on the 'u', so that byte and four digits must remain.
            if (end_ - p_ < 5) NotJson();
            for (int i = 1; i <= 4; ++i)
              if (HexValue(p_[i]) < 0) NotJson();
            unsigned v = Hex4(p_ + 1);
            p_ += 5;
            return v;
          };
          unsigned cp = hex4();
          // A low surrogate may not come first, and a high one must be followed directly by an
          // escaped low one; Decode joins the pair without checking again.
          if (cp >= 0xDC00 && cp <= 0xDFFF) NotJson();
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') NotJson();
            // Steps over the backslash, as hex4 expects to start on the 'u'.
            ++p_;
            unsigned lo = hex4();
            if (lo < 0xDC00 || lo > 0xDFFF) NotJson();
          }
          break;
        }
        default:
          NotJson();
      }
    } else if (c < 0x20) {
      NotJson();
    } else if (c < 0x80) {
      ++p_;
    } else {
      int n = Utf8Sequence(reinterpret_cast<const unsigned char*>(p_), size_t(end_ - p_));
      if (n <= 0) NotJson();
      p_ += n;
    }
  }
  std::string_view raw(start, size_t(p_ - start));
  ++p_;  // the closing quote
  return raw;
}

// Walks a nested object or array by keeping a stack of the closing characters still due. In [1,{}]
// the stack grows to ']' '}', shrinks at each close, and the walk ends when it is empty.
void JsonScanner::SkipNested() {
  // Iterative, so deep nesting costs memory in proportion, never stack.
  char inlineStack[64];
  std::string spill;
  size_t depth = 0;
  // The first 64 closers live in the array and the 65th onward in spill. push tests depth before
  // counting its entry, top and pop after, hence the different comparisons.
  auto push = [&](char close) {
    if (depth < sizeof inlineStack)
      inlineStack[depth] = close;
    else
      spill.push_back(close);
    ++depth;
  };
  auto top = [&] { return depth <= sizeof inlineStack ? inlineStack[depth - 1] : spill.back(); };
  auto pop = [&] {
    if (depth > sizeof inlineStack) spill.pop_back();
    --depth;
  };
  bool opened = true;  // just after '{' or '[': a close is allowed
  push(*p_ == '{' ? '}' : ']');
  ++p_;
  while (true) {
    SkipSpace();
    if (p_ == end_) NotJson();
    char close = top();
    if (opened && *p_ == close) {
      ++p_;
      pop();
    } else {
      if (close == '}') {
        if (*p_ != '"') NotJson();
        bool esc = false;
        String(esc);
        SkipSpace();
        if (p_ == end_ || *p_ != ':') NotJson();
        ++p_;
        SkipSpace();
        if (p_ == end_) NotJson();
      }
      // Containers are pushed here and never reach Value below, which would call SkipNested again
      // and use stack for each level.
      if (*p_ == '{' || *p_ == '[') {
        push(*p_ == '{' ? '}' : ']');
        ++p_;
        opened = true;
        continue;
      }
      Value();
    }
    // After a value: a comma, or the close of the innermost container.
    while (true) {
      // The outermost close has been consumed and p_ is just past it, which Value takes as the end
      // of the token.
      if (depth == 0) return;
      SkipSpace();
      if (p_ == end_) NotJson();
      if (*p_ == ',') {
        ++p_;
        // A value must follow the comma, so the ']' in [1,] is handed to Value and refused.
        opened = false;
        break;
      }
      if (*p_ != top()) NotJson();
      ++p_;
      pop();
    }
  }
}

// Copies runs between backslashes whole and translates the escapes. The token must come from this
// scanner: p[1] and the hex digits are read without bounds checks because String has verified
// them.
void JsonScanner::Decode(const JsonToken& t, std::string& out) {
  if (!t.escaped) {
    out.assign(t.raw);
    return;
  }
  out.clear();
  out.reserve(t.raw.size());
  const char* p = t.raw.data();
  const char* end = p + t.raw.size();
  while (p != end) {
    const char* run = p;
    while (p != end && *p != '\\') ++p;
    out.append(run, size_t(p - run));
    if (p == end) break;
    char e = p[1];
    p += 2;
    switch (e) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        unsigned cp = Hex4(p);
        p += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (Hex4(p + 2) - 0xDC00);
          p += 6;
        }
        AppendUtf8(cp, out);
        break;
      }
      default: out += e; break;  // '"', '\\', '/'
    }
  }
}

bool JsonScanner::ToInteger(const JsonToken& t, std::int64_t lo, std::int64_t hi, std::int64_t& out) {
  if (t.kind != JsonToken::Number) return false;
  std::string_view raw = t.raw;
  if (IsFloatText(raw)) {
    // The starting zero matters: from_chars leaves d alone when a value is too small for a double,
    // so 1e-999 reads as 0. 2.5e1 gives 25, and 2.5 is refused.
    double d = 0;
    std::from_chars(raw.data(), raw.data() + raw.size(), d);
    if (!std::isfinite(d) || d != std::floor(d) || d < double(lo) || d > double(hi)) return false;
    out = static_cast<std::int64_t>(d);
    return true;
  }
  bool negative = raw.front() == '-';
  if (negative) raw.remove_prefix(1);
  if (raw.size() > 18) return false;  // beyond every field's range
  std::int64_t v = 0;
  // At most 18 digits remain, so v stays below 10^18 and neither the sum nor the negation can
  // overflow.
  for (char c : raw) v = v * 10 + (c - '0');
  if (negative) v = -v;
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

}  // namespace mg::net

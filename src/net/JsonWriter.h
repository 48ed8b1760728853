#pragma once
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/Utf8.h"

namespace mg::net {

// Compact JSON text appended straight to a string or a byte buffer, as the standard serializer
// writes it: no white space, UTF-8 kept as it is, '"', '\\' and control characters escaped
// (\u00XX in lower-case hex where there is no short form), invalid UTF-8 replaced by U+FFFD.
template <class Out>
class JsonWriter {
 public:
  explicit JsonWriter(Out& out) : out_(out) {}

  void Begin() { Put('{'); }
  void End() { Put('}'); }
  // Member names are the records' own identifiers: plain ASCII, written as they are.
  void Key(std::string_view name) {
    if (!first_) Put(',');
    first_ = false;
    Put('"');
    Put(name);
    Put("\":", 2);
  }
  void Int(std::int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    Put(buf, size_t(r.ptr - buf));
  }
  void Text(const std::optional<std::string>& s) {
    if (!s) return Put("null", 4);
    Put('"');
    Escaped(*s);
    Put('"');
  }

 private:
  void Escaped(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    const auto* run = p;  // bytes not yet written that need no change
    auto flush = [&](const unsigned char* upto) { Put(reinterpret_cast<const char*>(run), size_t(upto - run)); };
    while (p != end) {
      unsigned c = *p;
      if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
        ++p;
        continue;
      }
      if (c >= 0x80) {
        int n = Utf8Sequence(p, size_t(end - p));
        if (n > 0) {
          p += n;
          continue;
        }
        flush(p);
        Put("\xEF\xBF\xBD", 3);
        p += -n;
        run = p;
        continue;
      }
      flush(p);
      switch (c) {
        case '"': Put("\\\"", 2); break;
        case '\\': Put("\\\\", 2); break;
        case '\b': Put("\\b", 2); break;
        case '\f': Put("\\f", 2); break;
        case '\n': Put("\\n", 2); break;
        case '\r': Put("\\r", 2); break;
        case '\t': Put("\\t", 2); break;
        default: {
          const char hex[] = "0123456789abcdef";
          char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
          Put(u, 6);
        }
      }
      run = ++p;
    }
    flush(p);
  }
  void Put(char c) { out_.push_back(static_cast<typename Out::value_type>(c)); }
  void Put(std::string_view s) { Put(s.data(), s.size()); }
  void Put(const char* p, size_t n) { out_.insert(out_.end(), p, p + n); }

  Out& out_;
  bool first_ = true;
};

}  // namespace mg::net

#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "net/Bytes.h"
#include "net/JsonFields.h"
#include "net/JsonScanner.h"
#include "net/JsonWriter.h"
#include "net/WireMembers.h"

namespace mg::net {

// One JSON member of a wire record: its name, the field it fills, and whether this client reads
// it. A member it does not read is taken when it has the field's type and otherwise left at its
// default, so an odd value there never costs the frame. Each record lists its members once, in
// the order they are written; the same list drives the writer and both readers.
template <class R>
struct WireField {
  std::string_view name;
  bool read = true;
  const char* expected;  // "a 32-bit integer", for the message of a misfit
  void (*writeText)(const R&, JsonWriter<std::string>&);
  void (*writeBytes)(const R&, JsonWriter<Bytes>&);
  bool (*take)(R&, const JsonToken&);                               // false: the value does not fit
  void (*takeTree)(R&, const nlohmann::json&, std::string_view name);  // throws RecordError
};

namespace wire_detail {

template <class V>
struct Kind;
template <>
struct Kind<std::int32_t> {
  static constexpr const char* kExpected = "a 32-bit integer";
  template <class Out>
  static void Write(std::int32_t v, JsonWriter<Out>& w) { w.Int(v); }
  static bool Take(std::int32_t& v, const JsonToken& t) {
    std::int64_t n = 0;
    if (!JsonScanner::ToInteger(t, INT32_MIN, INT32_MAX, n)) return false;
    v = static_cast<std::int32_t>(n);
    return true;
  }
};
template <>
struct Kind<std::uint8_t> {
  static constexpr const char* kExpected = "a byte (0 to 255)";
  template <class Out>
  static void Write(std::uint8_t v, JsonWriter<Out>& w) { w.Int(v); }
  static bool Take(std::uint8_t& v, const JsonToken& t) {
    std::int64_t n = 0;
    if (!JsonScanner::ToInteger(t, 0, 255, n)) return false;
    v = static_cast<std::uint8_t>(n);
    return true;
  }
};
template <>
struct Kind<std::optional<std::string>> {
  static constexpr const char* kExpected = "text";
  template <class Out>
  static void Write(const std::optional<std::string>& v, JsonWriter<Out>& w) { w.Text(v); }
  static bool Take(std::optional<std::string>& v, const JsonToken& t) {
    if (t.kind == JsonToken::Null) {
      v.reset();
      return true;
    }
    if (t.kind != JsonToken::String) return false;
    JsonScanner::Decode(t, v.emplace());
    return true;
  }
};

}  // namespace wire_detail

// A member filling field M of R (M may be a member of a base of R).
template <class R, auto M>
constexpr WireField<R> Field(std::string_view name, bool read = true) {
  using V = std::remove_cvref_t<decltype(std::declval<R&>().*M)>;
  using K = wire_detail::Kind<V>;
  return {name,
          read,
          K::kExpected,
          [](const R& r, JsonWriter<std::string>& w) { K::Write(r.*M, w); },
          [](const R& r, JsonWriter<Bytes>& w) { K::Write(r.*M, w); },
          [](R& r, const JsonToken& t) { return K::Take(r.*M, t); },
          [](R& r, const nlohmann::json& obj, std::string_view n) { JsonFields::Read(obj, n, r.*M); }};
}

namespace wire_detail {

inline bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

[[noreturn]] inline void WrongType(std::string_view name, const char* what) {
  throw RecordError("member '" + std::string(name) + "' is not " + what);
}

}  // namespace wire_detail

template <class R, std::size_t N, class Out>
void WriteFields(const R& r, const WireField<R> (&fields)[N], Out& out) {
  JsonWriter<Out> w(out);
  w.Begin();
  for (const auto& f : fields) {
    w.Key(f.name);
    if constexpr (std::is_same_v<Out, std::string>)
      f.writeText(r, w);
    else
      f.writeBytes(r, w);
  }
  w.End();
}

// Reads a body in place. Members are matched by exact name first, else ignoring ASCII case (of
// several, the lowest name in byte order); a repeated name counts with its last value.
template <class R, std::size_t N>
R ParseFields(std::string_view text, const WireField<R> (&fields)[N], Members check = Members::AsRead) {
  struct Pick {
    JsonToken value;
    bool any = false, exact = false;
    std::string name;  // of a match that ignores case
  } picks[N];
  JsonScanner scan(text);
  std::string_view name;
  JsonToken value;
  while (scan.Next(name, value)) {
    for (std::size_t i = 0; i < N; ++i) {
      Pick& p = picks[i];
      if (name == fields[i].name) {
        p.value = value, p.any = p.exact = true;
      } else if (!p.exact && wire_detail::EqualsIgnoreCase(name, fields[i].name) && (!p.any || name <= p.name)) {
        p.value = value, p.any = true, p.name = name;
      }
    }
  }
  R r;
  for (std::size_t i = 0; i < N; ++i) {
    const auto& f = fields[i];
    if (picks[i].any && !f.take(r, picks[i].value) && (f.read || check == Members::Every))
      wire_detail::WrongType(f.name, f.expected);
  }
  return r;
}

// The same reading from a parsed JSON tree.
template <class R, std::size_t N>
R ReadFields(const nlohmann::json& obj, const WireField<R> (&fields)[N], Members check) {
  JsonFields::RequireObject(obj);
  R r;
  for (const auto& f : fields) {
    try {
      f.takeTree(r, obj, f.name);
    } catch (const RecordError&) {
      if (f.read || check == Members::Every) throw;
    }
  }
  return r;
}

}  // namespace mg::net

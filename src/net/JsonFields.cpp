/*
 * Reads typed fields out of a parsed JSON object and turns a misfit into a RecordError. The Read
 * overloads look a member up with Find, then check its kind and range before they assign, so a
 * throw leaves the field as it was.
 */
#include "net/JsonFields.h"

#include <cmath>
#include <limits>

namespace mg::net {
namespace {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Returns v as an integer or throws with the member's name. The unsigned branch tests only hi, so
// lo must not be above zero, as with both callers here.
std::int64_t ReadInteger(const nlohmann::json& v, std::string_view name, std::int64_t lo, std::int64_t hi,
                         const char* what) {
  auto fail = [&]() -> std::int64_t {
    throw RecordError("member '" + std::string(name) + "' is not " + what);
  };
  // Tested first because is_number_integer is also true for unsigned values, and one above the
  // signed 64-bit maximum would turn negative in the signed branch.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(hi)) return fail();
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i < lo || i > hi) return fail();
    return i;
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // Range is checked before the cast, since converting an out-of-range double is undefined. For
    // a byte field 3.0 gives 3, while 3.5 and 256.0 throw.
    if (!std::isfinite(d) || d != std::floor(d) || d < static_cast<double>(lo) || d > static_cast<double>(hi)) {
      return fail();
    }
    return static_cast<std::int64_t>(d);
  }
  return fail();
}

}  // namespace

nlohmann::json JsonFields::ParseObject(std::string_view text) {
  // The false argument makes a syntax error come back as a discarded value instead of the
  // library's own exception.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded()) throw RecordError("body is not JSON");
  RequireObject(j);
  return j;
}

void JsonFields::RequireObject(const nlohmann::json& obj) {
  if (!obj.is_object()) throw RecordError("body is not a JSON object");
}

const nlohmann::json* JsonFields::Find(const nlohmann::json& obj, std::string_view name) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(name);
  if (it != obj.end()) return &*it;
  // The library keeps this object type's keys sorted, so the first match is the lowest name.
  for (auto m = obj.begin(); m != obj.end(); ++m) {
    if (EqualsIgnoreCase(m.key(), name)) return &m.value();
  }
  return nullptr;
}

void JsonFields::Read(const nlohmann::json& obj, std::string_view name, std::int32_t& out) {
  // An absent member changes nothing, but a null one is found and throws, as null is no integer.
  if (const auto* v = Find(obj, name)) {
    out = static_cast<std::int32_t>(ReadInteger(*v, name, std::numeric_limits<std::int32_t>::min(),
                                                std::numeric_limits<std::int32_t>::max(), "a 32-bit integer"));
  }
}

void JsonFields::Read(const nlohmann::json& obj, std::string_view name, std::uint8_t& out) {
  if (const auto* v = Find(obj, name)) {
    out = static_cast<std::uint8_t>(ReadInteger(*v, name, 0, 255, "a byte (0 to 255)"));
  }
}

void JsonFields::Read(const nlohmann::json& obj, std::string_view name, std::optional<std::string>& out) {
  if (const auto* v = Find(obj, name)) {
    if (v->is_null()) {
      out.reset();
    } else if (v->is_string()) {
      out = v->get<std::string>();
    } else {
      throw RecordError("member '" + std::string(name) + "' is not text");
    }
  }
}

nlohmann::ordered_json JsonFields::Text(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

std::string JsonFields::Dump(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace mg::net

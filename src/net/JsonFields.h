#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mg::net {

// A body that is not a JSON object, or a member that does not fit its field's type.
class RecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Shared rules for reading and writing wire records.
//
// Reading: a member is found by its exact name first, otherwise by a member whose name matches
// ignoring ASCII case (of several such, the lowest name in byte order). Members a record does not
// have are ignored; absent members leave the field at zero / unset. Integer fields take JSON
// integers (or integral floats) in range; text fields take strings or null. Anything else throws
// RecordError.
class JsonFields {
 public:
  static nlohmann::json ParseObject(std::string_view text);
  static const nlohmann::json* Find(const nlohmann::json& obj, std::string_view name);
  static void RequireObject(const nlohmann::json& obj);

  static void Read(const nlohmann::json& obj, std::string_view name, std::int32_t& out);
  static void Read(const nlohmann::json& obj, std::string_view name, std::uint8_t& out);
  static void Read(const nlohmann::json& obj, std::string_view name, std::optional<std::string>& out);

  // Unset text is written as null.
  static nlohmann::ordered_json Text(const std::optional<std::string>& text);
  // Compact text, UTF-8; invalid UTF-8 in a field is replaced rather than failing the encode.
  static std::string Dump(const nlohmann::ordered_json& j);
};

}  // namespace mg::net

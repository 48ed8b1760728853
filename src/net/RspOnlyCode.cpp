/*
 * Converts the coded reply to and from JSON through one shared member table; data stays plain text
 * and is not parsed here.
 */
#include "net/RspOnlyCode.h"

#include "net/WireFields.h"

namespace mg::net {
namespace {
// A msg of the wrong type throws under Members::Every but not under AsRead.
constexpr WireField<RspOnlyCode> kFields[] = {
    Field<RspOnlyCode, &RspOnlyCode::code>("code"),
    Field<RspOnlyCode, &RspOnlyCode::msg>("msg", false),
    Field<RspOnlyCode, &RspOnlyCode::data>("data"),
};
}  // namespace

std::string RspOnlyCode::ToJsonText() const {
  std::string out;
  WriteFields(*this, kFields, out);
  return out;
}

RspOnlyCode RspOnlyCode::FromJson(const nlohmann::json& obj, Members check) { return ReadFields(obj, kFields, check); }

RspOnlyCode RspOnlyCode::Parse(std::string_view text, Members check) { return ParseFields(text, kFields, check); }

}  // namespace mg::net

/*
 * Converts a record of two 32-bit integers to and from JSON; one member table drives the writer
 * and both readers, so a change to the table changes all of them together.
 */
#include "net/ReqReConnect.h"

#include "net/WireFields.h"

namespace mg::net {
namespace {
constexpr WireField<ReqReConnect> kFields[] = {
    Field<ReqReConnect, &ReqReConnect::roomID>("roomID"),
    Field<ReqReConnect, &ReqReConnect::userID>("userID"),
};
}  // namespace

std::string ReqReConnect::ToJsonText() const {
  std::string out;
  WriteFields(*this, kFields, out);
  return out;
}

ReqReConnect ReqReConnect::FromJson(const nlohmann::json& obj, Members check) { return ReadFields(obj, kFields, check); }

ReqReConnect ReqReConnect::Parse(std::string_view text, Members check) { return ParseFields(text, kFields, check); }

}  // namespace mg::net

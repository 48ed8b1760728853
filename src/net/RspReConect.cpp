/*
 * Converts the four-member record to and from JSON, with one table deciding names and written
 * order for the writer and both readers.
 */
#include "net/RspReConect.h"

#include "net/WireFields.h"

namespace mg::net {
namespace {
// Names also match ignoring ASCII case in Parse, but an exact match such as "roomID" wins over
// "roomid".
constexpr WireField<RspReConect> kFields[] = {
    Field<RspReConect, &RspReConect::roomID>("roomID"),
    Field<RspReConect, &RspReConect::userID>("userID"),
    Field<RspReConect, &RspReConect::userScore>("userScore"),
    Field<RspReConect, &RspReConect::opponentScore>("opponentScore"),
};
}  // namespace

std::string RspReConect::ToJsonText() const {
  std::string out;
  WriteFields(*this, kFields, out);
  return out;
}

RspReConect RspReConect::FromJson(const nlohmann::json& obj, Members check) { return ReadFields(obj, kFields, check); }

RspReConect RspReConect::Parse(std::string_view text, Members check) { return ParseFields(text, kFields, check); }

}  // namespace mg::net

/*
 * Converts the match record to and from JSON through one member table shared by the writer and
 * both readers.
 */
#include "net/RspMatch.h"

#include "net/WireFields.h"

namespace mg::net {
namespace {
// With no member marked false, a misfit throws under either check; Parse leaves an absent member
// at its default.
constexpr WireField<RspMatch> kFields[] = {
    Field<RspMatch, &RspMatch::roomId>("roomId"),
    Field<RspMatch, &RspMatch::gender>("gender"),
    Field<RspMatch, &RspMatch::userName>("userName"),
    Field<RspMatch, &RspMatch::avatar>("avatar"),
};
}  // namespace

std::string RspMatch::ToJsonText() const {
  std::string out;
  WriteFields(*this, kFields, out);
  return out;
}

RspMatch RspMatch::FromJson(const nlohmann::json& obj, Members check) { return ReadFields(obj, kFields, check); }

RspMatch RspMatch::Parse(std::string_view text, Members check) { return ParseFields(text, kFields, check); }

}  // namespace mg::net

/*
 * Maps ReqFinalScore to and from JSON through one field table, which writing and reading share, so
 * a member added there takes part in both directions.
 */
#include "net/ReqFinalScore.h"

#include "net/WireFields.h"

namespace mg::net {
namespace {
// Row order is the member order of the JSON text. msg and final leave out the flag that the other
// rows set to false, so keep that difference when editing.
constexpr WireField<ReqFinalScore> kFields[] = {
    Field<ReqFinalScore, &ReqFinalScore::roomId>("roomId", false),
    Field<ReqFinalScore, &ReqFinalScore::token>("token", false),
    Field<ReqFinalScore, &ReqFinalScore::msg>("msg"),
    Field<ReqFinalScore, &ReqFinalScore::final>("final"),
    Field<ReqFinalScore, &ReqFinalScore::cmd>("cmd", false),
};
}  // namespace

std::string ReqFinalScore::ToJsonText() const {
  std::string out;
  WriteFields(*this, kFields, out);
  return out;
}

void ReqFinalScore::AppendJson(Bytes& out) const { WriteFields(*this, kFields, out); }

ReqFinalScore ReqFinalScore::FromJson(const nlohmann::json& obj, Members check) { return ReadFields(obj, kFields, check); }

ReqFinalScore ReqFinalScore::Parse(std::string_view text, Members check) { return ParseFields(text, kFields, check); }

}  // namespace mg::net

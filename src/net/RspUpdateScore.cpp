/*
 * Converts the score reply to and from JSON, with one member table serving the writer and both
 * readers.
 */
#include "net/RspUpdateScore.h"

#include "net/WireFields.h"

namespace mg::net {
namespace {
// When Parse meets the exact name "score" twice, the later value counts; a misfit in these members
// throws under either check.
constexpr WireField<RspUpdateScore> kFields[] = {
    Field<RspUpdateScore, &RspUpdateScore::roomID>("roomID"),
    Field<RspUpdateScore, &RspUpdateScore::token>("token"),
    Field<RspUpdateScore, &RspUpdateScore::score>("score"),
};
}  // namespace

std::string RspUpdateScore::ToJsonText() const {
  std::string out;
  WriteFields(*this, kFields, out);
  return out;
}

RspUpdateScore RspUpdateScore::FromJson(const nlohmann::json& obj, Members check) { return ReadFields(obj, kFields, check); }

RspUpdateScore RspUpdateScore::Parse(std::string_view text, Members check) { return ParseFields(text, kFields, check); }

}  // namespace mg::net

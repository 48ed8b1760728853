/*
 * Converts the score record to and from JSON text, and appends the same JSON to a byte buffer, all
 * from one member table.
 */
#include "net/ReqUpdateScore.h"

#include "net/WireFields.h"

namespace mg::net {
namespace {
// Members marked false tolerate a misfit under Members::AsRead: a roomId of "x" stays 0, while a
// msg of "x" throws.
constexpr WireField<ReqUpdateScore> kFields[] = {
    Field<ReqUpdateScore, &ReqUpdateScore::roomId>("roomId", false),
    Field<ReqUpdateScore, &ReqUpdateScore::token>("token", false),
    Field<ReqUpdateScore, &ReqUpdateScore::msg>("msg"),
    Field<ReqUpdateScore, &ReqUpdateScore::cmd>("cmd", false),
};
}  // namespace

std::string ReqUpdateScore::ToJsonText() const {
  std::string out;
  WriteFields(*this, kFields, out);
  return out;
}

void ReqUpdateScore::AppendJson(Bytes& out) const { WriteFields(*this, kFields, out); }

ReqUpdateScore ReqUpdateScore::FromJson(const nlohmann::json& obj, Members check) { return ReadFields(obj, kFields, check); }

ReqUpdateScore ReqUpdateScore::Parse(std::string_view text, Members check) { return ParseFields(text, kFields, check); }

}  // namespace mg::net

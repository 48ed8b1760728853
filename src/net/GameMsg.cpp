/*
 * Ties GameMsg to its JSON form through one field table. Both writers and both readers use that
 * table, so a field added there is written and read alike.
 */
#include "net/GameMsg.h"

#include "net/WireFields.h"

namespace mg::net {
namespace {
constexpr WireField<GameMsg> kFields[] = {
    Field<GameMsg, &GameMsg::cmd>("cmd"),
};
}  // namespace

std::string GameMsg::ToJsonText() const {
  std::string out;
  WriteFields(*this, kFields, out);
  return out;
}

void GameMsg::AppendJson(Bytes& out) const { WriteFields(*this, kFields, out); }

GameMsg GameMsg::FromJson(const nlohmann::json& obj, Members check) { return ReadFields(obj, kFields, check); }

GameMsg GameMsg::Parse(std::string_view text, Members check) { return ParseFields(text, kFields, check); }

}  // namespace mg::net

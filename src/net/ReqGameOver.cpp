/*
 * Maps the request that ends a match to and from JSON, with a single table driving both directions
 * so that keys cannot differ between them.
 */
#include "net/ReqGameOver.h"

#include "net/WireFields.h"

namespace mg::net {
namespace {
// cmd is an ordinary row, written from the member that the constructor sets to 5.
constexpr WireField<ReqGameOver> kFields[] = {
    Field<ReqGameOver, &ReqGameOver::roomId>("roomId"),
    Field<ReqGameOver, &ReqGameOver::token>("token"),
    Field<ReqGameOver, &ReqGameOver::winnerScore>("winnerScore"),
    Field<ReqGameOver, &ReqGameOver::loserScore>("loserScore"),
    Field<ReqGameOver, &ReqGameOver::cmd>("cmd"),
};
}  // namespace

std::string ReqGameOver::ToJsonText() const {
  std::string out;
  WriteFields(*this, kFields, out);
  return out;
}

void ReqGameOver::AppendJson(Bytes& out) const { WriteFields(*this, kFields, out); }

// Without an explicit check this uses Members::Every, while Parse uses Members::AsRead.
ReqGameOver ReqGameOver::FromJson(const nlohmann::json& obj, Members check) { return ReadFields(obj, kFields, check); }

ReqGameOver ReqGameOver::Parse(std::string_view text, Members check) { return ParseFields(text, kFields, check); }

}  // namespace mg::net

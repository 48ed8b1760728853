/*
 * Maps the login request to and from JSON by one table that the writing and reading functions
 * share.
 */
#include "net/ReqLogin.h"

#include "net/WireFields.h"

namespace mg::net {
namespace {
// A renamed key changes what is sent and what is accepted alike.
constexpr WireField<ReqLogin> kFields[] = {
    Field<ReqLogin, &ReqLogin::token>("token"),
    Field<ReqLogin, &ReqLogin::cmd>("cmd"),
};
}  // namespace

std::string ReqLogin::ToJsonText() const {
  std::string out;
  WriteFields(*this, kFields, out);
  return out;
}

void ReqLogin::AppendJson(Bytes& out) const { WriteFields(*this, kFields, out); }

ReqLogin ReqLogin::FromJson(const nlohmann::json& obj, Members check) { return ReadFields(obj, kFields, check); }

ReqLogin ReqLogin::Parse(std::string_view text, Members check) { return ParseFields(text, kFields, check); }

}  // namespace mg::net

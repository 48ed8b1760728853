/*
 * Maps the request for an opponent to and from JSON, all through one table of two fields.
 */
#include "net/ReqMatch.h"

#include "net/WireFields.h"

namespace mg::net {
namespace {
// The unnamed namespace keeps this table local, so other records can use the name kFields too.
constexpr WireField<ReqMatch> kFields[] = {
    Field<ReqMatch, &ReqMatch::token>("token"),
    Field<ReqMatch, &ReqMatch::cmd>("cmd"),
};
}  // namespace

std::string ReqMatch::ToJsonText() const {
  std::string out;
  WriteFields(*this, kFields, out);
  return out;
}

void ReqMatch::AppendJson(Bytes& out) const { WriteFields(*this, kFields, out); }

ReqMatch ReqMatch::FromJson(const nlohmann::json& obj, Members check) { return ReadFields(obj, kFields, check); }

ReqMatch ReqMatch::Parse(std::string_view text, Members check) { return ParseFields(text, kFields, check); }

}  // namespace mg::net

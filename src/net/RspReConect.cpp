#include "net/RspReConect.h"

#include "net/JsonFields.h"

namespace mg::net {

std::string RspReConect::ToJsonText() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["roomID"] = roomID;
  j["userID"] = userID;
  j["userScore"] = userScore;
  j["opponentScore"] = opponentScore;
  return JsonFields::Dump(j);
}

RspReConect RspReConect::FromJson(const nlohmann::json& obj) {
  JsonFields::RequireObject(obj);
  RspReConect r;
  JsonFields::Read(obj, "roomID", r.roomID);
  JsonFields::Read(obj, "userID", r.userID);
  JsonFields::Read(obj, "userScore", r.userScore);
  JsonFields::Read(obj, "opponentScore", r.opponentScore);
  return r;
}

RspReConect RspReConect::Parse(std::string_view text) { return FromJson(JsonFields::ParseObject(text)); }

}  // namespace mg::net

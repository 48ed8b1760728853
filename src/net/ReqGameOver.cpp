#include "net/ReqGameOver.h"

#include "net/JsonFields.h"

namespace mg::net {

std::string ReqGameOver::ToJsonText() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["roomId"] = roomId;
  j["token"] = JsonFields::Text(token);
  j["winnerScore"] = winnerScore;
  j["loserScore"] = loserScore;
  j["cmd"] = cmd;
  return JsonFields::Dump(j);
}

ReqGameOver ReqGameOver::FromJson(const nlohmann::json& obj) {
  JsonFields::RequireObject(obj);
  ReqGameOver r;
  JsonFields::Read(obj, "roomId", r.roomId);
  JsonFields::Read(obj, "token", r.token);
  JsonFields::Read(obj, "winnerScore", r.winnerScore);
  JsonFields::Read(obj, "loserScore", r.loserScore);
  JsonFields::Read(obj, "cmd", r.cmd);
  return r;
}

ReqGameOver ReqGameOver::Parse(std::string_view text) { return FromJson(JsonFields::ParseObject(text)); }

}  // namespace mg::net

#include "net/RspUpdateScore.h"

#include "net/JsonFields.h"

namespace mg::net {

std::string RspUpdateScore::ToJsonText() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["roomID"] = roomID;
  j["token"] = JsonFields::Text(token);
  j["score"] = score;
  return JsonFields::Dump(j);
}

RspUpdateScore RspUpdateScore::FromJson(const nlohmann::json& obj) {
  JsonFields::RequireObject(obj);
  RspUpdateScore r;
  JsonFields::Read(obj, "roomID", r.roomID);
  JsonFields::Read(obj, "token", r.token);
  JsonFields::Read(obj, "score", r.score);
  return r;
}

RspUpdateScore RspUpdateScore::Parse(std::string_view text) { return FromJson(JsonFields::ParseObject(text)); }

}  // namespace mg::net

#include "net/RspMatch.h"

#include "net/JsonFields.h"

namespace mg::net {

std::string RspMatch::ToJsonText() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["roomId"] = roomId;
  j["gender"] = gender;
  j["userName"] = JsonFields::Text(userName);
  j["avatar"] = JsonFields::Text(avatar);
  return JsonFields::Dump(j);
}

RspMatch RspMatch::FromJson(const nlohmann::json& obj) {
  JsonFields::RequireObject(obj);
  RspMatch r;
  JsonFields::Read(obj, "roomId", r.roomId);
  JsonFields::Read(obj, "gender", r.gender);
  JsonFields::Read(obj, "userName", r.userName);
  JsonFields::Read(obj, "avatar", r.avatar);
  return r;
}

RspMatch RspMatch::Parse(std::string_view text) { return FromJson(JsonFields::ParseObject(text)); }

}  // namespace mg::net

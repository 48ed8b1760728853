#include "net/GameMsg.h"

#include "net/JsonFields.h"

namespace mg::net {

std::string GameMsg::ToJsonText() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["cmd"] = cmd;
  return JsonFields::Dump(j);
}

GameMsg GameMsg::FromJson(const nlohmann::json& obj) {
  JsonFields::RequireObject(obj);
  GameMsg r;
  JsonFields::Read(obj, "cmd", r.cmd);
  return r;
}

GameMsg GameMsg::Parse(std::string_view text) { return FromJson(JsonFields::ParseObject(text)); }

}  // namespace mg::net

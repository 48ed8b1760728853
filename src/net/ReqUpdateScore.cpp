#include "net/ReqUpdateScore.h"

#include "net/JsonFields.h"

namespace mg::net {

std::string ReqUpdateScore::ToJsonText() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["roomId"] = roomId;
  j["token"] = JsonFields::Text(token);
  j["msg"] = msg;
  j["cmd"] = cmd;
  return JsonFields::Dump(j);
}

ReqUpdateScore ReqUpdateScore::FromJson(const nlohmann::json& obj) {
  JsonFields::RequireObject(obj);
  ReqUpdateScore r;
  JsonFields::Read(obj, "roomId", r.roomId);
  JsonFields::Read(obj, "token", r.token);
  JsonFields::Read(obj, "msg", r.msg);
  JsonFields::Read(obj, "cmd", r.cmd);
  return r;
}

ReqUpdateScore ReqUpdateScore::Parse(std::string_view text) { return FromJson(JsonFields::ParseObject(text)); }

}  // namespace mg::net

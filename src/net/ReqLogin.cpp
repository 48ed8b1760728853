#include "net/ReqLogin.h"

#include "net/JsonFields.h"

namespace mg::net {

std::string ReqLogin::ToJsonText() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["token"] = JsonFields::Text(token);
  j["cmd"] = cmd;
  return JsonFields::Dump(j);
}

ReqLogin ReqLogin::FromJson(const nlohmann::json& obj) {
  JsonFields::RequireObject(obj);
  ReqLogin r;
  JsonFields::Read(obj, "token", r.token);
  JsonFields::Read(obj, "cmd", r.cmd);
  return r;
}

ReqLogin ReqLogin::Parse(std::string_view text) { return FromJson(JsonFields::ParseObject(text)); }

}  // namespace mg::net

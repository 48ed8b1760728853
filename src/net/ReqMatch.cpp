#include "net/ReqMatch.h"

#include "net/JsonFields.h"

namespace mg::net {

std::string ReqMatch::ToJsonText() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["token"] = JsonFields::Text(token);
  j["cmd"] = cmd;
  return JsonFields::Dump(j);
}

ReqMatch ReqMatch::FromJson(const nlohmann::json& obj) {
  JsonFields::RequireObject(obj);
  ReqMatch r;
  JsonFields::Read(obj, "token", r.token);
  JsonFields::Read(obj, "cmd", r.cmd);
  return r;
}

ReqMatch ReqMatch::Parse(std::string_view text) { return FromJson(JsonFields::ParseObject(text)); }

}  // namespace mg::net

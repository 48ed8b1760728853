#include "net/RspOnlyCode.h"

#include "net/JsonFields.h"

namespace mg::net {

std::string RspOnlyCode::ToJsonText() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["code"] = code;
  j["msg"] = JsonFields::Text(msg);
  j["data"] = JsonFields::Text(data);
  return JsonFields::Dump(j);
}

RspOnlyCode RspOnlyCode::FromJson(const nlohmann::json& obj) {
  JsonFields::RequireObject(obj);
  RspOnlyCode r;
  JsonFields::Read(obj, "code", r.code);
  JsonFields::Read(obj, "msg", r.msg);
  JsonFields::Read(obj, "data", r.data);
  return r;
}

RspOnlyCode RspOnlyCode::Parse(std::string_view text) { return FromJson(JsonFields::ParseObject(text)); }

}  // namespace mg::net

#include "net/ReqReConnect.h"

#include "net/JsonFields.h"

namespace mg::net {

std::string ReqReConnect::ToJsonText() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["roomID"] = roomID;
  j["userID"] = userID;
  return JsonFields::Dump(j);
}

ReqReConnect ReqReConnect::FromJson(const nlohmann::json& obj) {
  JsonFields::RequireObject(obj);
  ReqReConnect r;
  JsonFields::Read(obj, "roomID", r.roomID);
  JsonFields::Read(obj, "userID", r.userID);
  return r;
}

ReqReConnect ReqReConnect::Parse(std::string_view text) { return FromJson(JsonFields::ParseObject(text)); }

}  // namespace mg::net

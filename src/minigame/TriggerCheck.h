#pragma once
#include <string>

#include "platform/core/Component.h"
#include "platform/lua/LuaFunctionRef.h"

namespace mg {

class Collider2D;

// Reports 2D trigger contacts that begin on its entity to Lua; enterCallBack and exitCallBack
// hear every trigger contact that begins and ends, with the contact.
class TriggerCheck : public Component {
 public:
  std::string targetTag;
  LuaFunctionRef successCallBack;
  LuaFunctionRef failedCallBack;
  LuaFunctionRef enterCallBack;
  LuaFunctionRef exitCallBack;
  bool isTargetCo(const Collider2D& other) const;

 protected:
  void OnTrigger2D(const Collision2D& c, bool begins) override;
};

}  // namespace mg

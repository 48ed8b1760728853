#pragma once
#include <string>

#include "platform/core/Component.h"
#include "platform/lua/LuaFunctionRef.h"

namespace mg {

class Collider2D;

// Reports 2D trigger contacts that begin on its entity to Lua.
class TriggerCheck : public Component {
 public:
  std::string targetTag;
  LuaFunctionRef successCallBack;
  LuaFunctionRef failedCallBack;
  bool isTargetCo(const Collider2D& other) const;

 protected:
  void OnTriggerBegin2D(Collider2D& other) override;
};

}  // namespace mg

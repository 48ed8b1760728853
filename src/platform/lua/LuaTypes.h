#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/core/Object.h"

namespace mg {

class Entity;
class Component;

// What the binding knows about one C++ type that Lua sees as a userdata. One per type for the
// whole process; each LuaState keeps its own metatables for the types registered in it.
struct LuaTypeInfo {
  int id = 0;  // index into each state's class table
  const std::type_info* type = nullptr;
  std::string name;  // class name in messages and __tostring
  bool isObject = false;
  Object* (*toObject)(void*) = nullptr;      // engine objects only
  void* (*fromObject)(Object*) = nullptr;    // static downcast; the object must be of this type
  void* (*castObject)(Object*) = nullptr;    // dynamic_cast; null when the object is not one
  struct BaseLink {
    const LuaTypeInfo* base;
    void* (*up)(void*);
  };
  std::vector<BaseLink> bases;
  Component* (*getComponent)(Entity&) = nullptr;  // components only
  Component* (*addComponent)(Entity&) = nullptr;  // default-constructible components only
};

namespace lua_detail {
LuaTypeInfo* NewTypeInfo(const std::type_info& t);
const LuaTypeInfo* FindTypeInfo(const std::type_info& t);
std::string ShortTypeName(const std::type_info& t);
}  // namespace lua_detail

template <class T>
const LuaTypeInfo& TypeOf();

namespace lua_detail {
template <class T>
LuaTypeInfo& MutableTypeOf() {
  static_assert(std::is_same_v<T, std::remove_cv_t<T>> && !std::is_reference_v<T>);
  static LuaTypeInfo* info = [] {
    LuaTypeInfo* i = NewTypeInfo(typeid(T));
    if constexpr (std::is_base_of_v<Object, T>) {
      i->isObject = true;
      i->toObject = [](void* p) -> Object* { return static_cast<T*>(p); };
      i->fromObject = [](Object* o) -> void* { return static_cast<T*>(o); };
      i->castObject = [](Object* o) -> void* { return dynamic_cast<T*>(o); };
    }
    return i;
  }();
  return *info;
}
}  // namespace lua_detail

template <class T>
const LuaTypeInfo& TypeOf() {
  return lua_detail::MutableTypeOf<std::remove_cv_t<T>>();
}

// The userdata block behind every object Lua sees. `ptr` points to an object of type `cls`.
// Engine objects carry their life block, so a destroyed object reads as absent; records borrowed
// from an engine object carry the owner's block; shared records keep their owner in `keep`.
struct LuaBox {
  static constexpr uint32_t kMagic = 0x4d474278;  // "MGBx"
  uint32_t magic = kMagic;
  const LuaTypeInfo* cls = nullptr;
  void* ptr = nullptr;
  std::shared_ptr<LifeBlock> life;
  std::shared_ptr<void> keep;
  bool alive() const { return ptr && (!life || life->object != nullptr); }
};

// Whether `from` declares `to` among its bases (or is it). Reads no object.
bool LuaDerives(const LuaTypeInfo& from, const LuaTypeInfo& to);

// `p` (of type `from`) as a pointer to `to`, or null when it is not one. `p` must be alive.
void* LuaCast(void* p, const LuaTypeInfo& from, const LuaTypeInfo& to);

}  // namespace mg

#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "platform/core/Entity.h"

namespace mg {

struct LuaClassRec;  // LuaRegistry.h

// What C++ fixes about one type that Lua sees as a userdata. One per type for the whole process,
// filled in once when first asked for and never written after, so states on any thread read it
// freely. What a state declares of the type (its Lua name, its bases, its metatables) lives in
// that state's class record.
struct LuaTypeInfo {
  int id = 0;  // index into each state's class table
  const std::type_info* type = nullptr;
  std::string name;  // class name in messages and __tostring
  bool isObject = false;
  Object* (*toObject)(void*) = nullptr;      // engine objects only
  void* (*fromObject)(Object*) = nullptr;    // static downcast; the object must be of this type
  void* (*castObject)(Object*) = nullptr;    // dynamic_cast; null when the object is not one
  Component* (*getComponent)(Entity&) = nullptr;  // components only
  Component* (*addComponent)(Entity&) = nullptr;  // default-constructible components only
};

namespace lua_detail {
// The info of `t`, made (and handed to `fill` before anyone else sees it) on the first call.
const LuaTypeInfo* NewTypeInfo(const std::type_info& t, void (*fill)(LuaTypeInfo&));
const LuaTypeInfo* FindTypeInfo(const std::type_info& t);
std::string ShortTypeName(const std::type_info& t);

template <class T>
void FillTypeInfo(LuaTypeInfo& i) {
  if constexpr (std::is_base_of_v<Object, T>) {
    i.isObject = true;
    i.toObject = [](void* p) -> Object* { return static_cast<T*>(p); };
    i.fromObject = [](Object* o) -> void* { return static_cast<T*>(o); };
    i.castObject = [](Object* o) -> void* { return dynamic_cast<T*>(o); };
  }
  if constexpr (std::is_base_of_v<Component, T>) {
    i.getComponent = [](Entity& e) -> Component* { return e.GetComponent<T>(); };
    if constexpr (std::is_default_constructible_v<T> && !std::is_same_v<T, Transform>)
      i.addComponent = [](Entity& e) -> Component* { return e.AddComponent<T>(); };
  }
}

template <class T>
const LuaTypeInfo& TypeInfoOf() {
  static_assert(std::is_same_v<T, std::remove_cv_t<T>> && !std::is_reference_v<T>);
  static const LuaTypeInfo* info = NewTypeInfo(typeid(T), &FillTypeInfo<T>);
  return *info;
}
}  // namespace lua_detail

template <class T>
const LuaTypeInfo& TypeOf() {
  return lua_detail::TypeInfoOf<std::remove_cv_t<T>>();
}

// The userdata block behind every object Lua sees. `ptr` points to an object of type `cls`.
// Engine objects carry their life block, so a destroyed object reads as absent; records borrowed
// from an engine object carry the owner's block; shared records keep their owner in `keep`.
struct LuaBox {
  static constexpr uint32_t kMagic = 0x4d474278;  // "MGBx"
  uint32_t magic = kMagic;
  const LuaTypeInfo* cls = nullptr;
  const LuaClassRec* rec = nullptr;  // the class in the state that made the box; null: opaque
  void* ptr = nullptr;
  std::shared_ptr<LifeBlock> life;
  std::shared_ptr<void> keep;
  bool alive() const { return ptr && (!life || life->object != nullptr); }
};

// Whether the box's class is `to` or has it among the bases its state declared. Reads no object.
bool LuaDerives(const LuaBox& b, const LuaTypeInfo& to);

// The box's object as a pointer to `to`, or null when it is not one. The box must be alive.
void* LuaCast(const LuaBox& b, const LuaTypeInfo& to);

}  // namespace mg

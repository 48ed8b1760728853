// The Lua face of 2D physics: colliders, rigid bodies and the overlap queries.
#include "platform/lua/LuaEngineApi.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/core/Engine.h"
#include "platform/core/NamedValues.h"
#include "platform/lua/LuaClass.h"
#include "platform/lua/LuaPhysicsValues.h"
#include "platform/physics/Collider2D.h"
#include "platform/physics/Physics2D.h"

namespace mg {

namespace {

// Tags for classes with static members only.
struct PhysicsApi {};

// The setter calls this before it assigns, so an unknown name raises an error that lists the
// accepted ones and leaves the body's type as it was.
BodyType ParseBodyType(const std::string& s) {
  BodyType t;
  if (!ParseNamed(s, kBodyTypeNames, t)) throw std::runtime_error("unknown body type '" + s + "' (" + NameList(kBodyTypeNames) + ")");
  return t;
}
}  // namespace

// Leaves one table on the stack. Each value is pushed above it, which puts the table at -2, and
// lua_setfield pops the value again, so the index is the same for all six fields.
void LuaValue<Collision2D>::Push(LuaState& s, lua_State* L, const Collision2D& c) {
  lua_createtable(L, 0, 6);
  // entity() is only called when there is a collider; otherwise a null Entity pointer is pushed.
  lua_detail::PushAny(s, L, c.collider ? &c.collider->entity() : static_cast<Entity*>(nullptr));
  lua_setfield(L, -2, "gameObject");
  lua_detail::PushAny(s, L, c.collider);
  lua_setfield(L, -2, "collider");
  lua_detail::PushAny(s, L, c.otherCollider);
  lua_setfield(L, -2, "otherCollider");
  lua_detail::PushVec2(s, L, c.point);
  lua_setfield(L, -2, "point");
  lua_detail::PushVec2(s, L, c.normal);
  lua_setfield(L, -2, "normal");
  lua_detail::PushVec2(s, L, c.relativeVelocity);
  lua_setfield(L, -2, "relativeVelocity");
}

void RegisterPhysicsApi(LuaState& lua) {
  // The lambdas below capture e by reference. As e is itself a reference, they refer to the engine
  // and not to this stack frame, so they remain usable after the return for as long as the engine
  // lives.
  Engine& e = lua.engine();

  // Writing material goes through ApplyMaterial instead of assigning the string, whereas the other
  // properties are bound directly to their members.
  LuaClass<Collider2D>(lua, "Collider2D", "engine").Base<Component>().Property<&Collider2D::isTrigger>("isTrigger").Property<&Collider2D::offset>("offset")
      .Property<&Collider2D::bounciness>("bounciness").Property<&Collider2D::friction>("friction")
      .Property("material", [](Collider2D& c) { return c.material; }, [](Collider2D& c, const std::string& m) { c.ApplyMaterial(m); });
  LuaClass<BoxCollider2D>(lua, "BoxCollider2D", "engine").Base<Collider2D>().Property<&BoxCollider2D::size>("size");
  LuaClass<CircleCollider2D>(lua, "CircleCollider2D", "engine").Base<Collider2D>().Property<&CircleCollider2D::radius>("radius");
  // Lua sees bodyType as a name, converted in both directions through kBodyTypeNames. Writes to
  // velocity and angularVelocity go through their setters; the remaining properties name only the
  // member.
  LuaClass<Rigidbody2D>(lua, "Rigidbody2D", "engine")
      .Base<Component>()
      .Property("bodyType", [](Rigidbody2D& r) { return std::string(NameOf(r.bodyType, kBodyTypeNames)); },
                [](Rigidbody2D& r, const std::string& t) { r.bodyType = ParseBodyType(t); })
      .Property<&Rigidbody2D::velocity, &Rigidbody2D::SetVelocity>("velocity")
      .Property<&Rigidbody2D::angularVelocity, &Rigidbody2D::SetAngularVelocity>("angularVelocity")
      .Property<&Rigidbody2D::gravityScale>("gravityScale")
      .Property<&Rigidbody2D::mass>("mass")
      .Property<&Rigidbody2D::fixedRotation>("fixedRotation")
      .Property<&Rigidbody2D::continuous>("continuous");
  // An absent layerMask becomes ~0u, with every bit set, while an explicit 0 is passed on as 0.
  // The gravity getter returns a copy, and the setter replaces the whole vector.
  LuaClass<PhysicsApi>(lua, "Physics2D", "engine")
      .StaticMethod(
          "OverlapBox",
          [&e](Vec2 c, Vec2 size, float angle, std::optional<unsigned> mask) { return e.physics().OverlapBox(c, size, angle, mask.value_or(~0u)); },
          {"centre", "size", "angle", "layerMask"})
      .StaticMethod(
          "OverlapBoxAll",
          [&e](Vec2 c, Vec2 size, float angle, std::optional<unsigned> mask) { return e.physics().OverlapBoxAll(c, size, angle, mask.value_or(~0u)); },
          {"centre", "size", "angle", "layerMask"})
      .StaticProperty("gravity", [&e] { return e.physics().gravity; }, [&e](Vec2 g) { e.physics().gravity = g; });
}

}  // namespace mg

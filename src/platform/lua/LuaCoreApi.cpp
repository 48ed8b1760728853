// The Lua face of the engine core: entities, components, transforms, the engine namespace, input, time, random numbers, the screen, the application, settings, the log and the animator.
#include "platform/lua/LuaEngineApi.h"
#include "platform/core/NameSuggest.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include "platform/assets/SceneFile.h"
#include "platform/core/Animator.h"
#include "platform/core/Engine.h"
#include "platform/lua/LuaClass.h"
#include "platform/prefs/SettingsStore.h"
#include "platform/ui/EventSystem.h"

namespace mg {

namespace {

// Tags for classes with static members only.
struct InputApi {};
// LuaClass finds its class record through TypeOf<T>, so each of these tables needs a type of its
// own, even an empty one.
struct TimeApi {};
struct RandomApi {};
struct ScreenApi {};
struct ApplicationApi {};
struct SettingsApi {};
struct LogApi {};

// Turns a class name from a script into its type info, and never returns a class that lacks
// getComponent, so callers may call that pointer unchecked. Failure throws; Invoke catches it and
// raises a Lua error such as "Entity.GetComponent: no component class 'Foo'", plus any suggestion.
const LuaTypeInfo& ComponentClass(LuaState& lua, const std::string& type) {
  const LuaTypeInfo* t = lua.FindClass(type);
  if (!t || !t->getComponent) {
    std::vector<std::string> names;
    // Suggestions come only from classes that would have passed the check above, so a script is
    // not pointed at a name that fails again.
    for (auto& [name, info] : lua.Classes())
      if (info->getComponent) names.push_back(name);
    throw std::runtime_error("no component class '" + type + "'" + DidYouMean(type, names));
  }
  return *t;
}

// Searches depth first, starting with e itself, so a component on e wins over one on a child, and
// an earlier child's whole subtree comes before the next child. With includeInactive false an
// inactive entity is not tested, but its children are still walked. Returns null when nothing
// matches.
Component* FindInChildren(Entity& e, Component* (*get)(Entity&), bool includeInactive) {
  if (includeInactive || e.activeInHierarchy())
    if (Component* c = get(e)) return c;
  for (Transform* child : e.transform().children())
    if (Component* c = FindInChildren(child->entity(), get, includeInactive)) return c;
  return nullptr;
}

// `t:GetLocalPosition(out)` and friends: the vector is written into `out` (any table; a new Vec3
// when left out) and returned, so a loop can read without making garbage.
template <Vec3 (Transform::*Get)() const>
int FillVec3(lua_State* L) {
  // PushRaw stored the LuaFnMeta as upvalue 1. The running closure keeps it alive, so this pointer
  // stays good for the messages below.
  const char* fn = static_cast<lua_detail::LuaFnMeta*>(lua_touserdata(L, lua_upvalueindex(1)))->qname.c_str();
  int n = lua_gettop(L);
  Transform* t = nullptr;
  // Raw methods bypass MemberCall, so self and the argument count have to be checked by hand here.
  // t may only be used once status is kOk.
  int status = LuaRefArg<Transform>::Check(L, 1, t);
  // Handled apart from a wrong type, so that the script learns the object is gone instead of being
  // told to use ':'.
  if (status == lua_detail::kDestroyed) return luaL_error(L, "%s: self is a destroyed Transform", fn);
  if (status != lua_detail::kOk)
    return luaL_error(L, "%s: self must be a Transform, got %s (call instance members with ':')", fn, lua_detail::Describe(L, 1).c_str());
  // n includes self, so the limit of 2 allows one argument, out.
  if (n > 2) return luaL_error(L, "%s: expected 1 to 2 arguments (self and 0 to 1 more), got %d", fn, n);
  Vec3 v = (t->*Get)();
  // An explicit nil counts as left out, so t:GetPosition(nil) returns a new Vec3 just like
  // t:GetPosition().
  if (n < 2 || lua_isnil(L, 2)) {
    lua_detail::PushVec3(lua_detail::StateOf(L), L, v);
    return 1;
  }
  if (!lua_istable(L, 2)) return luaL_error(L, "%s: argument 1 (out) must be a table, got %s", fn, lua_detail::Describe(L, 2).c_str());
  // With out at index 2 and on top, returning 1 hands the same table back to the caller.
  lua_settop(L, 2);
  lua_pushnumber(L, v.x);
  // The fields are set at the absolute index 2 because the pushed number moves relative ones.
  // Unlike a raw set, this honours a __newindex on the caller's table. Other fields of the table
  // are left alone.
  lua_setfield(L, 2, "x");
  lua_pushnumber(L, v.y);
  lua_setfield(L, 2, "y");
  lua_pushnumber(L, v.z);
  lua_setfield(L, 2, "z");
  return 1;
}
}  // namespace

// Fills the "engine" table of one Lua state with classes and functions. The LuaClass and
// LuaNamespace objects are temporaries that live for one chain each; what they register stays in
// the Lua state. The bound lambdas hold on to the engine and the LuaState, so both must exist for
// as long as scripts can call them.
void RegisterCoreApi(LuaState& lua) {
  // e is a reference, so a lambda that captures it with [&e] refers to the engine itself and not
  // to a local that ends with this function.
  Engine& e = lua.engine();
  // A pointer that the lambdas copy, so they can look up component classes at call time. A class
  // registered after this function has run is therefore found as well.
  LuaState* L = &lua;

  // --- objects --------------------------------------------------------------------------------
  LuaClass<Entity>(lua, "Entity", "engine")
      .Property("name", &Entity::name, [](Entity& x, const std::string& n) { x.SetName(n); })
      .Property("tag", &Entity::tag, [](Entity& x, const std::string& t) { x.SetTag(t); })
      .Property<&Entity::layer, &Entity::SetLayer>("layer")
      .Property<&Entity::activeSelf, &Entity::SetActive>("active")
      .Property<&Entity::activeSelf>("activeSelf")
      .Property<&Entity::activeInHierarchy>("activeInHierarchy")
      .Property("transform", [](Entity& x) -> Transform& { return x.transform(); })
      .Method<&Entity::SetActive>("SetActive", {"active"})
      .Method("GetComponent", [L](Entity& x, const std::string& type) { return ComponentClass(*L, type).getComponent(x); }, {"type"})
      .Method(
          "GetComponentInChildren",
          [L](Entity& x, const std::string& type, std::optional<bool> inactive) {
            // A missing includeInactive means false. The class lookup comes first, so an unknown
            // name raises an error, whereas a known class with no match gives a null result.
            return FindInChildren(x, ComponentClass(*L, type).getComponent, inactive.value_or(false));
          },
          {"type", "includeInactive"})
      .Method(
          "AddComponent",
          [L](Entity& x, const std::string& type) {
            const LuaTypeInfo& t = ComponentClass(*L, type);
            // A class may be searchable without being addable, so addComponent needs its own test
            // before the call.
            if (!t.addComponent) throw std::runtime_error(type + " cannot be added");
            return t.addComponent(x);
          },
          {"type"});

  // The lambdas for entity and transform spell out a reference as return type. Without it they
  // would return by value, and PushResult hands a boxed type to Lua as a reference to the live
  // object when it gets an lvalue reference. GetComponent searches the owning entity, so any
  // component can be used to reach its siblings.
  LuaClass<Component>(lua, "Component", "engine")
      .Property("entity", [](Component& c) -> Entity& { return c.entity(); })
      .Property("transform", [](Component& c) -> Transform& { return c.transform(); })
      .Property<&Component::name>("name")
      .Property<&Component::enabled, &Component::SetEnabled>("enabled")
      .Property<&Component::IsActiveAndEnabled>("isActiveAndEnabled")
      .Method("GetComponent", [L](Component& c, const std::string& type) { return ComponentClass(*L, type).getComponent(c.entity()); }, {"type"});

  // Assigning parent passes true for worldPositionStays, the same as SetParent with that argument
  // left out. In the calls that take numbers, a missing z becomes 0 for positions but 1 for scale,
  // so SetLocalScale(2, 2) does not flatten the object to zero depth. A missing z does not keep
  // the old value. The raw getters at the end share FillVec3 and differ only in the member
  // function it is instantiated with.
  LuaClass<Transform>(lua, "Transform", "engine")
      .Base<Component>()
      .Property<&Transform::position, &Transform::SetPosition>("position")
      .Property<&Transform::localPosition, &Transform::SetLocalPosition>("localPosition")
      .Property<&Transform::eulerAngles, &Transform::SetEulerAngles>("eulerAngles")
      .Property<&Transform::localEulerAngles, &Transform::SetLocalEulerAngles>("localEulerAngles")
      .Property<&Transform::localScale, &Transform::SetLocalScale>("localScale")
      .Property<&Transform::lossyScale>("lossyScale")
      .Property("parent", &Transform::parent, [](Transform& t, Transform* p) { t.SetParent(p, true); })
      .Property<&Transform::childCount>("childCount")
      .Property<&Transform::SiblingIndex, &Transform::SetSiblingIndex>("siblingIndex")
      .Property<&Transform::Path>("path")
      .Method("SetParent", [](Transform& t, Transform* p, std::optional<bool> stays) { t.SetParent(p, stays.value_or(true)); },
              {"parent", "worldPositionStays"})
      .Method("Find", [](Transform& t, const std::string& path) { return t.Find(path); }, {"path"})
      .Method<&Transform::GetChild>("GetChild", {"index"})
      .Method("IsChildOf", [](Transform& t, Transform& other) { return t.IsChildOf(&other); }, {"ancestor"})
      // Numbers in, no vector made: the fast way to move things every frame.
      .Method("SetLocalPosition", [](Transform& t, float x, float y, std::optional<float> z) { t.SetLocalPosition({x, y, z.value_or(0)}); },
              {"x", "y", "z"})
      .Method("SetPosition", [](Transform& t, float x, float y, std::optional<float> z) { t.SetPosition({x, y, z.value_or(0)}); },
              {"x", "y", "z"})
      .Method("SetLocalEulerAngles", [](Transform& t, float x, float y, float z) { t.SetLocalEulerAngles({x, y, z}); }, {"x", "y", "z"})
      .Method("SetEulerAngles", [](Transform& t, float x, float y, float z) { t.SetEulerAngles({x, y, z}); }, {"x", "y", "z"})
      .Method("SetLocalScale", [](Transform& t, float x, float y, std::optional<float> z) { t.SetLocalScale({x, y, z.value_or(1)}); },
              {"x", "y", "z"})
      .RawMethod("GetLocalPosition", FillVec3<&Transform::localPosition>)
      .RawMethod("GetPosition", FillVec3<&Transform::position>)
      .RawMethod("GetLocalEulerAngles", FillVec3<&Transform::localEulerAngles>)
      .RawMethod("GetEulerAngles", FillVec3<&Transform::eulerAngles>)
      .RawMethod("GetLocalScale", FillVec3<&Transform::localScale>);

  // These functions go straight into the table that also holds the classes, so their names must
  // not clash with class names such as "Entity". Destroy uses a delay of 0 when none is given.
  // LoadScene calls LoadSceneAsync and returns nothing to the script.
  LuaNamespace(lua, "engine")
      .Function("CreateEntity", [&e](const std::string& name, Transform* parent) { return e.CreateEntity(name, parent); }, {"name", "parent"})
      .Function("Destroy", [&e](Object* o, std::optional<double> delay) { e.Destroy(o, delay.value_or(0)); }, {"object", "delay"})
      .Function(
          "Instantiate",
          [&e](std::variant<std::shared_ptr<Prefab>, Entity*> original, Transform* parent) -> Entity* {
            // Scripts may pass a prefab or an entity to copy. Both alternatives can hold null, so
            // each is tested before it is dereferenced, and the error reads "engine.Instantiate:
            // nothing to instantiate".
            if (auto* p = std::get_if<std::shared_ptr<Prefab>>(&original)) {
              if (!*p) throw std::runtime_error("nothing to instantiate");
              // p points at the shared_ptr inside the variant, so it takes two dereferences to
              // reach the Prefab.
              return SceneFile::Instantiate(e, **p, parent);
            }
            // The variant has only two alternatives and the prefab case has returned, so this get
            // cannot throw.
            Entity* src = std::get<Entity*>(original);
            if (!src) throw std::runtime_error("nothing to instantiate");
            return SceneFile::Instantiate(e, *src, parent);
          },
          {"original", "parent"})
      .Function("Find", [&e](const std::string& path) { return e.Find(path); }, {"path"})
      .Function("FindWithTag", [&e](const std::string& tag) { return e.FindWithTag(tag); }, {"tag"})
      .Function("LoadScene", [&e](const std::string& name) { e.scenes().LoadSceneAsync(name); }, {"name"});

  // --- input, time, random, screen, application -------------------------------------------------
  LuaClass<InputApi>(lua, "Input", "engine")
      .StaticMethod("GetPointerDown", [&e] { return e.input().GetPointerDown(); })
      .StaticMethod("GetPointerUp", [&e] { return e.input().GetPointerUp(); })
      .StaticMethod("GetPointer", [&e] { return e.input().GetPointer(); })
      .StaticMethod("GetKeyDown", [&e](const std::string& k) { return e.input().GetKeyDown(k); }, {"key"})
      .StaticMethod("GetKey", [&e](const std::string& k) { return e.input().GetKey(k); }, {"key"})
      .StaticMethod("IsPointerOverUI", [&e] { return e.events().IsPointerOverUI(); })
      .StaticProperty("pointerPosition", [&e] { return e.input().pointerPosition(); });

  // The getters read the engine's clock on each access, so a script sees the current frame's
  // values. Entries without a setter are read-only. timeScale is clamped from below: assigning -2
  // stores 0, and so does NaN, because std::max keeps its first argument when the comparison is
  // false. targetFrameRate is stored as given.
  LuaClass<TimeApi>(lua, "Time", "engine")
      .StaticProperty("deltaTime", [&e] { return e.time().deltaTime; })
      .StaticProperty("unscaledDeltaTime", [&e] { return e.time().unscaledDeltaTime; })
      .StaticProperty("fixedDeltaTime", [&e] { return e.time().fixedDeltaTime; })
      .StaticProperty("time", [&e] { return e.time().time; })
      .StaticProperty("unscaledTime", [&e] { return e.time().unscaledTime; })
      .StaticProperty("frameCount", [&e] { return e.time().frameCount; })
      .StaticProperty("timeScale", [&e] { return e.time().timeScale; }, [&e](double s) { e.time().timeScale = std::max(0.0, s); })
      .StaticProperty("targetFrameRate", [&e] { return e.time().targetFrameRate; }, [&e](int r) { e.time().targetFrameRate = r; });
  LuaStackGuard guard(lua.L(), "the Time alias");
  lua_getglobal(lua.L(), "engine");
  // Must follow the registration above, or the field would be nil and the global left unset. Both
  // names then refer to one class table, so Time.timeScale and engine.Time.timeScale are the same
  // property.
  lua_getfield(lua.L(), -1, "Time");
  lua_setglobal(lua.L(), "Time");
  // setglobal has already taken the class table, which leaves only the engine table to remove.
  lua_pop(lua.L(), 1);

  // Copied by value into the lambdas; capturing this local by reference would leave them dangling
  // once the function returns.
  Random* rng = &e.random();
  auto rangeInt = [rng](long long lo, long long hi) -> long long { return rng->Range(lo, hi); };
  auto rangeFloat = [rng](double lo, double hi) -> double { return rng->RangeFloat(lo, hi); };
  // All the functions here draw from the engine's one generator, so mixing them advances the same
  // sequence. Seed casts a signed number to uint64_t, so a negative seed wraps instead of failing:
  // -1 becomes 18446744073709551615.
  LuaClass<RandomApi>(lua, "Random", "engine")
      .StaticMethod(
          "Range",
          [rangeInt, rangeFloat](double lo, double hi) -> double {
            // Two whole bounds select the integer draw: Range(1, 6) goes to rangeInt, Range(1,
            // 6.5) to rangeFloat. The arguments arrive as doubles, so 1.0 counts as whole, and
            // Range(0, 1) gives no fractions; scripts that want them call RangeFloat(0, 1).
            if (std::floor(lo) == lo && std::floor(hi) == hi) return double(rangeInt((long long)lo, (long long)hi));
            return rangeFloat(lo, hi);
          },
          {"min", "max"})
      .StaticMethod("RangeInt", rangeInt, {"min", "max"})
      .StaticMethod("RangeFloat", rangeFloat, {"min", "max"})
      .StaticMethod("Seed", [rng](long long seed) { rng->SeedFromScript(uint64_t(seed)); }, {"seed"})
      .StaticProperty("value", [rng] { return rng->Value(); });

  // Read from the engine at each access and not cached here, so scripts should not assume that a
  // size they stored earlier still holds.
  LuaClass<ScreenApi>(lua, "Screen", "engine")
      .StaticProperty("width", [&e] { return e.screenWidth(); })
      .StaticProperty("height", [&e] { return e.screenHeight(); });

  LuaClass<ApplicationApi>(lua, "Application", "engine")
      .StaticProperty("persistentDataPath", [&e] { return e.persistentDataPath(); })
      .StaticProperty("dataPath", [&e] { return e.dataPath(); })
      .StaticMethod("Quit", [&e] { e.RequestQuit(); });

  // --- settings and log -------------------------------------------------------------------------
  LuaClass<SettingsApi>(lua, "Settings", "engine")
      .StaticMethod("GetInt", [&e](const std::string& k, std::optional<long long> d) { return e.settings().GetLong(k, d.value_or(0)); }, {"key", "default"})
      .StaticMethod("SetInt", [&e](const std::string& k, long long v) { e.settings().SetInt(k, v); }, {"key", "value"})
      .StaticMethod(
          "GetString", [&e](const std::string& k, std::optional<std::string> d) { return e.settings().GetString(k, d.value_or("")); },
          {"key", "default"})
      .StaticMethod("SetString", [&e](const std::string& k, const std::string& v) { e.settings().SetString(k, v); }, {"key", "value"})
      .StaticMethod("Has", [&e](const std::string& k) { return e.settings().Has(k); }, {"key"})
      .StaticMethod("Delete", [&e](const std::string& k) { e.settings().Delete(k); }, {"key"});
  // Registered raw, so the registrar checks neither the count nor the kind of the arguments; the
  // log functions get the Lua stack as the script left it. PushRaw still attaches the usual
  // upvalue, which is what makes StateOf work inside them.
  LuaClass<LogApi>(lua, "Log", "engine")
      .RawStatic("Info", lua_detail::LogInfo)
      .RawStatic("Warning", lua_detail::LogWarning)
      .RawStatic("Error", lua_detail::LogError);

  // --- animation --------------------------------------------------------------------------------
  LuaClass<Animator>(lua, "Animator", "engine")
      .Base<Component>()
      .Property<&Animator::currentState>("currentState")
      .Method<&Animator::Play>("Play", {"state"});
}

}  // namespace mg

#include "platform/lua/LuaEngineApi.h"

#include <chrono>
#include <cmath>
#include <map>
#include <stdexcept>

#include "platform/assets/Resources.h"
#include "platform/assets/SceneFile.h"
#include "platform/assets/Sprite.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/AudioSystem.h"
#include "platform/core/Animator.h"
#include "platform/core/Engine.h"
#include "platform/core/NamedValues.h"
#include "platform/lua/LuaClass.h"
#include "platform/physics/Collider2D.h"
#include "platform/physics/Physics2D.h"
#include "platform/prefs/SettingsStore.h"
#include "platform/ui/Button.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLabel.h"

namespace mg {

namespace {

// Tags for classes with static members only.
struct InputApi {};
struct TimeApi {};
struct RandomApi {};
struct ScreenApi {};
struct ApplicationApi {};
struct ResourcesApi {};
struct SettingsApi {};
struct LogApi {};
struct PhysicsApi {};
struct ProfilerApi {};

// Joins the arguments with tostring and `sep`, leaving the text on the stack.
const char* JoinArgs(lua_State* L, const char* sep, size_t* len) {
  int n = lua_gettop(L);
  lua_getglobal(L, "tostring");
  luaL_Buffer buf;
  luaL_buffinit(L, &buf);
  for (int i = 1; i <= n; ++i) {
    lua_pushvalue(L, n + 1);
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    if (!lua_isstring(L, -1)) luaL_error(L, "'tostring' must return a string");
    if (i > 1) luaL_addstring(&buf, sep);
    luaL_addvalue(&buf);
  }
  luaL_pushresult(&buf);
  return lua_tolstring(L, -1, len);
}

template <Severity S>
int LogArgs(lua_State* L) {
  size_t len = 0;
  const char* text = JoinArgs(L, " ", &len);
  lua_detail::StateOf(L).engine().log().Write(S, std::string_view(text, len));
  return 0;
}

const LuaTypeInfo& ComponentClass(LuaState& lua, const std::string& type) {
  const LuaTypeInfo* t = lua.FindClass(type);
  if (!t || !t->getComponent) throw std::runtime_error("no component class '" + type + "'");
  return *t;
}

Component* FindInChildren(Entity& e, Component* (*get)(Entity&), bool includeInactive) {
  if (includeInactive || e.activeInHierarchy())
    if (Component* c = get(e)) return c;
  for (Transform* child : e.transform().children())
    if (Component* c = FindInChildren(child->entity(), get, includeInactive)) return c;
  return nullptr;
}

BodyType ParseBodyType(const std::string& s) {
  BodyType t;
  if (!ParseNamed(s, kBodyTypeNames, t)) throw std::runtime_error("unknown body type '" + s + "' (" + NameList(kBodyTypeNames) + ")");
  return t;
}

struct ProfileData {
  struct Sample {
    int calls = 0;
    double total = 0;  // milliseconds
  };
  std::map<std::string, Sample> samples;
  std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> open;
};

}  // namespace

void RegisterBindingTools(LuaState& lua) {
  LuaNamespace(lua, "LuaLog").Raw("Log", LogArgs<Severity::Info>).Raw("Warning", LogArgs<Severity::Warning>).Raw("Error", LogArgs<Severity::Error>);

  auto prof = std::make_shared<ProfileData>();
  Log* log = &lua.engine().log();
  LuaClass<ProfilerApi>(lua, "LuaProfiler")
      .StaticMethod("BeginSample", [prof](const std::string& name) { prof->open.emplace_back(name, std::chrono::steady_clock::now()); }, {"name"})
      .StaticMethod("EndSample",
                    [prof] {
                      if (prof->open.empty()) throw std::runtime_error("no sample is open");
                      auto [name, start] = prof->open.back();
                      prof->open.pop_back();
                      auto& s = prof->samples[name];
                      ++s.calls;
                      s.total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                    })
      .StaticMethod("GetCount", [prof](const std::string& name) { return prof->samples.count(name) ? prof->samples[name].calls : 0; }, {"name"})
      .StaticMethod("GetTotal", [prof](const std::string& name) { return prof->samples.count(name) ? prof->samples[name].total : 0.0; }, {"name"})
      .StaticMethod("Report",
                    [prof, log] {
                      for (auto& [name, s] : prof->samples) {
                        char buf[64];
                        std::snprintf(buf, sizeof buf, "%.3f", s.total);
                        log->Info("LuaProfiler: " + name + " calls=" + std::to_string(s.calls) + " total=" + buf + " ms");
                      }
                    })
      .StaticMethod("Clear", [prof] {
        prof->samples.clear();
        prof->open.clear();
      });
}

void RegisterEngineTypes(LuaState& lua) {
  Engine& e = lua.engine();
  LuaState* L = &lua;

  // --- objects --------------------------------------------------------------------------------
  LuaClass<Entity>(lua, "Entity", "engine")
      .Property("name", &Entity::name, [](Entity& x, const std::string& n) { x.SetName(n); })
      .Property("tag", &Entity::tag, [](Entity& x, const std::string& t) { x.SetTag(t); })
      .Property("layer", &Entity::layer, &Entity::SetLayer)
      .Property("active", &Entity::activeSelf, &Entity::SetActive)
      .Property("activeSelf", &Entity::activeSelf)
      .Property("activeInHierarchy", &Entity::activeInHierarchy)
      .Property("transform", [](Entity& x) -> Transform& { return x.transform(); })
      .Method("SetActive", &Entity::SetActive, {"active"})
      .Method("GetComponent", [L](Entity& x, const std::string& type) { return ComponentClass(*L, type).getComponent(x); }, {"type"})
      .Method(
          "GetComponentInChildren",
          [L](Entity& x, const std::string& type, std::optional<bool> inactive) {
            return FindInChildren(x, ComponentClass(*L, type).getComponent, inactive.value_or(false));
          },
          {"type", "includeInactive"})
      .Method(
          "AddComponent",
          [L](Entity& x, const std::string& type) {
            const LuaTypeInfo& t = ComponentClass(*L, type);
            if (!t.addComponent) throw std::runtime_error(type + " cannot be added");
            return t.addComponent(x);
          },
          {"type"});

  LuaClass<Component>(lua, "Component", "engine")
      .Property("entity", [](Component& c) -> Entity& { return c.entity(); })
      .Property("transform", [](Component& c) -> Transform& { return c.transform(); })
      .Property("name", &Component::name)
      .Property("enabled", &Component::enabled, &Component::SetEnabled)
      .Property("isActiveAndEnabled", &Component::IsActiveAndEnabled)
      .Method("GetComponent", [L](Component& c, const std::string& type) { return ComponentClass(*L, type).getComponent(c.entity()); }, {"type"});

  LuaClass<Transform>(lua, "Transform", "engine")
      .Base<Component>()
      .Property("position", &Transform::position, &Transform::SetPosition)
      .Property("localPosition", &Transform::localPosition, &Transform::SetLocalPosition)
      .Property("eulerAngles", &Transform::eulerAngles, &Transform::SetEulerAngles)
      .Property("localEulerAngles", &Transform::localEulerAngles, &Transform::SetLocalEulerAngles)
      .Property("localScale", &Transform::localScale, &Transform::SetLocalScale)
      .Property("lossyScale", &Transform::lossyScale)
      .Property("parent", &Transform::parent, [](Transform& t, Transform* p) { t.SetParent(p, true); })
      .Property("childCount", &Transform::childCount)
      .Property("siblingIndex", &Transform::SiblingIndex, &Transform::SetSiblingIndex)
      .Property("path", &Transform::Path)
      .Method("SetParent", [](Transform& t, Transform* p, std::optional<bool> stays) { t.SetParent(p, stays.value_or(true)); },
              {"parent", "worldPositionStays"})
      .Method("Find", [](Transform& t, const std::string& path) { return t.Find(path); }, {"path"})
      .Method("GetChild", &Transform::GetChild, {"index"})
      .Method("IsChildOf", [](Transform& t, Transform& other) { return t.IsChildOf(&other); }, {"ancestor"});

  LuaNamespace(lua, "engine")
      .Function("CreateEntity", [&e](const std::string& name, Transform* parent) { return e.CreateEntity(name, parent); }, {"name", "parent"})
      .Function("Destroy", [&e](Object* o, std::optional<double> delay) { e.Destroy(o, delay.value_or(0)); }, {"object", "delay"})
      .Function(
          "Instantiate",
          [&e](std::variant<std::shared_ptr<Prefab>, Entity*> original, Transform* parent) -> Entity* {
            if (auto* p = std::get_if<std::shared_ptr<Prefab>>(&original)) {
              if (!*p) throw std::runtime_error("nothing to instantiate");
              return SceneFile::Instantiate(e, **p, parent);
            }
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

  LuaClass<TimeApi>(lua, "Time", "engine")
      .StaticProperty("deltaTime", [&e] { return e.time().deltaTime; })
      .StaticProperty("unscaledDeltaTime", [&e] { return e.time().unscaledDeltaTime; })
      .StaticProperty("fixedDeltaTime", [&e] { return e.time().fixedDeltaTime; })
      .StaticProperty("time", [&e] { return e.time().time; })
      .StaticProperty("unscaledTime", [&e] { return e.time().unscaledTime; })
      .StaticProperty("frameCount", [&e] { return e.time().frameCount; })
      .StaticProperty("timeScale", [&e] { return e.time().timeScale; }, [&e](double s) { e.time().timeScale = std::max(0.0, s); })
      .StaticProperty("targetFrameRate", [&e] { return e.time().targetFrameRate; }, [&e](int r) { e.time().targetFrameRate = r; });
  lua_getglobal(lua.L(), "engine");
  lua_getfield(lua.L(), -1, "Time");
  lua_setglobal(lua.L(), "Time");
  lua_pop(lua.L(), 1);

  Random* rng = &e.random();
  auto rangeInt = [rng](long long lo, long long hi) -> long long { return rng->Range(lo, hi); };
  auto rangeFloat = [rng](double lo, double hi) -> double { return rng->RangeFloat(lo, hi); };
  LuaClass<RandomApi>(lua, "Random", "engine")
      .StaticMethod(
          "Range",
          [rangeInt, rangeFloat](double lo, double hi) -> double {
            if (std::floor(lo) == lo && std::floor(hi) == hi) return double(rangeInt((long long)lo, (long long)hi));
            return rangeFloat(lo, hi);
          },
          {"min", "max"})
      .StaticMethod("RangeInt", rangeInt, {"min", "max"})
      .StaticMethod("RangeFloat", rangeFloat, {"min", "max"})
      .StaticMethod("Seed", [rng](long long seed) { rng->SeedFromScript(uint64_t(seed)); }, {"seed"})
      .StaticProperty("value", [rng] { return rng->Value(); });

  LuaClass<ScreenApi>(lua, "Screen", "engine")
      .StaticProperty("width", [&e] { return e.screenWidth(); })
      .StaticProperty("height", [&e] { return e.screenHeight(); });

  LuaClass<ApplicationApi>(lua, "Application", "engine")
      .StaticProperty("persistentDataPath", [&e] { return e.persistentDataPath(); })
      .StaticProperty("dataPath", [&e] { return e.dataPath(); })
      .StaticMethod("Quit", [&e] { e.RequestQuit(); });

  // --- assets -----------------------------------------------------------------------------------
  LuaClass<Sprite>(lua, "Sprite", "engine")
      .Property("name", &Sprite::name)
      .Property("size", &Sprite::size)
      .Property("width", [](Sprite& s) { return s.size().x; })
      .Property("height", [](Sprite& s) { return s.size().y; });
  LuaClass<Prefab>(lua, "Prefab", "engine").Property("name", [](Prefab& p) { return p.name; });
  LuaClass<AudioClip>(lua, "AudioClip", "engine").Property("name", [](AudioClip& c) { return c.name; }).Property("length", [](AudioClip& c) {
    return c.length;
  });
  // A path that finds nothing gives nil and a warning: a typo in a path is the usual cause.
  auto found = [&e](const char* fn, const std::string& path, auto value) {
    if (!value) e.log().Warning(std::string("engine.Resources.") + fn + ": nothing at '" + path + "'");
    return value;
  };
  LuaClass<ResourcesApi>(lua, "Resources", "engine")
      .StaticMethod("LoadSprite", [&e, found](const std::string& p) { return found("LoadSprite", p, e.resources().LoadSprite(p)); }, {"path"})
      .StaticMethod("LoadPrefab", [&e, found](const std::string& p) { return found("LoadPrefab", p, e.resources().LoadPrefab(p)); }, {"path"})
      .StaticMethod("LoadClip", [&e, found](const std::string& p) { return found("LoadClip", p, e.resources().LoadClip(p)); }, {"path"})
      .StaticMethod("LoadText", [&e, found](const std::string& p) { return found("LoadText", p, e.resources().LoadText(p)); }, {"path"});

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
  LuaClass<LogApi>(lua, "Log", "engine")
      .RawStatic("Info", LogArgs<Severity::Info>)
      .RawStatic("Warning", LogArgs<Severity::Warning>)
      .RawStatic("Error", LogArgs<Severity::Error>);

  // --- UI ---------------------------------------------------------------------------------------
  LuaClass<Graphic>(lua, "Graphic", "engine")
      .Base<Component>()
      .Property("color", &Graphic::color)
      .Property("size", &Graphic::size)
      .Property("raycastTarget", &Graphic::raycastTarget);
  LuaClass<Image>(lua, "Image", "engine").Base<Graphic>().Property("sprite", &Image::sprite).Method("SetNativeSize", &Image::SetNativeSize);
  LuaClass<TextLabel>(lua, "TextLabel", "engine")
      .Base<Graphic>()
      .Property("text", &TextLabel::text, &TextLabel::SetText)
      .Property("fontSize", &TextLabel::fontSize)
      .Property("bold", &TextLabel::bold)
      .Property(
          "align", [](TextLabel& t) { return std::string(NameOf(t.align, kTextAlignNames)); },
          [](TextLabel& t, const std::string& a) {
            if (!ParseNamed(a, kTextAlignNames, t.align)) throw std::runtime_error("unknown alignment '" + a + "' (" + NameList(kTextAlignNames) + ")");
          });
  LuaClass<Button>(lua, "Button", "engine")
      .Base<Component>()
      .Property("interactable", &Button::interactable)
      .Property("listenerCount", &Button::ListenerCount)
      .Method("AddListener", [](Button& b, std::function<void()> fn) { return b.AddListener(std::move(fn)); }, {"fn"})
      .Method("RemoveListener", &Button::RemoveListener, {"id"})
      .Method("RemoveAllListeners", &Button::RemoveAllListeners)
      .Method("Click", &Button::Click);

  // --- audio, animation -------------------------------------------------------------------------
  LuaClass<AudioSource>(lua, "AudioSource", "engine")
      .Base<Component>()
      .Property("clip", &AudioSource::clip)
      .Property("volume", [](AudioSource& a) { return a.volume; },
                [](AudioSource& a, float v) {
                  a.volume = v;
                  a.engine().audio().VolumeChanged(a);
                })
      .Property("loop", &AudioSource::loop)
      .Property("playOnEnable", &AudioSource::playOnEnable)
      .Property("isPlaying", &AudioSource::isPlaying)
      .Method("Play", &AudioSource::Play)
      .Method("Stop", &AudioSource::Stop);
  LuaClass<Animator>(lua, "Animator", "engine")
      .Base<Component>()
      .Property("currentState", &Animator::currentState)
      .Method("Play", &Animator::Play, {"state"});

  // --- physics ----------------------------------------------------------------------------------
  LuaClass<Collider2D>(lua, "Collider2D", "engine").Base<Component>().Property("isTrigger", &Collider2D::isTrigger).Property("offset", &Collider2D::offset);
  LuaClass<BoxCollider2D>(lua, "BoxCollider2D", "engine").Base<Collider2D>().Property("size", &BoxCollider2D::size);
  LuaClass<CircleCollider2D>(lua, "CircleCollider2D", "engine").Base<Collider2D>().Property("radius", &CircleCollider2D::radius);
  LuaClass<Rigidbody2D>(lua, "Rigidbody2D", "engine")
      .Base<Component>()
      .Property("bodyType", [](Rigidbody2D& r) { return std::string(NameOf(r.bodyType, kBodyTypeNames)); },
                [](Rigidbody2D& r, const std::string& t) { r.bodyType = ParseBodyType(t); })
      .Property("velocity", &Rigidbody2D::velocity, &Rigidbody2D::SetVelocity)
      .Property("angularVelocity", &Rigidbody2D::angularVelocity, &Rigidbody2D::SetAngularVelocity)
      .Property("gravityScale", &Rigidbody2D::gravityScale)
      .Property("mass", &Rigidbody2D::mass)
      .Property("fixedRotation", &Rigidbody2D::fixedRotation);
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

void RegisterEngineApi(LuaState& lua) {
  RegisterBindingTools(lua);
  RegisterEngineTypes(lua);
  RegisterTweenApi(lua);
}

}  // namespace mg

// The Lua face of the assets: sprites, prefabs and the resources they are loaded from.
#include "platform/lua/LuaEngineApi.h"

#include <initializer_list>
#include <string>

#include "platform/assets/Resources.h"
#include "platform/assets/SceneFile.h"
#include "platform/assets/Sprite.h"
#include "platform/audio/AudioClip.h"
#include "platform/core/Engine.h"
#include "platform/core/NameSuggest.h"
#include "platform/lua/LuaClass.h"

namespace mg {

namespace {

// Tags for classes with static members only.
struct ResourcesApi {};

}  // namespace

void RegisterAssetsApi(LuaState& lua) {
  Engine& e = lua.engine();

  LuaClass<Sprite>(lua, "Sprite", "engine")
      .Property<&Sprite::name>("name")
      .Property<&Sprite::size>("size")
      .Property("width", [](Sprite& s) { return s.size().x; })
      .Property("height", [](Sprite& s) { return s.size().y; });
  LuaClass<Prefab>(lua, "Prefab", "engine").Property("name", [](Prefab& p) { return p.name; });
  // A path that finds nothing gives nil and a warning: a typo in a path is the usual cause.
  // The hint names the game's nearest resource of the kind.
  auto found = [&e](const char* fn, const std::string& path, auto value, std::initializer_list<const char*> exts) {
    if (!value) {
      std::vector<std::string> known;
      for (const char* ext : exts)
        for (auto& p : e.resources().List(ext)) known.push_back(p);
      e.log().Warning(std::string("engine.Resources.") + fn + ": nothing at '" + path + "'" + DidYouMean(path, known));
    }
    return value;
  };
  LuaClass<ResourcesApi>(lua, "Resources", "engine")
      .StaticMethod(
          "LoadSprite", [&e, found](const std::string& p) { return found("LoadSprite", p, e.resources().LoadSprite(p), {".png", ".jpg"}); }, {"path"})
      .StaticMethod(
          "LoadPrefab", [&e, found](const std::string& p) { return found("LoadPrefab", p, e.resources().LoadPrefab(p), {".json"}); }, {"path"})
      .StaticMethod(
          "LoadClip", [&e, found](const std::string& p) { return found("LoadClip", p, e.resources().LoadClip(p), {".wav", ".ogg"}); }, {"path"})
      .StaticMethod(
          "LoadText", [&e, found](const std::string& p) { return found("LoadText", p, e.resources().LoadText(p), {".txt", ".json", ".lua", ".bytes"}); },
          {"path"});
}

}  // namespace mg

#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Entity.h"
#include "platform/core/Routine.h"
#include "platform/lua/LuaState.h"

namespace mg {

class AssetBundle;
class HostObject;
class LuaLoop;
class MiniGameController;

// The host's entry point: reads "config.txt", swaps the scene for one from a scene bundle and
// copies the game's script out of a Lua bundle into the Lua download directory.
class LoadController : public Component {
 public:
  // "config.txt" is refused past these before anything of it is used.
  static constexpr uintmax_t kMaxConfigBytes = uintmax_t(4) << 20;
  static constexpr size_t kMaxConfigLines = 10000;

  Ref<Entity> loadingObj;
  Ref<Entity> oldCamera;
  std::vector<std::string> configs;
  std::string fullPath, scenePath, luaPath, sceneName, luaName, luaName_lua, luaSavePath;
  std::vector<std::string> addSearchPath;
  std::string luaFileName;

  MiniGameController* CurGame();
  std::shared_ptr<HostObject> JavaObject();
  LuaState& luaState();

  void Init();
  void LoadConfigInfo(const std::string& filePath);
  Routine LoadABundle(std::string scenePath, std::string newSceneName, std::string luaPath, std::string luaName);
  void StartGame();
  void OpenCJson();
  template <class... Args>
  void CallLuaFunction(std::string_view functionName, Args&&... args) {
    luaState().Call(functionName, std::forward<Args>(args)...);
  }

 protected:
  void OnStart() override { Init(); }

 private:
  void LoadFail(const std::string& line);
  // StartGame, with a script error reported instead of raised (inside the load routine).
  void RunEntryFile();
  bool entryRan = false;
  Ref<MiniGameController> curGame;
  std::shared_ptr<HostObject> javaObject;
  std::unique_ptr<LuaState> lua;
  Ref<LuaLoop> luaLoop;
  std::shared_ptr<AssetBundle> gameBundle, luaBundle;
};

// Keeps its entity alive across scene loads and unloads.
class NotUnload : public Component {
 protected:
  void OnCreate() override;
};

}  // namespace mg

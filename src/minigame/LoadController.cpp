#include "minigame/LoadController.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "minigame/GameLuaState.h"
#include "minigame/MiniGameController.h"
#include "platform/assets/AssetBundle.h"
#include "platform/assets/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/NameSuggest.h"
#include "platform/host/HostBridge.h"
#include "platform/lua/LuaLoop.h"

namespace mg {

namespace fs = std::filesystem;

namespace {
std::string Format(std::string text, const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string key = std::string("{").append(std::to_string(i)).append("}");
    if (auto at = text.find(key); at != std::string::npos) text.replace(at, key.size(), args[i]);
  }
  return text;
}

std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == sep)
      out.emplace_back();
    else
      out.back().push_back(c);
  }
  return out;
}

// The script name becomes a file name inside the download directory: nothing that leaves it.
bool SafeFileName(const std::string& name) {
  return !name.empty() && name.find_first_of("/\\") == std::string::npos && name != "." && name != ".." &&
         name.find('\0') == std::string::npos && name.find("..") == std::string::npos;
}
// A bundle named by the configuration: relative to its folder, never out of it.
bool InsideFolder(const std::string& rel) {
  if (rel.empty() || rel.front() == '/' || rel.find('\\') != std::string::npos || rel.find('\0') != std::string::npos) return false;
  size_t start = 0;
  while (true) {
    size_t slash = rel.find('/', start);
    if (rel.compare(start, slash == std::string::npos ? std::string::npos : slash - start, "..") == 0) return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}
}  // namespace

void NotUnload::OnCreate() { engine().DontDestroyOnLoad(&entity()); }

MiniGameController* LoadController::CurGame() {
  if (!curGame) curGame = engine().FindComponent<MiniGameController>();
  return curGame.Get();
}

std::shared_ptr<HostObject> LoadController::JavaObject() {
  if (!javaObject) javaObject = engine().host().New("com.tamsk.lumenpane.velt.VeltLinkActivity");
  return javaObject;
}

LuaState& LoadController::luaState() {
  if (!lua) throw std::logic_error("LoadController: no Lua state before Init");
  return *lua;
}

void LoadController::Init() {
  if (luaFileName.empty()) luaFileName = "Pipsling";
  LuaLoop* loop = nullptr;
  lua = NewGameLuaState(entity(), addSearchPath, loop);
  luaLoop = loop;
  luaSavePath = lua->DownloadDir();
  // A host folder may hold the launcher alone: the entry file then arrives with the first load.
  if (!lua->FindScript(luaFileName)) {
    engine().log().Warning("LoadController: no Lua file '" + luaFileName + "' yet; it runs once a load has copied it" +
                           DidYouMean(luaFileName + ".lua", lua->ScriptNames()));
    return;
  }
  StartGame();
}

void LoadController::StartGame() {
  luaState().DoFile(luaFileName);
  entryRan = true;
}

void LoadController::RunEntryFile() {
  try {
    StartGame();
  } catch (const ScriptError& e) {
    engine().scriptErrors().Report(e.what());
  }
}

void LoadController::OpenCJson() { luaState().OpenCJson(); }

void LoadController::LoadFail(const std::string& line) {
  engine().log().Info(line);
  auto link = JavaObject();
  engine().host().Call(*link, "loadFail");
}

void LoadController::LoadConfigInfo(const std::string& filePath) {
  fullPath = filePath;
  std::string file = filePath + "config.txt";
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    engine().log().Error(" Velt File Not Found:" + file);
    return;
  }
  try {
    // The host writes this file, but its bytes come with the download: bounded before reading.
    uintmax_t size = fs::file_size(file, ec);
    if (ec) throw std::runtime_error("cannot read the size of " + file + ": " + ec.message());
    if (size > kMaxConfigBytes)
      throw std::runtime_error(file + " has " + std::to_string(size) + " bytes, more than the limit of " + std::to_string(kMaxConfigBytes));
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + file);
    // Each load reads its own file: lines of an earlier (maybe bad) file are not applied again.
    configs.clear();
    std::string line;
    size_t lines = 0;
    while (std::getline(in, line)) {
      if (++lines > kMaxConfigLines) throw std::runtime_error(file + " has more than " + std::to_string(kMaxConfigLines) + " lines");
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Editors may start UTF-8 text with a byte-order mark; it is not part of the first key.
      if (configs.empty() && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
      configs.push_back(line);
    }
    for (const std::string& l : configs) {
      auto f = Split(l, '#');
      const std::string& key = f[0];
      if (key != "1" && key != "2" && key != "3" && key != "4") continue;
      if (f.size() < 2) throw std::out_of_range("line '" + l + "' has no value after '#'");
      if ((key == "1" || key == "3") && !InsideFolder(f[1]))
        throw std::runtime_error("refused bundle name '" + f[1] + "' (key " + key + "): it must be a relative name inside " + fullPath);
      if (key == "1") scenePath = fullPath + f[1];
      if (key == "2") sceneName = f[1];
      if (key == "3") luaPath = fullPath + f[1];
      if (key == "4") luaName = f[1], luaName_lua = f[1] + ".lua";
    }
  } catch (const std::exception& e) {
    engine().log().Error(std::string("Velt Read file failed:") + e.what());
    throw;
  }
  engine().log().Info(Format("Velt allPath scenePath:{0},sceneName:{1},luaPath:{2},luaName:{3}", {scenePath, sceneName, luaPath, luaName}));
  StartRoutine(LoadABundle(scenePath, sceneName, luaPath, luaName));
}

Routine LoadController::LoadABundle(std::string scenePathArg, std::string newSceneName, std::string luaPathArg, std::string luaNameArg) {
  if (Entity* c = oldCamera.Get()) c->SetActive(true);
  if (Entity* l = loadingObj.Get()) l->SetActive(true);
  curGame.Reset();
  if (Scene* active = engine().scenes().active()) co_await WaitFor(engine().scenes().UnloadSceneAsync(active->name()));

  std::shared_ptr<AssetBundleRequest> sceneReq, luaReq;
  try {
    if (gameBundle) gameBundle->Unload(true), gameBundle.reset();
    if (luaBundle) luaBundle->Unload(true), luaBundle.reset();
    sceneReq = AssetBundle::LoadFromFileAsync(engine(), scenePathArg);
    luaReq = AssetBundle::LoadFromFileAsync(engine(), luaPathArg);
  } catch (const std::exception& e) {
    LoadFail(std::string("JavaObject.LoadFail2:") + e.what());
    throw;
  }
  co_await WaitFor(sceneReq->op);
  gameBundle = sceneReq->bundle();
  // Why a bundle was refused (a bomb, an unsafe entry, a damaged archive) goes next to the
  // host's loadFail line.
  std::string gameWhy = gameBundle ? "" : sceneReq->error();
  co_await WaitFor(luaReq->op);
  luaBundle = luaReq->bundle();
  std::string luaWhy = luaBundle ? "" : luaReq->error();

  std::shared_ptr<AsyncOp> sceneLoad;
  try {
    std::string scriptName = luaNameArg + ".lua";
    bool safe = SafeFileName(scriptName);
    if (!safe) LoadFail("JavaObject.loadFail5:refused Lua script name '" + luaNameArg + "': it must be a plain file name");
    std::string copy = luaSavePath + scriptName;
    if (safe && fs::exists(copy)) fs::remove(copy);
    sceneLoad = engine().scenes().LoadSceneAsync(newSceneName);
    if (luaBundle) {
      if (auto text = luaBundle->LoadTextAsset(luaNameArg); text && safe) {
        fs::create_directories(luaSavePath);
        WriteFileAtomic(copy, *text);
      }
    } else {
      engine().log().Warning("Lua bundle not loaded: " + luaWhy);
      LoadFail("JavaObject.loadFail4:luaBundle==null");
    }
  } catch (const std::exception& e) {
    LoadFail(std::string("JavaObject.loadFail5:") + e.what());
    throw;
  }
  co_await WaitFor(sceneLoad);
  if (!sceneLoad->error.empty() && gameBundle) {
    // The bundle lacks the scene: the old scene is gone and no new one came, so the host must
    // hear of it. (Without the bundle, the report below covers it.)
    if (luaBundle) luaBundle->Unload(true), luaBundle.reset();
    if (gameBundle) gameBundle->Unload(true), gameBundle.reset();
    LoadFail("JavaObject.loadFail5:" + sceneLoad->error);
    co_return;
  }
  // The loader's own state runs the game's entry file once a load has brought it.
  if (!entryRan) RunEntryFile();

  if (luaBundle) luaBundle->Unload(true), luaBundle.reset();
  if (gameBundle)
    gameBundle->Unload(false), gameBundle.reset();
  else {
    engine().log().Warning("scene bundle not loaded: " + gameWhy);
    LoadFail("JavaObject.loadFail4:gameBundle==null");
  }
  if (Entity* l = loadingObj.Get()) l->SetActive(false);
  if (Entity* c = oldCamera.Get()) c->SetActive(false);
}

}  // namespace mg

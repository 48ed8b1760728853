#include "minigame/MiniGameController.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "economy/AudioSys.h"
#include "economy/ShopManager.h"
#include "economy/UIManager.h"
#include "minigame/GameLuaState.h"
#include "platform/core/Engine.h"
#include "platform/host/HostBridge.h"
#include "platform/lua/LuaLoop.h"
#include "platform/prefs/SettingsStore.h"
#include "sdk/NewAdsManager.h"
#include "timer/TimerSvc.h"

namespace mg {

Ref<MiniGameController> MiniGameController::Instance;
Ref<AudioSys> MiniGameController::audioManager;
bool MiniGameController::ShowWin = false;

void MiniGameController::SetCoins(int value) {
  coins = value;
  engine().settings().SetInt("coins", value);
}

LuaState& MiniGameController::luaState() {
  if (!lua) throw std::logic_error("MiniGameController: no Lua state before Init");
  return *lua;
}

namespace {
// Whole-number sums at the limits of int saturate instead of wrapping.
int SaturatedAdd(long long a, long long b) {
  return int(std::clamp(a + b, (long long)std::numeric_limits<int>::min(), (long long)std::numeric_limits<int>::max()));
}
int ToInt(long long v) { return SaturatedAdd(v, 0); }
}  // namespace

void MiniGameController::Init() {
  if (!Instance) Instance = this;
  // A window left open by the previous scene's game must not block this one's taps.
  ShowWin = false;
  engine().time().targetFrameRate = 60;
  coins = ToInt(engine().settings().GetInt("coins", 0));
  uiManager = entity().GetComponent<UIManager>();
  if (UIManager* ui = uiManager.Get()) ui->Init();
  audioManager = entity().GetComponent<AudioSys>();
  if (AudioSys* a = audioManager.Get()) a->Init();
  if (luaFileName.empty()) luaFileName = "Pipsling";
  LuaLoop* loop = nullptr;
  lua = NewGameLuaState(entity(), addSearchPath, loop);
  luaLoop = loop;
  StartGame();
}

void MiniGameController::StartGame() {
  luaState().DoFile(luaFileName);
  // Every call of the module goes to this table: without it each tap would only warn.
  if (!luaState().IsGlobalTable("Pipsling"))
    engine().scriptErrors().Report("Lua: " + luaFileName + ".lua defines no global table Pipsling (define a global table Pipsling: " +
                                   "the module calls Pipsling.SetDartSprite, Pipsling.StartGame, Pipsling.DartShoot and Pipsling.GameOver)");
  // Only an owned skin goes to the game (0 to 5), so the number stays small.
  SetDartSprite(ShopManager::StoredSelection(engine()) + 1);
}

void MiniGameController::SetDartSprite(int index) { CallLuaFunction("Pipsling.SetDartSprite", index); }

void MiniGameController::StopLuaGame() {
  // The stopped game's timers never run again; what GameOver schedules belongs to the menu.
  if (TimerSvc* timers = entity().GetComponent<TimerSvc>()) timers->CancelScriptTasks();
  CallLuaFunction("Pipsling.GameOver");
}

void MiniGameController::RefreshCoins(int coinsNumber) {
  SetCoins(SaturatedAdd(coins, coinsNumber));
  if (UIManager* ui = uiManager.Get()) ui->RefreshCoins();
}

void MiniGameController::PlayAudio(const std::string& ClipName) {
  if (AudioSys* a = audioManager.Get()) a->PlayAudio(ClipName);
}

void MiniGameController::ChangeBgAudioStatus() {
  if (AudioSys* a = audioManager.Get()) a->ChangeBgAudioStatus();
}

void MiniGameController::ChangeOtherAudioStatus() {
  if (AudioSys* a = audioManager.Get()) a->ChangeOtherAudioStatus();
}

void MiniGameController::SetLevelStatistics(int level) {
  int reward = int(engine().random().Range(4, 12));
  if (UIManager* ui = uiManager.Get()) ui->ShowWin(reward);
  engine().log().Info("Debug.log:Lua Call levelStatistics");
  ++levelsWon_;
  // A copy: a listener may add or remove listeners.
  for (auto listeners = levelWon_; auto& [id, listener] : listeners) listener(level);
  NewAdsManager* ads = NewAdsManager::Instance.Get();
  if (!ads) throw std::runtime_error("SetLevelStatistics: no NewAdsManager in the loaded scenes");
  auto sdk = ads->QuorvaneSdk();
  engine().host().Call(*sdk, NewAdsManager::updateLevel, {HostValue(level)});
}

int MiniGameController::AddLevelWonListener(LevelWonListener listener) {
  levelWon_.emplace_back(nextListener_, std::move(listener));
  return nextListener_++;
}

void MiniGameController::RemoveLevelWonListener(int id) {
  std::erase_if(levelWon_, [id](const auto& entry) { return entry.first == id; });
}

void MiniGameController::OnUpdate() {
  if (engine().input().GetKeyDown("a")) PlayAudio("Click");
}

}  // namespace mg

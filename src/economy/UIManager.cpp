/*
 * Connects the menu's scene objects to its actions. Init looks the panels and buttons up by path,
 * attaches the click listeners and starts the first coin count; after that, clicks drive the open,
 * close, play and return methods, which mostly swap panel visibility. Coins, audio switches and
 * the Lua game belong to MiniGameController, and its calls are skipped when there is no instance.
 * Missing scene parts are tolerated too, except the win window, whose absence makes ShowWin throw.
 */
#include "economy/UIManager.h"

#include <charconv>

#include "economy/AudioSys.h"
#include "economy/MenuObjects.h"
#include "match/WinWnd.h"
#include "minigame/MiniGameController.h"
#include "platform/core/Engine.h"
#include "platform/tween/TweenManager.h"

namespace mg {

Ref<UIManager> UIManager::Instance;

namespace {
// Gives an empty Ref both when the path is missing and when the object there lacks the component,
// so callers need a single check.
template <class T>
Ref<T> FindOn(Transform& root, const char* path) {
  Transform* t = root.Find(path);
  return t ? Ref<T>(t->entity().GetComponent<T>()) : Ref<T>();
}
Ref<Entity> FindEntity(Transform& root, const char* path) {
  Transform* t = root.Find(path);
  return t ? Ref<Entity>(&t->entity()) : Ref<Entity>();
}
}  // namespace

using menu::Show;

// Adds listeners without removing earlier ones, so it is meant to run once per menu. CoinsText and
// the audio images are not looked up here.
void UIManager::Init() {
  if (!Instance) Instance = this;
  Transform& root = transform();
  ShopPanel = FindEntity(root, "Shop");
  PlayPanel = FindEntity(root, "Play");
  MainPanel = FindEntity(root, "Main");
  DrawPanel = FindEntity(root, "LuckyDraw");
  PlayBtn = FindOn<Button>(root, "Main/PlayBtn");
  ShopBtn = FindOn<Button>(root, "Main/ShopBtn");
  DrawBtn = FindOn<Button>(root, "Main/DrawBtn");
  ReturnBtn = FindOn<Button>(root, "Play/ReturnBtn");
  BgAudioBtn = FindOn<Button>(root, "Main/BgAudioBtn");
  OtherAudioBtn = FindOn<Button>(root, "Main/OtherAudioBtn");
  Ref<UIManager> self(this);
  // The listener holds a Ref instead of a bare this, so a click after the manager is gone does
  // nothing.
  auto wire = [self](const Ref<Button>& b, void (UIManager::*fn)()) {
    if (Button* btn = b.Get()) btn->AddListener([self, fn] {
        if (UIManager* ui = self.Get()) (ui->*fn)();
      });
  };
  wire(PlayBtn, &UIManager::StartPlay);
  wire(ShopBtn, &UIManager::OpenShop);
  wire(DrawBtn, &UIManager::OpenDraw);
  wire(ReturnBtn, &UIManager::ReturnToMain);
  winWnd = FindOn<WinWnd>(root, "WinWnd");
  if (Button* b = BgAudioBtn.Get()) b->AddListener([] {
      if (MiniGameController* c = MiniGameController::Instance.Get()) c->ChangeBgAudioStatus();
    });
  if (Button* b = OtherAudioBtn.Get()) b->AddListener([] {
      if (MiniGameController* c = MiniGameController::Instance.Get()) c->ChangeOtherAudioStatus();
    });
  RefreshCoins();
}

void UIManager::OpenShop() {
  Show(MainPanel, false);
  Show(ShopPanel, true);
  // The first child is the sliding sheet. Its starting height is not set here: it is wherever the
  // scene or the last CloseShop left it.
  if (Entity* shop = ShopPanel.Get())
    if (Transform* sheet = shop->transform().GetChild(0)) engine().tweens().MoveLocalY(*sheet, 0, 0.6f);
}

void UIManager::CloseShop() {
  Entity* shop = ShopPanel.Get();
  Transform* sheet = shop ? shop->transform().GetChild(0) : nullptr;
  if (sheet) {
    Ref<UIManager> self(this);
    // The panels swap when the slide ends, since hiding the shop at once would hide the 0.6 s
    // movement as well.
    engine().tweens().MoveLocalY(*sheet, 2500, 0.6f).OnComplete([self] {
      if (UIManager* ui = self.Get()) {
        Show(ui->ShopPanel, false);
        Show(ui->MainPanel, true);
      }
    });
  } else {
    // With no sheet to slide there is no completion to wait for, so the panels swap immediately.
    Show(ShopPanel, false);
    Show(MainPanel, true);
  }
  AudioSys::PlayClick();
}

void UIManager::OpenDraw() { Show(MainPanel, false); }
void UIManager::CloseDraw() { Show(MainPanel, true); }

void UIManager::StartPlay() {
  Show(MainPanel, false);
  if (MiniGameController* c = MiniGameController::Instance.Get()) c->CallLuaFunction("Pipsling.StartGame");
  AudioSys::PlayClick();
}

void UIManager::ReturnToMain() {
  if (MiniGameController* c = MiniGameController::Instance.Get()) c->StopLuaGame();
  Show(PlayPanel, false);
  Show(MainPanel, true);
  AudioSys::PlayClick();
}

void UIManager::RefreshCoins() {
  TextLabel* label = CoinsText.Get();
  MiniGameController* c = MiniGameController::Instance.Get();
  if (!label || !c) return;
  // The count starts from the number on screen, so a refresh during a count continues from it.
  const std::string& text = label->text();
  int start = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), start);
  // Text such as "12k" parses as 12 but stops early, so start is put back to 0. With "120" on
  // screen and 150 coins, the label counts from 120 to 150 in one second.
  if (ec != std::errc() || p != text.data() + text.size()) start = 0;
  engine().tweens().Counter(*label, start, c->Coins(), 1.f);
}

void UIManager::SetBgAudioSprie(bool isON) {
  if (Image* img = BgAudioImage.Get()) img->sprite = isON ? BgAudioON : BgAudioOFF;
}

void UIManager::SetOtherAudioSprie(bool isON) {
  if (Image* img = OtherAudioImage.Get()) img->sprite = isON ? OtherAudioON : OtherAudioOFF;
  // The click confirms that sound is back on; switching it off stays silent.
  if (isON) AudioSys::PlayClick();
}

// Relies on the window found by Init, so a call before Init throws as well.
void UIManager::ShowWin(int reward) {
  WinWnd* w = winWnd.Get();
  if (!w) throw std::runtime_error("UIManager.ShowWin: the scene has no \"WinWnd\" with a WinWnd component");
  w->Show(reward);
}

}  // namespace mg

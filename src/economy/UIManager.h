/*
 * Declares the menu component, whose references are weakly coupled to the scene: Init fills the
 * buttons, panels and win window, and the methods test them before use.
 */
#pragma once
#include <memory>

#include "platform/core/Component.h"
#include "platform/core/Entity.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLabel.h"

namespace mg {

struct Sprite;
class WinWnd;

// The main menu: panels, buttons, the coin label and the level-win window.
class UIManager : public Component {
 public:
  static Ref<UIManager> Instance;

  // Not filled by Init; while it is empty, RefreshCoins does nothing.
  Ref<TextLabel> CoinsText;
  Ref<Image> BgAudioImage, OtherAudioImage;
  // Swapped into the two audio images by the SetBgAudioSprie and SetOtherAudioSprie methods.
  std::shared_ptr<Sprite> BgAudioON, BgAudioOFF, OtherAudioON, OtherAudioOFF;
  Ref<Button> ShopBtn, DrawBtn, PlayBtn, ReturnBtn, BgAudioBtn, OtherAudioBtn;
  Ref<Entity> ShopPanel, DrawPanel, PlayPanel, MainPanel;
  Ref<WinWnd> winWnd;

  void Init();
  void OpenShop();
  void CloseShop();
  void OpenDraw();
  void CloseDraw();
  void StartPlay();
  void ReturnToMain();
  void RefreshCoins();
  void SetBgAudioSprie(bool isON);
  void SetOtherAudioSprie(bool isON);
  void ShowWin(int reward);
};

}  // namespace mg

/*
 * Binds the names used in scene files to the C++ component types of the economy module. Each
 * Register call names one type, and the chained Field and Method calls attach member pointers to
 * the names a scene may set or invoke. The string keys are therefore part of the scene format:
 * renaming a C++ member is harmless as long as its string stays, while changing a string breaks
 * the scenes that use it.
 */
#include "economy/EconomyRegistration.h"

#include "economy/AudioSys.h"
#include "economy/CoinsManager.h"
#include "economy/LuckyDraw.h"
#include "economy/ShopManager.h"
#include "economy/TipsManager.h"
#include "economy/UIManager.h"
#include "platform/core/ComponentRegistry.h"

namespace mg {

void RegisterEconomyComponents(ComponentRegistry& r) {
  // The four open and close operations can be invoked by name from a scene. CloseShop and
  // CloseDraw are also called directly, by ShopManager and LuckyDraw.
  r.Register<UIManager>("UIManager")
      .Field("CoinsText", &UIManager::CoinsText)
      .Field("BgAudioImage", &UIManager::BgAudioImage)
      .Field("OtherAudioImage", &UIManager::OtherAudioImage)
      .Field("BgAudioON", &UIManager::BgAudioON)
      .Field("BgAudioOFF", &UIManager::BgAudioOFF)
      .Field("OtherAudioON", &UIManager::OtherAudioON)
      .Field("OtherAudioOFF", &UIManager::OtherAudioOFF)
      .Method("OpenShop", &UIManager::OpenShop)
      .Method("CloseShop", &UIManager::CloseShop)
      .Method("OpenDraw", &UIManager::OpenDraw)
      .Method("CloseDraw", &UIManager::CloseDraw);
  // This type and CoinsManager below expose no members, so a scene can name them but has nothing
  // to set on them here.
  r.Register<AudioSys>("AudioSys");
  r.Register<CoinsManager>("CoinsManager");
  r.Register<TipsManager>("TipsManager")
      .Field("TipsPanel", &TipsManager::TipsPanel)
      .Field("TipsTxt", &TipsManager::TipsTxt)
      .Field("CoinsTxt", &TipsManager::CoinsTxt)
      .Field("maxCount", &TipsManager::maxCount)
      .Field("range", &TipsManager::range)
      .Field("timeToBoom", &TipsManager::timeToBoom)
      .Field("timeToStop", &TipsManager::timeToStop)
      .Field("timeToCollect", &TipsManager::timeToCollect)
      .Field("diaTargetTrans", &TipsManager::diaTargetTrans)
      .Field("coinTargetTrans", &TipsManager::coinTargetTrans)
      .Field("diaTemplate", &TipsManager::diaTemplate)
      .Field("coinTemplate", &TipsManager::coinTemplate)
      .Field("SizeNum", &TipsManager::SizeNum);
  // DartPrice, DartItemTransList and DartLockDic are public but not listed, because
  // ShopManager::OnCreate fills them from the price table, the panel's children and the stored
  // record.
  r.Register<ShopManager>("ShopManager")
      .Field("priceText", &ShopManager::priceText)
      .Field("DartShow", &ShopManager::DartShow)
      .Field("selectSprite", &ShopManager::selectSprite)
      .Field("unSelectSprite", &ShopManager::unSelectSprite)
      .Field("CloseBtn", &ShopManager::CloseBtn)
      .Field("BuyDartBtn", &ShopManager::BuyDartBtn)
      .Field("FreeCoinsBtn", &ShopManager::FreeCoinsBtn)
      .Field("ChildBtn_OK", &ShopManager::ChildBtn_OK)
      .Field("ChildBtn_FreeCoins", &ShopManager::ChildBtn_FreeCoins)
      .Field("DartContentPanel", &ShopManager::DartContentPanel)
      .Field("NotEnoughCoinsPanel", &ShopManager::NotEnoughCoinsPanel)
      .Method("OnSelect", &ShopManager::OnSelect)
      .Method("BuyDart", &ShopManager::BuyDart)
      .Method("RefreshShopPanel", &ShopManager::RefreshShopPanel);
  // OnCreate adds these three methods as listeners to LuckyButton, GoButton and CloseButton
  // itself; the names here are for scene files. The later steps of a spin, such as StartTurn, are
  // left out and are reached only from C++.
  r.Register<LuckyDraw>("LuckyDraw")
      .Field("LuckyDrawPanel", &LuckyDraw::LuckyDrawPanel)
      .Field("LuckyDrawMove", &LuckyDraw::LuckyDrawMove)
      .Field("TurnTable", &LuckyDraw::TurnTable)
      .Field("LuckyBtnIcon", &LuckyDraw::LuckyBtnIcon)
      .Field("RewardPanel", &LuckyDraw::RewardPanel)
      .Field("RewardTxt", &LuckyDraw::RewardTxt)
      .Field("MoneyPanel", &LuckyDraw::MoneyPanel)
      .Field("RedDot", &LuckyDraw::RedDot)
      .Field("GoBtnMask", &LuckyDraw::GoBtnMask)
      .Field("GoTxt", &LuckyDraw::GoTxt)
      .Field("GoButton", &LuckyDraw::GoButton)
      .Field("CloseButton", &LuckyDraw::CloseButton)
      .Field("LuckyButton", &LuckyDraw::LuckyButton)
      .Method("ClickOpen", &LuckyDraw::ClickOpen)
      .Method("ClickGo", &LuckyDraw::ClickGo)
      .Method("ClickClose", &LuckyDraw::ClickClose);
}

}  // namespace mg

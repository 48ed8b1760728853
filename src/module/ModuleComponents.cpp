#include "module/ModuleComponents.h"

#include "economy/AudioSys.h"
#include "economy/CoinsManager.h"
#include "economy/LuckyDraw.h"
#include "economy/ShopManager.h"
#include "economy/TipsManager.h"
#include "economy/UIManager.h"
#include "effects/CircleBase.h"
#include "effects/DOShake.h"
#include "effects/KnifeBase.h"
#include "effects/KnifeMain.h"
#include "effects/MotionEffectScript.h"
#include "match/GameOverWnd.h"
#include "match/MatchSys.h"
#include "match/MatchWnd.h"
#include "match/PEListener.h"
#include "match/WinWnd.h"
#include "minigame/GameRoot.h"
#include "net/NetSvc.h"
#include "minigame/CollisionCheck.h"
#include "minigame/DestroySelf.h"
#include "minigame/LoadController.h"
#include "minigame/LuaTools.h"
#include "minigame/MiniGameController.h"
#include "minigame/TriggerCheck.h"
#include "minigame/PlayUpdate.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"
#include "platform/render/Shaders.h"
#include "sdk/AndroidHelper.h"
#include "sdk/NewAdsManager.h"
#include "sdk/StatisticsIcon.h"
#include "timer/TimerSvc.h"

namespace mg {

void RegisterModuleComponents(Engine& engine) {
  ComponentRegistry& r = engine.registry();
  r.Register<MiniGameController>("MiniGameController").Field("luaFileName", &MiniGameController::luaFileName);
  r.Register<PlayUpdate>("PlayUpdate");
  r.Register<LoadController>("LoadController")
      .Field("loadingObj", &LoadController::loadingObj)
      .Field("oldCamera", &LoadController::oldCamera)
      .Field("luaFileName", &LoadController::luaFileName)
      .Method("LoadConfigInfo", &LoadController::LoadConfigInfo);
  r.Register<NotUnload>("NotUnload");
  r.Register<LuaTools>("LuaTools");
  r.Register<CollisionCheck>("CollisionCheck").Field("targetTag", &CollisionCheck::targetTag);
  r.Register<TriggerCheck>("TriggerCheck").Field("targetTag", &TriggerCheck::targetTag);
  r.Register<DestroySelf>("DestroySelf").Field("destroyTime", &DestroySelf::destroyTime);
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
  r.Register<WinWnd>("WinWnd")
      .Field("MoveTrans", &WinWnd::MoveTrans)
      .Field("RewardTxt", &WinWnd::RewardTxt)
      .Field("OkBtn", &WinWnd::OkBtn)
      .Method("Hide", &WinWnd::Hide);
  r.Register<GameRoot>("GameRoot");
  r.Register<NetSvc>("NetSvc");
  r.Register<MatchSys>("MatchSys").Method("MatchStart", &MatchSys::MatchStart);
  r.Register<PEListener>("PEListener");
  r.Register<MatchWnd>("MatchWnd")
      .Field("manSprite", &MatchWnd::manSprite)
      .Field("womanSprite", &MatchWnd::womanSprite)
      .Field("selfHead", &MatchWnd::selfHead)
      .Field("opponentHead", &MatchWnd::opponentHead)
      .Field("selfNameTxt", &MatchWnd::selfNameTxt)
      .Field("opponentNameTxt", &MatchWnd::opponentNameTxt)
      .Field("waitTimeTxt", &MatchWnd::waitTimeTxt)
      .Field("waitingAni", &MatchWnd::waitingAni)
      .Field("matchSuccessObj", &MatchWnd::matchSuccessObj)
      .Field("player1", &MatchWnd::player1)
      .Field("player2", &MatchWnd::player2)
      .Field("testHeadURL", &MatchWnd::testHeadURL)
      .Method("StartMatch", &MatchWnd::StartMatch);
  r.Register<GameOverWnd>("GameOverWnd")
      .Field("winerIcon", &GameOverWnd::winerIcon)
      .Field("score1", &GameOverWnd::score1)
      .Field("score2", &GameOverWnd::score2)
      .Field("reward1Text", &GameOverWnd::reward1Text)
      .Field("reward2Text", &GameOverWnd::reward2Text)
      .Field("p1Panel", &GameOverWnd::p1Panel)
      .Field("p2Panel", &GameOverWnd::p2Panel)
      .Field("winerMaterial", &GameOverWnd::winerMaterial)
      .Field("loserMaterial", &GameOverWnd::loserMaterial)
      .Field("winSprite", &GameOverWnd::winSprite)
      .Field("loseSprite", &GameOverWnd::loseSprite)
      .Field("tieSprite", &GameOverWnd::tieSprite);
  r.Register<NewAdsManager>("NewAdsManager")
      .Field("admobInSert", &NewAdsManager::admobInSert)
      .Field("admobBanner", &NewAdsManager::admobBanner)
      .Field("admobReward", &NewAdsManager::admobReward)
      .Field("facebookAppid", &NewAdsManager::facebookAppid)
      .Field("facebookInsert", &NewAdsManager::facebookInsert)
      .Field("facebookBanner", &NewAdsManager::facebookBanner)
      .Field("facebookReward", &NewAdsManager::facebookReward)
      .Field("ironsrcAppkey", &NewAdsManager::ironsrcAppkey)
      .Field("uMengId", &NewAdsManager::uMengId)
      .Field("quorvaneApiKey", &NewAdsManager::quorvaneApiKey)
      .Method("ShowBanner", &NewAdsManager::ShowBanner)
      .Method("hideBanner", &NewAdsManager::hideBanner);
  r.Register<AndroidHelper>("AndroidHelper");
  r.Register<StatisticsIcon>("StatisticsIcon");
  r.Register<TimerSvc>("TimerSvc");
  r.Register<DOShake>("DOShake")
      .Field("shakeValue", &DOShake::shakeValue)
      .Field("duration", &DOShake::duration)
      .Field("vibrato", &DOShake::vibrato)
      .Field("randomness", &DOShake::randomness)
      .Field("snapping", &DOShake::snapping)
      .Field("fadeOut", &DOShake::fadeOut)
      .Field("rotateValue", &DOShake::rotateValue);
  r.Register<MotionEffectScript>("MotionEffectScript")
      .Custom(
          "targetShader",
          [](MotionEffectScript& m, const Json& v, BuildContext& ctx) {
            if (v.is_null()) return m.targetShader.reset();
            if (!v.is_string() || v.get<std::string>().empty()) throw FieldError("expected a shader name or null");
            m.targetShader = ctx.engine.shaders().Find(v.get<std::string>());
          },
          [](const MotionEffectScript& m, SaveContext&) { return m.targetShader ? Json(m.targetShader->name()) : Json(nullptr); })
      .Field("motionColor", &MotionEffectScript::motionColor)
      .Field("tweenSpeed", &MotionEffectScript::tweenSpeed)
      .Field("maxMotion", &MotionEffectScript::maxMotion);
  r.Register<CircleBase>("CircleBase");
  r.Register<KnifeBase>("KnifeBase");
  r.Register<KnifeMain>("KnifeMain");
}

}  // namespace mg

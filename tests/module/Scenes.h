/*
 * Supplies module tests with text only: a JSON scene to build and a Lua script that stands in for
 * the game. The script appends one line per call to Pipsling.calls, in call order, so a test can
 * check both what was called and when. Arguments pass through tostring, which records a nil as
 * "nil" where plain concatenation would raise an error. Running the script again replaces the
 * Pipsling table and so starts with an empty list.
 */
#pragma once
#include <string>

namespace mg::test {

// The mini-game scene layout the menu expects, small enough to read.
inline std::string MiniGameScene(const std::string& controllerFields = "") {
  // controllerFields is pasted straight after the controller's type value, so a non-empty argument
  // must begin with its own comma, as in , "field": 1. Component fields name their targets by full
  // path from a top-level object, so renaming or moving an object means changing each path that
  // runs through it. ShopWheelScene finds the Shop, LuckyDraw and DrawBtn objects and the end of
  // the MiniGame component list by exact text, so even a changed space there makes it throw. The
  // scene text must not contain a closing parenthesis followed by a double quote, which would end
  // the raw string.
  return R"({"objects": [
 {"name": "MiniGame", "components": [
   {"type": "TimerSvc"},
   {"type": "MiniGameController")" + controllerFields + R"(},
   {"type": "UIManager", "CoinsText": "MiniGame/CoinsText", "BgAudioImage": "MiniGame/Main/BgAudioBtn",
    "OtherAudioImage": "MiniGame/Main/OtherAudioBtn"},
   {"type": "AudioSys"}, {"type": "PlayUpdate"}],
  "children": [
   {"name": "CoinsText", "position": [-300, 860], "components": [{"type": "TextLabel", "text": "0"}]},
   {"name": "Main", "children": [
     {"name": "PlayBtn", "position": [0, -300], "components": [{"type": "Image", "size": [300, 120]}, {"type": "Button"}]},
     {"name": "ShopBtn", "position": [-300, -500], "components": [{"type": "Image", "size": [200, 120]}, {"type": "Button"}]},
     {"name": "DrawBtn", "position": [300, -500], "components": [{"type": "Image", "size": [200, 120]}, {"type": "Button"}]},
     {"name": "BgAudioBtn", "position": [300, 860], "components": [{"type": "Image", "size": [100, 100]}, {"type": "Button"}]},
     {"name": "OtherAudioBtn", "position": [440, 860], "components": [{"type": "Image", "size": [100, 100]}, {"type": "Button"}]}]},
   {"name": "Play", "active": false, "children": [
     {"name": "ReturnBtn", "position": [440, 860], "components": [{"type": "Image", "size": [100, 100]}, {"type": "Button"}]}]},
   {"name": "Shop", "active": false, "children": [{"name": "Sheet", "position": [0, 2500]}]},
   {"name": "LuckyDraw", "active": false},
   {"name": "WinWnd", "active": false,
    "components": [{"type": "WinWnd", "MoveTrans": "MiniGame/WinWnd/Panel", "RewardTxt": "MiniGame/WinWnd/Panel/RewardTxt",
                    "OkBtn": "MiniGame/WinWnd/Panel/OkBtn"}],
    "children": [{"name": "Panel", "position": [-1080, 0], "children": [
      {"name": "RewardTxt", "components": [{"type": "TextLabel", "text": "0"}]},
      {"name": "OkBtn", "active": false, "position": [0, -300],
       "components": [{"type": "Image", "size": [300, 120]}, {"type": "Button", "onClick": [{"target": "MiniGame/WinWnd", "method": "Hide"}]}]}]}]},
   {"name": "BgAudioSource", "components": [{"type": "AudioSource", "clip": "Music/Bg", "loop": true}]},
   {"name": "OtherAudioSource", "components": [{"type": "AudioSource"}]}]},
 {"name": "Tips", "components": [{"type": "TipsManager", "TipsPanel": "Tips/HintPanel", "TipsTxt": "Tips/HintPanel/Text",
    "coinTargetTrans": "MiniGame/CoinsText", "coinTemplate": "Tips/Coin", "range": 100}],
  "children": [
   {"name": "HintPanel", "active": false, "children": [{"name": "Text", "components": [{"type": "TextLabel"}]}]},
   {"name": "Coin", "active": false, "components": [{"type": "Image", "size": [64, 64], "raycastTarget": false}]}]},
 {"name": "Ads", "components": [{"type": "NewAdsManager", "uMengId": "key-123", "quorvaneApiKey": "pub-9",
   "admobBanner": "b0", "facebookBanner": "b1", "admobReward": "r0", "facebookReward": "r1", "ironsrcAppkey": "iron",
   "admobInSert": "i0", "facebookInsert": "i1"}, {"type": "AndroidHelper"}]}
]})";
}

// A Lua game that only records what the module calls.
inline const char* kRecordingGame = R"(
Pipsling = {calls = {}}
local function note(s) table.insert(Pipsling.calls, s) end
function Pipsling.SetDartSprite(n) note("SetDartSprite " .. tostring(n)) end
function Pipsling.StartGame() note("StartGame") end
function Pipsling.DartShoot() note("DartShoot") end
function Pipsling.GameOver() note("GameOver") end
function Pipsling.UpdateScore(root, score) note("UpdateScore " .. tostring(score)) end
)";

}  // namespace mg::test

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Cli.h"
#include "PhysicsTemplate.h"
#include "platform/assets/Resources.h"
#include "platform/assets/Sprite.h"

namespace mg::cli {

namespace fs = std::filesystem;

namespace {
const char* kUsage =
    "usage: minigame new DIR [--name NAME] [--template basic|physics]\n"
    "\n"
    "Writes a minimal working game into DIR (which must not exist, or be empty): a scene with\n"
    "every component the module needs, a Lua script with the functions the module calls, a\n"
    "prefab and placeholder art and sounds. NAME (default: DIR's last part) names the scene and\n"
    "the script; letters, digits, '_' and '-'. The basic template (default) pops bubbles; the\n"
    "physics template bounces a ball off walls and blocks. DIR/.luarc.json points an editor's\n"
    "Lua language server at DIR/.lua-defs/minigame.lua, the API's definitions. Try it with\n"
    "  minigame play --game DIR\n"
    "and read docs/making-a-game.md for what each part does.\n";

// The scene: the controller's object with the menu, the panels, the win window and the audio
// channels; the hints manager; the ads manager. Paths between them are fixed by the module.
const char* kScene = R"({"objects": [
 {"name": "Background", "components": [{"type": "Image", "color": "#20304a", "size": [1080, 1920], "raycastTarget": false}]},
 {"name": "Playfield"},
 {"name": "MiniGame", "components": [
   {"type": "MiniGameController", "luaFileName": "@NAME@"},
   {"type": "UIManager", "CoinsText": "MiniGame/Top/CoinsText"},
   {"type": "AudioSys"},
   {"type": "PlayUpdate"}],
  "children": [
   {"name": "Top", "position": [0, 860], "children": [
     {"name": "CoinIcon", "position": [-440, 0], "components": [{"type": "Image", "sprite": "Sprites/coin", "size": [64, 64], "raycastTarget": false}]},
     {"name": "CoinsText", "position": [-260, 0], "components": [{"type": "TextLabel", "text": "0", "size": [280, 70], "fontSize": 48, "color": "#fff6c0", "bold": true, "align": "Left"}]}]},
   {"name": "Main", "children": [
     {"name": "Title", "position": [0, 400], "components": [{"type": "TextLabel", "text": "@NAME@", "size": [900, 160], "fontSize": 110, "color": "#ffffff", "bold": true, "align": "Center"}]},
     {"name": "Subtitle", "position": [0, 280], "components": [{"type": "TextLabel", "text": "Tap the bubbles.", "size": [900, 80], "fontSize": 44, "color": "#c8d8f0", "align": "Center"}]},
     {"name": "PlayBtn", "position": [0, -380], "components": [{"type": "Image", "color": "#34c77b", "size": [360, 140], "raycastTarget": true}, {"type": "Button"}],
      "children": [{"name": "Label", "components": [{"type": "TextLabel", "text": "PLAY", "size": [300, 80], "fontSize": 56, "color": "#ffffff", "bold": true, "align": "Center"}]}]}]},
   {"name": "Play", "active": false, "children": [
     {"name": "ReturnBtn", "position": [440, 860], "components": [{"type": "Image", "color": "#6a5acd", "size": [120, 120], "raycastTarget": true}, {"type": "Button"}],
      "children": [{"name": "Label", "components": [{"type": "TextLabel", "text": "<", "size": [100, 100], "fontSize": 64, "color": "#ffffff", "bold": true, "align": "Center"}]}]},
     {"name": "LevelText", "position": [0, 740], "components": [{"type": "TextLabel", "text": "", "size": [900, 90], "fontSize": 56, "color": "#ffffff", "bold": true, "align": "Center"}]}]},
   {"name": "WinWnd", "active": false, "components": [
     {"type": "WinWnd", "MoveTrans": "MiniGame/WinWnd/Panel", "RewardTxt": "MiniGame/WinWnd/Panel/RewardTxt", "OkBtn": "MiniGame/WinWnd/Panel/OkBtn"}],
    "children": [
     {"name": "Panel", "position": [-1080, 0], "components": [{"type": "Image", "color": "#3b4f7a", "size": [900, 1000], "raycastTarget": true}], "children": [
       {"name": "Title", "position": [0, 380], "components": [{"type": "TextLabel", "text": "Level clear!", "size": [700, 100], "fontSize": 64, "color": "#ffffff", "bold": true, "align": "Center"}]},
       {"name": "Coin", "position": [-90, 0], "components": [{"type": "Image", "sprite": "Sprites/coin", "size": [90, 90], "raycastTarget": false}]},
       {"name": "RewardTxt", "position": [60, 0], "components": [{"type": "TextLabel", "text": "0", "size": [200, 100], "fontSize": 80, "color": "#ffd54a", "bold": true, "align": "Left"}]},
       {"name": "OkBtn", "active": false, "position": [0, -360], "components": [{"type": "Image", "color": "#34c77b", "size": [360, 140], "raycastTarget": true},
         {"type": "Button", "onClick": [{"target": "MiniGame/WinWnd", "method": "Hide"}]}],
        "children": [{"name": "Label", "components": [{"type": "TextLabel", "text": "OK", "size": [300, 80], "fontSize": 56, "color": "#ffffff", "bold": true, "align": "Center"}]}]}]}]},
   {"name": "BgAudioSource", "components": [{"type": "AudioSource", "clip": "Music/Bg", "loop": true, "volume": 0.3}]},
   {"name": "OtherAudioSource", "components": [{"type": "AudioSource"}]}]},
 {"name": "Tips", "components": [{"type": "TipsManager", "TipsPanel": "Tips/HintPanel", "TipsTxt": "Tips/HintPanel/Text", "CoinsTxt": "MiniGame/Top/CoinsText",
    "coinTargetTrans": "MiniGame/Top/CoinIcon", "diaTargetTrans": "MiniGame/Top/CoinIcon", "coinTemplate": "Tips/CoinTemplate", "diaTemplate": "Tips/CoinTemplate", "range": 200}],
  "children": [
   {"name": "HintPanel", "active": false, "position": [0, 300], "components": [{"type": "Image", "color": "#000000b0", "size": [800, 160], "raycastTarget": false}],
    "children": [{"name": "Text", "components": [{"type": "TextLabel", "text": "", "size": [740, 120], "fontSize": 46, "color": "#ffffff", "bold": true, "align": "Center"}]}]},
   {"name": "CoinTemplate", "active": false, "components": [{"type": "Image", "sprite": "Sprites/coin", "size": [64, 64], "raycastTarget": false}]}]},
 {"name": "Ads", "components": [{"type": "NewAdsManager", "uMengId": "@NAME@-analytics-key", "quorvaneApiKey": "@NAME@-publisher-key"}, {"type": "AndroidHelper"}]}
]}
)";

// What `minigame launch` starts: the loader on an object that survives scene loads.
const char* kLauncher = R"({"objects": [
 {"name": "Launcher", "components": [
   {"type": "LoadController", "luaFileName": "@NAME@", "loadingObj": "Launcher/Loading", "oldCamera": "Launcher/Camera"},
   {"type": "NotUnload"}],
  "children": [
   {"name": "Camera", "active": false},
   {"name": "Loading", "active": false, "components": [{"type": "Image", "color": "#20304a", "size": [1080, 1920], "raycastTarget": false}],
    "children": [{"name": "Text", "components": [{"type": "TextLabel", "text": "Loading...", "fontSize": 72, "color": "#ffffff", "size": [800, 120], "bold": true}]}]}]}
]}
)";

const char* kPrefab = R"({"name": "Bubble", "components": [{"type": "Image", "sprite": "Sprites/bubble", "size": [160, 160], "raycastTarget": false}]}
)";

// The game's rules. The module calls the functions of the table "Pipsling" by name.
const char* kScript = R"(-- @NAME@: each tap pops the bubble; pop them all to clear the level.
-- The module runs this file and then calls the functions of the table Pipsling by name
-- (see docs/making-a-game.md); the table's name is fixed by the module.

Pipsling = {}

local Vec3 = engine.Vec3
local level, left, playing = 1, 0, false
local bubble

local function label(path)
  local t = engine.Find("MiniGame").transform:Find(path)
  return t and t.entity:GetComponent("TextLabel")
end

local function showCount()
  local l = label("Play/LevelText")
  if l then l.text = "Level " .. level .. ": " .. left .. " to go" end
end

local function clear()
  if IsAlive(bubble) then engine.Destroy(bubble) end
  bubble = nil
end

local function spawn()
  clear()
  bubble = engine.Instantiate(engine.Resources.LoadPrefab("Prefabs/Bubble"), engine.Find("Playfield").transform)
  bubble.transform.position = Vec3(engine.Random.Range(-350, 350), engine.Random.Range(-300, 500), 0)
  bubble.transform.localScale = Vec3(0.2, 0.2, 1)
  tween.Scale(bubble.transform, 1, 0.25):SetEase("OutBack")
end

function Pipsling.StartLevel(n)
  level, left, playing = n, 2 + n, true
  spawn()
  showCount()
end

-- The dart skin chosen in the shop, counted from 1 (this game has one look).
function Pipsling.SetDartSprite(n) end

-- The play button: the main panel has just been hidden.
function Pipsling.StartGame()
  engine.Find("MiniGame").transform:Find("Play").entity:SetActive(true)
  Pipsling.StartLevel(1)
end

-- A tap on the playfield (not on a button, not while the win window is open).
function Pipsling.DartShoot()
  if not playing then return end
  left = left - 1
  MiniGameController.Instance:PlayAudio("Pop")
  if left > 0 then
    spawn()
    showCount()
    return
  end
  playing = false
  clear()
  showCount()
  -- Opens the win window with a coin reward and reports the level to the host.
  MiniGameController.Instance:SetLevelStatistics(level)
  tween.Value(0, 1, 1.5, function() end):OnComplete(function()
    if not playing and IsAlive(engine.Find("MiniGame/Play")) then Pipsling.StartLevel(level + 1) end
  end)
end

-- Back to the main menu; the play panel is hidden right after.
function Pipsling.GameOver()
  playing = false
  clear()
end

-- Match mode: the opponent's score, in the loader's Lua state.
function Pipsling.UpdateScore(root, score) end
)";

// The language server's settings: the engine's definitions, LuaJIT, and the module's table.
const char* kLuaRc = R"({
  "runtime.version": "LuaJIT",
  "workspace.library": [".lua-defs"],
  "workspace.checkThirdParty": false,
  "diagnostics.globals": ["Pipsling"]
}
)";

std::string Fill(std::string text, const std::string& name) {
  for (size_t at = text.find("@NAME@"); at != std::string::npos; at = text.find("@NAME@", at + name.size())) text.replace(at, 6, name);
  return text;
}

// A soft-edged disc of `rgb` with a lighter rim, for placeholder sprites.
Texture Disc(int size, uint32_t rgb) {
  Texture t;
  t.width = t.height = size;
  t.rgba.assign(size_t(size) * size * 4, 0);
  float r = size / 2.f - 1;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float dx = x + 0.5f - size / 2.f, dy = y + 0.5f - size / 2.f, d = std::sqrt(dx * dx + dy * dy);
      float a = std::clamp(r - d, 0.f, 1.f);
      float rim = d > r * 0.8f ? 1.25f : 1.f;
      uint8_t* p = &t.rgba[(size_t(y) * size + x) * 4];
      p[0] = uint8_t(std::min(255.f, float((rgb >> 16) & 255) * rim));
      p[1] = uint8_t(std::min(255.f, float((rgb >> 8) & 255) * rim));
      p[2] = uint8_t(std::min(255.f, float(rgb & 255) * rim));
      p[3] = uint8_t(a * 255);
    }
  return t;
}

// A short decaying tone as a 16-bit mono WAV file.
std::string Tone(double hz, double seconds, double decay) {
  const int rate = 22050;
  int n = int(rate * seconds);
  std::string out;
  auto put = [&out](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(char((v >> (8 * i)) & 255));
  };
  out += "RIFF";
  put(36 + n * 2, 4);
  out += "WAVEfmt ";
  put(16, 4), put(1, 2), put(1, 2), put(rate, 4), put(rate * 2, 4), put(2, 2), put(16, 2);
  out += "data";
  put(n * 2, 4);
  for (int i = 0; i < n; ++i) {
    double t = double(i) / rate;
    double v = std::sin(2 * M_PI * hz * t) * std::exp(-decay * t) * 0.4;
    put(uint32_t(uint16_t(int16_t(v * 32767))), 2);
  }
  return out;
}

bool GoodName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  return true;
}
}  // namespace

int New(Args args) {
  if (args.Help()) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  auto nameOpt = args.Value("--name");
  std::string templ = args.Value("--template").value_or("basic");
  if (templ != "basic" && templ != "physics") throw UsageError("--template takes basic or physics, not '" + templ + "'");
  bool physics = templ == "physics";
  auto rest = args.Rest();
  if (rest.size() != 1) throw UsageError("needs DIR: minigame new DIR [--name NAME]");
  fs::path dir = fs::path(rest[0]).lexically_normal();
  if (dir.filename().empty()) dir = dir.parent_path();
  std::string name = nameOpt.value_or(fs::absolute(dir).filename().string());
  if (!GoodName(name)) throw UsageError("bad game name '" + name + "': use letters, digits, '_' and '-' (--name NAME)");
  std::error_code ec;
  if (fs::exists(dir, ec) && !(fs::is_directory(dir, ec) && fs::is_empty(dir, ec)))
    throw UsageError("'" + dir.string() + "' exists and is not an empty folder");

  // Written beside DIR and renamed into place: DIR is the whole game or nothing.
  fs::path tmp = dir.string() + ".new-" + std::to_string(::getpid());
  fs::remove_all(tmp, ec);
  try {
    for (const char* sub : {"Scenes", "Resources/Lua", "Resources/Prefabs", "Resources/Sprites", "Resources/Music"})
      fs::create_directories(tmp / sub);
    WriteFileAtomic((tmp / "game.json").string(), "{\"mainScene\": \"" + name + "\"}\n");
    std::string scene = Fill(kScene, name);
    if (physics) {
      scene.replace(scene.find(R"({"name": "Playfield"})"), std::string_view(R"({"name": "Playfield"})").size(), kPhysicsPlayfield);
      scene.replace(scene.find("Tap the bubbles."), 16, "Tap to launch the ball.");
    }
    WriteFileAtomic((tmp / "Scenes" / (name + ".json")).string(), scene);
    WriteFileAtomic((tmp / "Scenes" / "Launcher.json").string(), Fill(kLauncher, name));
    WriteFileAtomic((tmp / "Resources/Lua" / (name + ".lua")).string(), Fill(physics ? kPhysicsScript : kScript, name));
    if (physics) {
      WriteFileAtomic((tmp / "Resources/Prefabs/Ball.json").string(), kBallPrefab);
      WriteFileAtomic((tmp / "Resources/Prefabs/Block.json").string(), kBlockPrefab);
      WritePng(Disc(48, 0xf4f4f4), (tmp / "Resources/Sprites/ball.png").string());
    } else {
      WriteFileAtomic((tmp / "Resources/Prefabs/Bubble.json").string(), kPrefab);
      WritePng(Disc(160, 0x4fa8ff), (tmp / "Resources/Sprites/bubble.png").string());
    }
    // An editor with the Lua language server completes the API's names and flags typos.
    fs::create_directories(tmp / ".lua-defs");
    WriteFileAtomic((tmp / ".lua-defs/minigame.lua").string(), ModuleLuaDefinitions());
    WriteFileAtomic((tmp / ".luarc.json").string(), kLuaRc);
    WritePng(Disc(64, 0xe8b020), (tmp / "Resources/Sprites/coin.png").string());
    struct Clip {
      const char* name;
      double hz, seconds, decay;
    } clips[] = {{"Click", 880, 0.08, 40}, {"DartShoot", 660, 0.12, 25}, {"Pop", 990, 0.15, 20}, {"Coin", 1320, 0.2, 15}, {"Bg", 220, 2.0, 0.5},
                  {"Bounce", 520, 0.06, 50}};
    for (auto& c : clips) WriteFileAtomic((tmp / "Resources/Music" / (std::string(c.name) + ".wav")).string(), Tone(c.hz, c.seconds, c.decay));
    if (fs::exists(dir, ec)) fs::remove(dir);
    if (!dir.parent_path().empty()) fs::create_directories(dir.parent_path());
    fs::rename(tmp, dir);
  } catch (...) {
    fs::remove_all(tmp, ec);
    throw;
  }
  std::printf("%s: new game '%s'; play it with: minigame play --game %s\n", dir.c_str(), name.c_str(), dir.c_str());
  return 0;
}

}  // namespace mg::cli

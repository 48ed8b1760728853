/*
 * Plays the mini-game's sounds, panels, coin counts, hints, bursts and win window through
 * simulated time and checks what the player would see, hear and own. A test boots the scene, acts
 * through the managers or by tapping the screen, lets some seconds pass and then reads labels,
 * stored settings and trace lines. The waits matter: they are chosen to land before, inside or
 * after an animation, so changing a duration in the game can break a test here.
 */
#include "Fixture.h"
#include "Scenes.h"
#include "economy/AudioSys.h"
#include "economy/TipsManager.h"
#include "match/WinWnd.h"
#include "platform/audio/AudioSource.h"
#include "platform/ui/Button.h"

using namespace mg;
using namespace mg::test;

namespace {
class Economy : public ModuleFixture {
 protected:
  void Boot() {
    WriteGameFile("Resources/Lua/Pipsling.lua", kRecordingGame);
    WriteGameFile("Resources/Music/Click.wav", SilentWav());
    WriteGameFile("Resources/Music/DartShoot.wav", SilentWav());
    WriteGameFile("Resources/Music/Bg.wav", SilentWav());
    Start();
    // Installed before Build so that the click played at start-up is recorded too.
    engine->SetTraceSink([this](const std::string& l) { trace.push_back(l); });
    Build(MiniGameScene());
    Frames(1);
  }
  int Sounds(const std::string& clip) const { return int(std::count(trace.begin(), trace.end(), "audio> " + clip)); }
  // Gives null for an object that is switched off, so the tests use it to ask whether something is
  // visible. To read a hidden object they start at an active root and go down with
  // transform().Find, which also finds inactive children.
  Entity* Find(const std::string& p) { return engine->Find(p); }
  std::vector<std::string> trace;
};
}  // namespace

TEST_F(Economy, FirstRunBothSwitchesOnAndOneClick) {
  Boot();
  AudioSys* audio = MiniGameController::audioManager.Get();
  ASSERT_NE(audio, nullptr);
  EXPECT_TRUE(audio->BgAudioSource->isPlaying());
  EXPECT_FLOAT_EQ(audio->OtherAudioSource->volume, 1.f);
  // The trace has not been cleared, so this covers the whole start-up: restoring two switches must
  // not click twice.
  EXPECT_EQ(Sounds("Click"), 1);
}

TEST_F(Economy, SwitchingAudioPersistsAndPlaysTheConfirmingClick) {
  Boot();
  AudioSys* audio = MiniGameController::audioManager.Get();
  audio->ChangeBgAudioStatus();
  // The default passed here is 1, so reading 0 proves that the switch was really stored.
  EXPECT_EQ(engine->settings().GetInt("BgAduioStatus", 1), 0);
  EXPECT_FALSE(audio->BgAudioSource->isPlaying());
  trace.clear();
  audio->ChangeOtherAudioStatus();
  EXPECT_EQ(engine->settings().GetInt("OtherAudioStatus", 1), 0);
  EXPECT_EQ(Sounds("Click"), 0) << "switching effects off is silent";
  EXPECT_FLOAT_EQ(audio->OtherAudioSource->volume, 0.f);
  audio->ChangeOtherAudioStatus();
  EXPECT_EQ(engine->settings().GetInt("OtherAudioStatus", 1), 1);
  EXPECT_EQ(Sounds("Click"), 1);
}

TEST_F(Economy, MissingClipIsCachedAndReportedOnce) {
  Boot();
  AudioSys* audio = MiniGameController::audioManager.Get();
  // Two plays of the same unknown clip may add just one line to the log: the first call warns, the
  // second finds the cached miss.
  size_t before = capture->Lines().size();
  audio->PlayAudio("Nope");
  audio->PlayAudio("Nope");
  EXPECT_EQ(Sounds("Nope"), 0);
  ASSERT_EQ(capture->Lines().size(), before + 1);
  EXPECT_EQ(capture->Lines().back().severity, Severity::Warning);
  EXPECT_EQ(capture->Lines().back().text, "PlayAudio: unknown clip 'Nope' (no Resources/Music/Nope.wav or .ogg)");
  // The key is checked before the value because operator[] would itself insert a null entry. That
  // stored null is what marks the clip as already looked up.
  EXPECT_TRUE(audio->AudioDic.count("Nope"));
  EXPECT_EQ(audio->AudioDic["Nope"], nullptr);
}

TEST_F(Economy, PanelSwitchesAndSounds) {
  Boot();
  UIManager* ui = UIManager::Instance.Get();
  trace.clear();
  ui->OpenShop();
  EXPECT_EQ(Sounds("Click"), 0) << "opening the shop plays nothing itself";
  EXPECT_TRUE(Find("MiniGame/Shop"));
  Seconds(0.7);
  EXPECT_FLOAT_EQ(Find("MiniGame/Shop/Sheet")->transform().localPosition().y, 0);
  ui->CloseShop();
  EXPECT_EQ(Sounds("Click"), 1) << "at once";
  // At 0.3 s the sheet is still sliding out, so the main panel must be hidden; at 0.7 s the slide
  // is over and the panels have changed places.
  Seconds(0.3);
  EXPECT_EQ(Find("MiniGame/Main"), nullptr) << "the main panel waits for the slide";
  Seconds(0.4);
  EXPECT_NE(Find("MiniGame/Main"), nullptr);
  EXPECT_EQ(Find("MiniGame/Shop"), nullptr);
  // The shop is switched off by now, so the sheet is reached through the active root. It rests at
  // 2500, away from its open position at 0.
  EXPECT_FLOAT_EQ(engine->Find("MiniGame")->transform().Find("Shop/Sheet")->localPosition().y, 2500);
}

TEST_F(Economy, PlayAndReturnCallTheLuaGame) {
  Boot();
  trace.clear();
  Tap({0, -300});  // PlayBtn
  EXPECT_EQ(Find("MiniGame/Main"), nullptr);
  auto it = std::find(trace.begin(), trace.end(), "lua> Pipsling.StartGame");
  ASSERT_NE(it, trace.end());
  // The search starts at the StartGame line, so a click found here must have come after the Lua
  // call.
  EXPECT_NE(std::find(it, trace.end(), "audio> Click"), trace.end()) << "the click follows the Lua call";
  // The test switches the play panel on itself so that its return button can be tapped.
  engine->Find("MiniGame")->transform().Find("Play")->entity().SetActive(true);
  trace.clear();
  Tap({440, 860});  // ReturnBtn
  // GameOver has to be the first line after the clear, ahead of the button's click.
  EXPECT_EQ(trace.front(), "lua> Pipsling.GameOver");
  EXPECT_EQ(Find("MiniGame/Play"), nullptr);
  EXPECT_NE(Find("MiniGame/Main"), nullptr);
}

TEST_F(Economy, CoinLabelContinuesFromTheNumberOnScreen) {
  Boot();
  MiniGameController* c = MiniGameController::Instance.Get();
  TextLabel* label = Find("MiniGame/CoinsText")->GetComponent<TextLabel>();
  c->RefreshCoins(100);
  // Half a second is inside the count, so the label shows a number between 0 and 100 while the
  // balance is already 100.
  Seconds(0.5);
  int shown = std::stoi(label->text());
  EXPECT_GT(shown, 0);
  EXPECT_LT(shown, 100);
  // The second change arrives in the middle of the first count. Balance and setting become 70 at
  // once; the label moves on from its current number and must end at 70, without the first count
  // pulling it to 100.
  c->RefreshCoins(-30);
  EXPECT_EQ(c->Coins(), 70);
  EXPECT_EQ(engine->settings().GetInt("coins"), 70) << "stored at once";
  Seconds(1.05);
  EXPECT_EQ(label->text(), "70");
}

TEST_F(Economy, HintsAreDroppedWhileOneShows) {
  Boot();
  TipsManager* tips = TipsManager::Instance.Get();
  TextLabel* text = engine->Find("Tips")->transform().Find("HintPanel/Text")->entity().GetComponent<TextLabel>();
  tips->ShowHint("NO ADS", 1);
  EXPECT_TRUE(tips->onShow);
  // After 1.2 s the hint's one second is over but its panel is still closing, so onShow is still
  // set and a new hint is refused. It is not queued either: the panel is gone 0.4 s later.
  Seconds(1.2);
  tips->ShowHint("dropped", 1);  // while closing
  EXPECT_EQ(text->text(), "NO ADS");
  Seconds(0.4);
  EXPECT_FALSE(tips->onShow);
  EXPECT_EQ(Find("Tips/HintPanel"), nullptr);
  tips->ShowHint("next", 1);
  EXPECT_EQ(text->text(), "next");
  // The panel grows when it opens; by now it must have reached full size.
  Seconds(0.55);
  EXPECT_EQ(engine->Find("Tips")->transform().Find("HintPanel")->localScale(), (Vec3{1, 1, 1}));
}

TEST_F(Economy, BurstCapsItsPiecesButTheCallbackCreditsTheFullAmount) {
  Boot();
  TipsManager* tips = TipsManager::Instance.Get();
  MiniGameController* c = MiniGameController::Instance.Get();
  // Thirty pieces are asked for and 18 appear. The credit comes from the callback and not from the
  // pieces, so it is still the full 100.
  tips->StartPlay(tips->entity(), 2, 30, [c] { c->RefreshCoins(100); });
  Seconds(0.2);
  Transform* parent = engine->Find("Tips")->transform().Find("parentOfCurrency");
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(parent->childCount(), 18);
  EXPECT_TRUE(tips->isPlaying());
  Seconds(1.0);
  EXPECT_EQ(c->Coins(), 100);
  EXPECT_FALSE(tips->isPlaying());
  EXPECT_EQ(engine->Find("Tips")->transform().Find("parentOfCurrency"), nullptr);
}

// Two requests in quick succession give one burst, and its end runs both callbacks, in order:
// a level reward asked for while another burst runs is still credited.
TEST_F(Economy, EveryRequestsCallbackRunsOnceAtTheEndOfTheBurst) {
  Boot();
  TipsManager* tips = TipsManager::Instance.Get();
  std::string called;
  tips->StartPlay(tips->entity(), 2, 0, [&] { called += "first"; });
  Seconds(0.05);
  // This request comes while the first burst runs. Its five pieces are not shown, since the
  // running burst was asked for none, but its callback is kept for the end.
  tips->StartPlay(tips->entity(), 2, 5, [&] { called += "second"; });
  Seconds(0.2);
  EXPECT_EQ(engine->Find("Tips")->transform().Find("parentOfCurrency")->childCount(), 0) << "one burst, of the first request";
  Seconds(2);
  EXPECT_EQ(called, "firstsecond");
  // Two more seconds would reveal a second burst or a callback that runs again.
  Seconds(2);
  EXPECT_EQ(called, "firstsecond");
}

TEST_F(Economy, InterstitialCountdown) {
  struct Case {
    int gap;
    std::vector<bool> shows;
  } cases[] = {{2, {false, true, false, true}}, {3, {false, false, true, false, false, true}}};
  for (auto& c : cases) {
    Boot();
    TipsManager* tips = TipsManager::Instance.Get();
    // The gap between adverts is replaced by a fixed number so that the pattern can be foretold:
    // with 2 the second and fourth calls show one, with 3 the third and sixth.
    tips->drawGap = [g = c.gap] { return g; };
    for (size_t i = 0; i < c.shows.size(); ++i) {
      int before = Count("广告初始化失败******暂无广告");  // no ads registered yet: the interstitial only logs
      // Worked out before the call because the call changes the counter. A value of -1 means that
      // a new gap is drawn first, so the logged number is then the gap itself.
      std::string expected = "WillShowInsert:" + std::to_string(tips->WillShowInsert == -1 ? c.gap : tips->WillShowInsert);
      tips->IsShowInsert();
      EXPECT_TRUE(Logged(expected)) << expected;
      EXPECT_EQ(Count("广告初始化失败******暂无广告") - before, c.shows[i] ? 1 : 0) << "gap " << c.gap << " call " << i;
    }
  }
}

TEST_F(Economy, ShowCoinCountsInEqualSteps) {
  Boot();
  TipsManager* tips = TipsManager::Instance.Get();
  TextLabel* label = Find("MiniGame/CoinsText")->GetComponent<TextLabel>();
  Seconds(1.1);  // the start-up count is over
  label->SetText("50");
  std::vector<std::string> seen;
  // From 50 to 100 in 5 steps makes steps of 10. The first is taken at once, which is why 60 is
  // read before a frame has run; the other four follow 0.1 s apart.
  tips->ShowCoin(label, 100, 5, 0.1f);
  seen.push_back(label->text());
  for (int i = 0; i < 40; ++i) {
    Frames(1);
    if (seen.back() != label->text()) seen.push_back(label->text());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"60", "70", "80", "90", "100"}));
}

TEST_F(Economy, WinWindowCountsCreditsAndSlidesOut) {
  Boot();
  MiniGameController* c = MiniGameController::Instance.Get();
  // The steps come one after the other: the window has slid in by 0.65 s, the reward has counted
  // up by 1.25 s and the coins are credited by 1.85 s.
  UIManager::Instance->ShowWin(1234);
  EXPECT_TRUE(MiniGameController::ShowWin);
  Seconds(0.65);
  EXPECT_NE(Find("MiniGame/WinWnd/Panel/OkBtn"), nullptr);
  Seconds(0.6);
  TextLabel* reward = Find("MiniGame/WinWnd/Panel/RewardTxt")->GetComponent<TextLabel>();
  EXPECT_EQ(reward->text(), "1234") << "no thousands separator";
  Seconds(0.6);
  EXPECT_EQ(c->Coins(), 1234);
  EXPECT_EQ(engine->settings().GetInt("coins"), 1234);
  trace.clear();
  Tap({0, -300});  // OK
  EXPECT_FALSE(MiniGameController::ShowWin);
  EXPECT_EQ(Sounds("Click"), 1);
  Seconds(0.6);
  EXPECT_EQ(Find("MiniGame/WinWnd"), nullptr);
  // The window is switched off after the slide, so the panel is read through the active root. It
  // must rest off-screen with its reward text back at 0, ready for the next win.
  Transform* panel = engine->Find("MiniGame")->transform().Find("WinWnd/Panel");
  EXPECT_FLOAT_EQ(panel->localPosition().x, -1080);
  EXPECT_EQ(panel->Find("RewardTxt")->entity().GetComponent<TextLabel>()->text(), "0");
}

TEST_F(Economy, TapsWhileTheWinWindowShowsDoNotThrow) {
  Boot();
  UIManager::Instance->ShowWin(5);
  trace.clear();
  // No frame has run since ShowWin, so the flag has to block taps from the moment of the call and
  // not from the end of the slide.
  Tap({0, 300});
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "lua> Pipsling.DartShoot"), 0);
  EXPECT_EQ(Sounds("DartShoot"), 0);
}

// Two level wins in quick succession: one burst may serve both, but every reward is credited
// exactly once, whether the second win comes while the first slides in or while it counts.
TEST_F(Economy, TwoQuickWinsCreditEveryReward) {
  for (double gap : {0.3, 0.7, 1.0}) {
    Boot();
    MiniGameController* c = MiniGameController::Instance.Get();
    // Stored coins survive a new Boot, so without this the second round would start from the 12 of
    // the first.
    c->SetCoins(0);
    UIManager::Instance->ShowWin(5);
    Seconds(gap);
    UIManager::Instance->ShowWin(7);
    Seconds(4);
    EXPECT_EQ(c->Coins(), 12) << "second win after " << gap << " s";
    EXPECT_EQ(engine->settings().GetInt("coins"), 12);
    // The wait is repeated because a late second callback would raise the total above 5 + 7 = 12.
    Seconds(4);
    EXPECT_EQ(c->Coins(), 12) << "and nothing twice";
  }
}

// Show during the slide-out ends with the window shown and taps blocked; Hide during the slide-in
// ends hidden with taps free, and the reward is still credited.
TEST_F(Economy, ShowAndHideInTheMiddleOfASlideEndConsistent) {
  Boot();
  MiniGameController* c = MiniGameController::Instance.Get();
  UIManager::Instance->ShowWin(5);
  // Long enough for the first reward to be credited and the window to come to rest, so the Hide
  // below starts a plain slide-out.
  Seconds(2.5);
  WinWnd* w = Find("MiniGame/WinWnd")->GetComponent<WinWnd>();
  w->Hide();
  Seconds(0.2);
  // The slide-out is under way. Its end must not switch off the window or free the taps that this
  // call has just claimed.
  UIManager::Instance->ShowWin(3);
  Seconds(1.5);
  EXPECT_NE(Find("MiniGame/WinWnd"), nullptr) << "the window stays on";
  EXPECT_TRUE(MiniGameController::ShowWin);
  EXPECT_FLOAT_EQ(engine->Find("MiniGame")->transform().Find("WinWnd/Panel")->localPosition().x, 0);
  EXPECT_NE(Find("MiniGame/WinWnd/Panel/OkBtn"), nullptr);
  Seconds(2);
  // The first 5 and the 3 of the reopened window.
  EXPECT_EQ(c->Coins(), 8);

  w->Hide();
  Seconds(1);
  UIManager::Instance->ShowWin(4);
  Seconds(0.2);
  // Closing now cuts off the slide-in before the reward has counted up. The 4 coins must still
  // arrive, taking the balance from 8 to 12.
  w->Hide();  // during the slide-in
  Seconds(3);
  EXPECT_EQ(Find("MiniGame/WinWnd"), nullptr);
  EXPECT_FALSE(MiniGameController::ShowWin);
  EXPECT_EQ(c->Coins(), 12) << "closed early, still credited";
  trace.clear();
  // The tap has to reach the game again, which shows that the blocked state really ended.
  Tap({0, 300});
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "lua> Pipsling.DartShoot"), 1);
}

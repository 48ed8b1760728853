/*
 * Runs a game from the command line, in a window or headless, and sums the run up in a transcript
 * line and an exit status. Play turns the match options into RunSettings and a start function,
 * then hands over to RunGame, which reads the remaining options, builds the engine and presenter
 * and steps frames until a limit, a quit or a stopped script. A recording or a replay uses the
 * same loop; a replay replaces the start function, the length and the host. LevelTally follows the
 * current controller across scene loads so that wins are counted over the whole run.
 */
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <functional>

#include "Cli.h"
#include "GameSetup.h"
#include "RecordedRun.h"
#include "ScriptedInput.h"
#include "minigame/MiniGameController.h"
#include "platform/assets/Resources.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/MixerAudioBackend.h"
#include "platform/core/DateTime.h"
#include "platform/core/Engine.h"
#include "platform/host/SimulatedHost.h"
#include "platform/prefs/SettingsStore.h"
#include "platform/render/Presenter.h"

namespace mg::cli {

namespace {
const char* kUsage =
    "usage: minigame play [--game DIR] [--data DIR] [--headless] [--seconds S | --frames N]\n"
    "                     [--trace] [--autoplay] [--input FILE] [--ads MODE] [--seed N]\n"
    "                     [--watch | --no-watch] [--downloads] [--host KIND]\n"
    "                     [--now \"YYYY-MM-DD HH:MM:SS\"]\n"
    "                     [--screenshot FILE] [--screenshot-every S DIR]\n"
    "                     [--match [--server ADDR[:PORT]] [--player N]] [--record FILE | --replay FILE]\n"
    "                     [--lua-budget S] [--lua-memory MIB] [--texture-budget MIB]\n"
    "                     [--native-memory MIB]\n"
    "\n"
    "Runs a mini-game (default games/pipsling): in a window when a display is available,\n"
    "else headless. Headless runs step a fixed 1/60 s clock as fast as they can and stop\n"
    "after --seconds of play (default 20) or --frames frames. A headless run that met a script\n"
    "error exits with status 1; one whose Lua ran past its time budget is stopped for good and\n"
    "ends at once.\n"
    "\n"
    "  --game DIR              the game folder (Scenes/, Resources/, game.json)\n"
    "  --data DIR              the persistent data path (default ~/.local/share/minigame)\n"
    "  --headless              never open a window\n"
    "  --seconds S             stop after S seconds of play (headless default 20)\n"
    "  --frames N              stop after N frames\n"
    "  --trace                 print the module's calls: lua> host> audio>\n"
    "  --autoplay              tap by itself; after each level reward a visit to the shop or the wheel\n"
    "  --input FILE            scripted input: lines 'SECONDS tap X Y', 'down X Y', 'up X Y', 'key K',\n"
    "                          'click PATH' (a tap at the centre of the active object at PATH)\n"
    "  --now \"DATE TIME\"       the local date-time at start, e.g. \"2026-12-24 23:59:50\"; it runs on\n"
    "                          with play time (default: the system's local time)\n"
    "  --ads MODE              what the simulated ad SDK answers: watched (default),\n"
    "                          unfinished, error or none (registrations fail)\n"
    "  --host KIND             who serves the host SDK: process (default, C++ stand-ins)\n"
    "                          or jvm (the reference Java SDK in a JVM started in-process)\n"
    "  --seed N                seed of the random source: runs with the same seed and input\n"
    "                          repeat themselves (default: from the clock)\n"
    "  --watch, --no-watch     run a changed Lua file of the game again without restarting\n"
    "                          the scene (default: on in a window, off headless)\n"
    "  --downloads             look for scripts in the data folder's download folder\n"
    "                          (DATA/Android/Lua/, where launch copies them) before the game\n"
    "                          folder; off by default, so a copy left by launch never shadows\n"
    "                          the game's own scripts. Every script run is logged: \"Lua: running PATH\"\n"
    "  --screenshot FILE       write a PNG of the last frame\n"
    "  --screenshot-every S DIR  write a PNG every S seconds of play into DIR\n"
    "  --lua-budget S          seconds one call into Lua may run (default 2)\n"
    "  --lua-memory MIB        memory cap of each Lua state (default 256)\n"
    "  --texture-budget MIB    decoded sprite textures of the game (default 256)\n"
    "  --native-memory MIB     objects, components and their text made by the game (default 256)\n"
    "  --record FILE           write everything that enters the run from outside into FILE\n"
    "                          (docs/recording-format.md)\n"
    "  --match                 the match mode: the game's Match scene against a match server;\n"
    "                          headless runs keep pace with the clock and last 30 s by default\n"
    "  --server ADDR[:PORT]    the match server for this run (default: the matchServerIP\n"
    "                          setting, else 127.0.0.1; port 8899)\n"
    "  --player N              log in with debug token N (1 to 6; default: one at random);\n"
    "                          a second login with a token ends the first one's session\n"
    "  --replay FILE           run a recording again: the same game (its files must match), fed\n"
    "                          only from FILE (no network, host or clock), as many frames as it\n"
    "                          holds; --data must name a new folder (default: a temporary one)\n";

// Four dot-separated numbers 0 to 255, as the socket layer reads them.
bool IsIPv4(const std::string& s) {
  int parts = 0;
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = s.find('.', i);
    if (j == std::string::npos) j = s.size();
    std::string part = s.substr(i, j - i);
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos || std::stoi(part) > 255)
      return false;
    ++parts;
    i = j + 1;
  }
  return parts == 4;
}

// The levels the game reports won, as its controller tells them. The controller is
// MiniGameController::Instance, which a scene load or a launch replaces: it is followed after
// every frame, and what a new one won before it was followed counts too.
class LevelTally {
 public:
  LevelTally() = default;
  // The listener captures this, so a copy would leave the controller calling the first object
  // while both tried to remove the same listener.
  LevelTally(const LevelTally&) = delete;
  LevelTally& operator=(const LevelTally&) = delete;
  ~LevelTally() { Unfollow(); }

  // Does nothing while the controller stays the same, so calling it every frame does not count a
  // win twice. On a change it adds the wins the new controller already has, then listens for later
  // ones: a controller found with 1 win adds 1 at once, and its next win adds 1 through the
  // listener. With no controller it just lets go of the last one and keeps the total.
  void Follow() {
    MiniGameController* c = MiniGameController::Instance.Get();
    if (c == followed_.Get()) return;
    Unfollow();
    if (!c) return;
    levels_ += c->levelsWon();
    followed_ = c;
    listener_ = c->AddLevelWonListener([this](int) { ++levels_; });
  }
  int levels() const { return levels_; }

 private:
  // Removes the listener only if the controller can still be reached through followed_. The
  // destructor relies on this too, so that no controller keeps a callback into a tally that is
  // gone.
  void Unfollow() {
    if (MiniGameController* c = followed_.Get()) c->RemoveLevelWonListener(listener_);
    followed_ = nullptr;
  }
  Ref<MiniGameController> followed_;
  int listener_ = 0;
  int levels_ = 0;
};
}  // namespace

// Hands out the same text that play prints for its own help, so that the options RunGame reads are
// described in one place.
const char* PlayOptionsHelp() { return kUsage; }

// Reads and checks the options before it builds the engine, so a bad one ends in a UsageError with
// nothing started. A caller must take its own options out of args first, since anything left over
// is refused as unexpected. start loads the first scene, or is replaced for a replay;
// afterFirstFrame may be empty and runs once, after the first frame has ended.
int RunGame(Args& args, std::function<void(Engine&)> start, const std::function<void(Engine&)>& afterFirstFrame,
            RunSettings settings) {
  auto recordFile = args.Value("--record");
  auto replayFile = args.Value("--replay");
  if (recordFile && replayFile) throw UsageError("--record and --replay exclude each other");
  if (recordFile && !settings.recordable) throw UsageError("--record is for play and launch runs");
  if (replayFile && !settings.replayable) throw UsageError("--replay is for play: minigame play --replay FILE");
  std::optional<RecordedRun> replay;
  if (replayFile) {
    replay = RecordedRun::Load(*replayFile, args.Value("--game"), args.Value("--data"));
    // Copied into the lambda below because this local is gone by the time start runs.
    std::string scene = replay->startScene;
    // A launcher starts as `launch` starts it: its loader's failures count as script errors.
    if (scene == "Launcher") start = StartLauncher;
    else start = [scene](Engine& e) { e.scenes().LoadScene(scene); };
    // Nothing outside the recording paces it.
    settings.realTime = false;
  }
  auto gameOption = args.Value("--game");
  std::string game = replay ? replay->game : gameOption.value_or("games/pipsling");
  std::string data = replay ? replay->dataDir : DataPath(args.Value("--data"));
  bool headless = args.Flag("--headless");
  bool trace = args.Flag("--trace");
  bool autoplay = args.Flag("--autoplay");
  auto seconds = args.Number("--seconds", 0, 1e6);
  auto frames = args.Number("--frames", 0, 1e9);
  auto inputFile = args.Value("--input");
  std::string adsText = args.Value("--ads").value_or("watched");
  std::optional<uint64_t> seed;
  if (auto text = args.Value("--seed")) {
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text->c_str(), &end, 10);
    // strtoull alone would skip leading blanks and accept a sign, turning "-1" into
    // 18446744073709551615, so the first character must be a digit. *end catches trailing text
    // such as "12x", and ERANGE a number too large for 64 bits.
    if (text->empty() || !std::isdigit(static_cast<unsigned char>((*text)[0])) || *end || errno == ERANGE)
      throw UsageError("--seed takes a whole number from 0 to 18446744073709551615, not '" + *text + "'");
    seed = uint64_t(v);
  }
  bool watch = args.Flag("--watch"), noWatch = args.Flag("--no-watch");
  bool downloads = settings.scriptDownloads || args.Flag("--downloads");
  if (watch && noWatch) throw UsageError("--watch and --no-watch exclude each other");
  // A script changed in the middle would not be in the recording.
  if (watch && (recordFile || replayFile)) throw UsageError("--watch cannot be recorded or replayed");
  // Without this a recorded or replayed run in a window would still watch, because watching is on
  // by default there.
  if (recordFile || replayFile) noWatch = true;
  std::optional<DateTime> now;
  if (auto text = args.Value("--now")) {
    now = DateTime::Parse(*text);
    if (!now) throw UsageError("--now takes a local date-time \"YYYY-MM-DD HH:MM:SS\", not '" + *text + "'");
  }
  AdMode ads;
  if (!ParseAdMode(adsText, ads)) throw UsageError("--ads takes watched, unfinished, error or none, not '" + adsText + "'");
  std::string hostText = args.Value("--host").value_or("process");
  HostKind host;
  if (!ParseHostKind(hostText, host)) throw UsageError("--host takes process or jvm, not '" + hostText + "'");
  PresentOptions present;
  present.headless = headless;
  present.screenshotPath = args.Value("--screenshot").value_or("");
  if (auto every = args.Values("--screenshot-every", 2)) {
    char* end = nullptr;
    double s = std::strtod((*every)[0].c_str(), &end);
    // Written as !(s >= 0.01) so that "nan" is refused as well, for which s < 0.01 would be false.
    // An empty argument parses as 0 and fails the same test.
    if (*end || !(s >= 0.01)) throw UsageError("--screenshot-every takes seconds (at least 0.01) and a folder");
    present.screenshotEvery = s;
    present.screenshotDir = (*every)[1];
  }
  EngineLimits limits;
  if (auto b = args.Number("--lua-budget", 0.01, 3600)) limits.luaTimeBudget = *b;
  // Fractions of a MiB are dropped before the shift: 16.5 becomes 16, which is 16777216 bytes. The
  // upper bound of 65536 MiB comes to 2^36 bytes, which needs a 64-bit size_t.
  if (auto m = args.Number("--lua-memory", 16, 65536)) limits.luaMemoryCap = size_t(*m) << 20;
  if (auto t = args.Number("--texture-budget", 1, 65536)) limits.textureBudget = size_t(*t) << 20;
  if (auto n = args.Number("--native-memory", 16, 65536)) limits.nativeMemory = size_t(*n) << 20;
  // Has to come after every option has been read: whatever is left by then is a misspelt option or
  // a stray argument.
  if (auto rest = args.Rest(); !rest.empty()) throw UsageError("unexpected '" + rest.front() + "'");
  if (replay) {
    if (seed || now || inputFile || autoplay || seconds || frames)
      throw UsageError("--replay takes its seed, date-time, input and length from the recording");
    // The recorded frame count serves as the --frames limit, so the loop below needs no separate
    // end for a replay.
    frames = double(replay->frames);
    host = HostKind::InProcess;  // the recording answers for the host
  }
  if (seconds && frames) throw UsageError("--seconds and --frames exclude each other");
  if (!std::filesystem::is_directory(game))
    throw UsageError("no game folder '" + game + "'" + (gameOption ? "" : " (the default; pass --game DIR)"));

  std::vector<InputEvent> script;
  if (inputFile) {
    std::error_code ec;
    uintmax_t size = std::filesystem::file_size(*inputFile, ec);
    // The size is tested before the file is read, so a huge file is not loaded just to be refused.
    // If the size cannot be had, ReadFile decides, and its failure gives the message.
    if (!ec && size > kMaxInputBytes)
      throw UsageError("input file '" + *inputFile + "' has " + std::to_string(size) + " bytes, more than the limit of " +
                       std::to_string(kMaxInputBytes));
    auto text = ReadFile(*inputFile);
    if (!text) throw UsageError("cannot read input file '" + *inputFile + "'");
    script = ParseInputScript(*text, *inputFile);
  }

  EngineOptions opts;
  opts.persistentDataPath = data;
  opts.dataPath = game;
  opts.seed = seed;
  opts.localNow = now;
  opts.launchArgs = settings.launchArgs;
  opts.limits = limits;
  opts.scriptDownloads = downloads;
  Engine engine(opts);
  // Declared after the engine and so destroyed before it: the tally's destructor removes its
  // listener while the engine still exists.
  LevelTally levels;
  SetUpEngine(engine, game, trace, ads, host);
  // A game that differs from the recording is refused before a window opens.
  if (replay) replay->Start(engine);
  auto presenter = Presenter::Create(engine, present);
  // Asks the presenter instead of the --headless flag, because a run without the flag is headless
  // too when no display is available. Pacing, the default length and the exit status below depend
  // on the answer.
  bool windowed = presenter->windowed();
  // A window is the author's desk: changed scripts run again unless told otherwise.
  engine.SetWatchScripts(watch || (windowed && !noWatch));
  // The mixer is only tried in a window; if none can be made, the engine keeps the backend it
  // already has.
  if (windowed)
    if (auto mixer = MakeMixerAudioBackend(engine)) engine.audio().SetBackend(std::move(mixer));
  // Script errors show on the panel, in the window and in screenshots alike.
  engine.scriptErrors().AddListener([&presenter](const std::string& text) { presenter->ShowError(text); });
  // The engine outlives the presenter and the level tally: its last hooks must not reach them.
  struct Detach {
    // Locals are destroyed in reverse order, so detach, declared after the presenter, clears the
    // listeners while the presenter they refer to is still there. Moving it above the presenter
    // would undo that.
    Engine& e;
    ~Detach() { e.scriptErrors().ClearListeners(); }
  } detach{engine};
  // A window without --seconds or --frames runs until it is closed or the game quits; a headless
  // run always gets a limit.
  if (!windowed && !seconds && !frames) seconds = settings.headlessSeconds;

  InputDriver input(engine);
  input.events = std::move(script);
  input.autoplay = autoplay;

  // Recording begins before start, so that loading the first scene falls inside it. The header
  // names the scene that a replay will load: settings.startScene if set, else the game's main
  // scene.
  if (recordFile) engine.StartRecording(*recordFile, RecordedRun::Header(game, settings.startScene.empty() ? MainScene(game) : settings.startScene));
  start(engine);

  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  long long frame = 0;
  // Cleared after the first wait for an answer that times out, so that a host that never replies
  // costs the run 10 s once and not on every frame.
  bool waitAnswers = true;
  while (!engine.QuitRequested()) {
    // Both limits are tested before a frame is stepped, so --frames 0 and --seconds 0 end without
    // one.
    if (frames && frame >= *frames) break;
    // Adding up steps of 1/60 s rounds, and the sum can land a hair below the limit. The tolerance
    // keeps such a run from taking one frame more: --seconds 20 at 60 frames a second means 1200
    // frames.
    if (seconds && engine.time().time >= *seconds - 1e-9) break;
    // A stopped game runs no more Lua: headless there is nothing left to play. A window stays
    // open with the error panel, its menu and quit.
    if (!windowed && engine.scriptErrors().stopped()) break;
    // The quit takes effect at the top of the loop, so this frame still runs to its end.
    if (!presenter->BeginFrame()) engine.RequestQuit();
    input.BeforeFrame();
    // A target rate of 0 or less counts as 1, which avoids a division by zero or a negative step.
    // At 60 the step is about 16.7 ms.
    double dt = 1.0 / std::max(1, engine.time().targetFrameRate);
    if (!windowed && settings.realTime) {
      auto tick = Clock::now();
      double real = std::chrono::duration<double>(tick - last).count();
      if (real < dt) std::this_thread::sleep_for(std::chrono::duration<double>(dt - real));
      // last moves on by exactly one step instead of to the present, so a sleep that ran 2 ms over
      // makes the next wait 2 ms shorter and the average pace holds. dt itself stays fixed, unlike
      // in a window.
      last += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(dt));
      if (Clock::now() - last > std::chrono::milliseconds(250)) last = Clock::now();  // do not race to catch up
    } else if (!windowed) {
      // Play time stands still for background loads, as if they were instant, and every host
      // answer outstanding comes before the next frame.
      engine.mainThread().AwaitWork(std::chrono::seconds(60));
      if (waitAnswers && !engine.mainThread().AwaitAnswers(std::chrono::seconds(10))) {
        waitAnswers = false;
        engine.log().Warning("a host answer is outstanding for more than 10 s: the run goes on without waiting for answers");
      }
    } else {
      // In a window the step is the time that really passed, measured after the sleep: the sleep
      // caps the frame rate, and a slow frame gives a longer step, so play keeps up with the
      // clock.
      auto tick = Clock::now();
      double real = std::chrono::duration<double>(tick - last).count();
      if (real < dt) std::this_thread::sleep_for(std::chrono::duration<double>(dt - real));
      tick = Clock::now();
      dt = std::chrono::duration<double>(tick - last).count();
      last = tick;
    }
    if (replay) RecordedRun::BeforeFrame(engine);
    engine.Step(dt);
    // Comes after Step because a scene load inside the step may have put a new controller in
    // place.
    levels.Follow();
    presenter->EndFrame();
    if (++frame == 1 && afterFirstFrame) afterFirstFrame(engine);
  }
  if (!windowed) {
    // Host answers asked for in the last frames still count: the run ends after them.
    if (waitAnswers) engine.mainThread().AwaitAnswers(std::chrono::seconds(10));
    // The order matters: answers and background work finish first, DeliverQueued then passes their
    // results on, and Follow looks once more, since a delivery may have replaced the controller or
    // won a level on it.
    engine.mainThread().AwaitIdle(std::chrono::seconds(10));
    engine.DeliverQueued();
    levels.Follow();
  }
  engine.Quit();
  if (recordFile) RecordedRun::Finish(engine, input.taps);
  // The script and autoplay are refused in a replay, so the tap count in the transcript comes from
  // the recording.
  int taps = replay ? replay->taps : input.taps;
  // Flushed before the error count is read below, which decides the exit status.
  engine.scriptErrors().Flush();
  presenter->Finish();
  int coins = engine.settings().GetInt("coins", 0);
  int errors = engine.scriptErrors().count();
  std::fprintf(stderr, "transcript: %lld frames, %.1f s, %d taps, %d levels won, %d coins, %d script errors\n", frame,
               engine.time().time, taps, levels.levels(), coins, errors);
  // A CI job running the game headless catches a broken script by the exit status.
  if (replay && engine.recording().diverged()) return 1;
  // Script errors fail headless runs only; in a window they were shown on the panel and the status
  // is 0. A replay that diverged has already returned 1 in either case.
  return !windowed && errors > 0 ? 1 : 0;
}

// Takes --match, --server and --player out of its own copy of args before RunGame sees it, because
// RunGame refuses options it does not know.
int Play(Args args) {
  if (args.Help()) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  RunSettings settings;
  bool match = args.Flag("--match");
  auto server = args.Value("--server");
  if (server && !match) throw UsageError("--server needs --match");
  settings.recordable = settings.replayable = true;
  auto player = args.Value("--player");
  if (player && !match) throw UsageError("--player needs --match");
  if (player) {
    // The length test refuses "12", which would otherwise pass on its first digit.
    if (player->size() != 1 || (*player)[0] < '1' || (*player)[0] > '6')
      throw UsageError("--player: '" + *player + "' is not a player (1 to 6)");
    settings.launchArgs["matchPlayer"] = *player;
  }
  if (!match) {
    return RunGame(args, [](Engine& e) { e.scenes().LoadScene(MainScene(e.dataPath())); }, nullptr, settings);
  }
  if (server) {
    std::string ip = *server, port;
    if (auto colon = server->find(':'); colon != std::string::npos) ip = server->substr(0, colon), port = server->substr(colon + 1);
    if (!IsIPv4(ip)) throw UsageError("--server takes ADDR[:PORT] with a numeric IPv4 address, not '" + *server + "'");
    if (auto colon = server->find(':'); colon != std::string::npos) {
      char* end = nullptr;
      long p = std::strtol(port.c_str(), &end, 10);
      if (port.empty() || *end || p < 1 || p > 65535) throw UsageError("--server: '" + port + "' is not a port (1 to 65535)");
      // The parsed number is stored instead of the typed text, so "08899" is passed on as "8899".
      settings.launchArgs["matchServerPort"] = std::to_string(p);
    }
    settings.launchArgs["matchServerIP"] = ip;
  }
  // The match server and the opponent run on the clock: headless matches keep pace with it.
  settings.realTime = true;
  settings.headlessSeconds = 30;
  // Goes into the header of a recording and loads nothing by itself; the lambda below does that.
  // Both have to name the same scene, or a replay would start in a different one.
  settings.startScene = "Match";
  return RunGame(args, [](Engine& e) { e.scenes().LoadScene("Match"); }, nullptr, settings);
}

}  // namespace mg::cli

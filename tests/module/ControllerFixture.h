/*
 * Boots the mini-game scene with a chosen entry script and collects the engine's trace lines,
 * which the tests then search for exact Lua, audio and host calls. Boot may be called again within
 * one test; the trace keeps growing until the test clears it.
 */
#pragma once
// The mini-game scene with a recording Lua game, shared by the tests of minigame/'s classes.
#include <algorithm>
#include <string>
#include <vector>

#include "Fixture.h"
#include "Scenes.h"

namespace mg::test {

class Controller : public ModuleFixture {
 protected:
  void Boot(const std::string& game = kRecordingGame, const std::string& fields = "") {
    WriteGameFile("Resources/Lua/Pipsling.lua", game);
    for (const char* clip : {"Bg", "Click", "DartShoot"}) WriteGameFile(std::string("Resources/Music/") + clip + ".wav", "RIFF");
    Start();
    // The sink must be in place before Build, or the calls made at start-up would be missing from
    // the trace.
    engine->SetTraceSink([this](const std::string& l) { trace.push_back(l); });
    Build(MiniGameScene(fields));
    Frames(1);
  }
  bool Traced(const std::string& l) const { return std::find(trace.begin(), trace.end(), l) != trace.end(); }
  int Lua(const std::string& call) const { return int(std::count(trace.begin(), trace.end(), "lua> " + call)); }
  std::vector<std::string> trace;
};

}  // namespace mg::test

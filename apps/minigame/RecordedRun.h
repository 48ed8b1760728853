#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/RunRecording.h"

namespace mg {
class Engine;
}

namespace mg::cli {

// `play --record` and `play --replay`: what the command line adds to a recording (the game
// folder and the scene the run starts with) and how a replay is set up from one.
struct RecordedRun {
  std::vector<RunRecording::Entry> entries;
  std::string game;        // --game, else the recorded folder
  std::string startScene;
  std::string dataDir;     // --data (a new folder), else a temporary one removed at the end
  long long frames = 0;    // as many as the recorded run had
  int taps = 0;            // the recorded run's own count
  std::shared_ptr<void> cleanup;

  // Throws UsageError with a one-line reason.
  static RecordedRun Load(const std::string& file, const std::optional<std::string>& gameOption, const std::optional<std::string>& dataOption);
  static std::vector<RunRecording::Entry> Header(const std::string& game, const std::string& startScene);
  // After the run: the end entry with the run's own count of taps.
  static void Finish(Engine& engine, int taps);
  // Before the first frame; throws UsageError naming a game file that differs.
  void Start(Engine& engine);
  // Before each frame: the host's messages recorded for it (an embedding host's LoadConfigInfo).
  static void BeforeFrame(Engine& engine);
};

}  // namespace mg::cli

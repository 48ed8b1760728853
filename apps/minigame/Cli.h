#pragma once
#include <optional>
#include <stdexcept>
#include <string>
#include <functional>
#include <map>
#include <vector>

namespace mg::cli {

// A bad command line: the message is the one-line reason; exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Options of the form --name VALUE and --flag, plus positional words, in order.
class Args {
 public:
  Args(std::vector<std::string> words) : words_(std::move(words)) {}
  bool Flag(const std::string& name);
  std::optional<std::string> Value(const std::string& name);
  std::optional<double> Number(const std::string& name, double min, double max);
  // An option followed by `count` values ("--screenshot-every S DIR").
  std::optional<std::vector<std::string>> Values(const std::string& name, size_t count);
  // The first word, when it is not an option ("launch DIR ...").
  std::optional<std::string> Front();
  // The remaining words; an unknown option among them is a usage error.
  std::vector<std::string> Rest();
  bool Help() { return Flag("--help") || Flag("-h"); }

 private:
  std::vector<std::string> words_;
};

}  // namespace mg::cli

namespace mg {
class Engine;
}

namespace mg::cli {

// The frame loop shared by play and launch: parses the common options, sets up the engine,
// calls `start` before the first frame and `afterFirstFrame` after it, and runs to the end.
struct RunSettings {
  std::map<std::string, std::string> launchArgs;  // handed to the engine for this run
  bool realTime = false;        // headless frames keep pace with the clock (a network peer runs on it)
  double headlessSeconds = 20;  // default length of a headless run
  bool recordable = false;      // --record (play and launch)
  bool replayable = false;      // --replay (play)
  std::string startScene;       // the scene `start` loads; empty: the game's main scene
  // Whether scripts in the data folder's Lua download folder come first: a launch copies the
  // game's script there; a run of a game folder runs the folder's own scripts.
  bool scriptDownloads = false;
};
int RunGame(Args& args, std::function<void(Engine&)> start, const std::function<void(Engine&)>& afterFirstFrame,
            RunSettings settings = {});
int Play(Args args);
// The option list of play, which launch shares.
const char* PlayOptionsHelp();
int Launch(Args args);
// Starts the launcher scene as `launch` does: the loader's failures count as script errors.
void StartLauncher(Engine& engine);
int Pack(Args args);
int Check(Args args);
int Api(Args args);
// The Lua definitions of a game's state (what `api --lua-defs` writes).
std::string ModuleLuaDefinitions();
struct GameCheckResult;
// Prints a check's problems (or "DIR: ok ..."); 1 when there were problems.
int ReportCheck(const std::string& dir, const GameCheckResult& r);
int Prefs(Args args);
int New(Args args);
int Run(int argc, char** argv);

}  // namespace mg::cli

/*
 * Turns a recording file into the settings of a replay and feeds its recorded messages back to the
 * engine. Load reads the entries and works out game, scene, frame count and data folder; Start
 * then hands the entries to the engine, and BeforeFrame takes the messages out of the engine's
 * recording. Header and Finish build the entries at either end of a recording that Load later
 * looks for.
 */
#include "RecordedRun.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include "Cli.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"

namespace mg::cli {

namespace fs = std::filesystem;

namespace {
std::optional<std::string> HeaderValue(const std::vector<RunRecording::Entry>& entries, const std::string& kind) {
  for (auto& e : entries)
    if (e.frame == RunRecording::kHeaderFrame && e.kind == kind) return e.data;
  return std::nullopt;
}
}  // namespace

RecordedRun RecordedRun::Load(const std::string& file, const std::optional<std::string>& gameOption, const std::optional<std::string>& dataOption) {
  RecordedRun run;
  try {
    run.entries = RunRecording::Read(file);
  } catch (const std::exception& e) {
    throw UsageError(e.what());
  }
  auto game = HeaderValue(run.entries, "game-dir");
  auto scene = HeaderValue(run.entries, "start-scene");
  if (!game || !scene || scene->empty()) throw UsageError(file + ": not a recording of minigame play");
  run.game = gameOption.value_or(*game);
  run.startScene = *scene;
  // An end entry holds the frame count as its own frame. Without one the count is the last entry's
  // frame plus one, so a last entry in frame 41 gives 42.
  if (!run.entries.empty() && run.entries.back().kind == "end") {
    run.frames = run.entries.back().frame;
    auto f = RunRecording::Fields(run.entries.back().data);
    // Fewer than 10 characters keeps the number within int, as 999999999 still fits.
    if (f && f->size() == 1 && !(*f)[0].empty() && (*f)[0].size() < 10) run.taps = std::atoi((*f)[0].c_str());
  } else {
    // A run that died: everything up to its last entry.
    run.frames = run.entries.empty() ? 0 : run.entries.back().frame + 1;
    std::fprintf(stderr, "minigame play: warning: %s has no end; the recorded run stopped in frame %lld\n", file.c_str(), run.frames);
  }
  // The replay writes the recorded settings store: never into one that holds anything.
  if (dataOption) {
    std::error_code ec;
    // is_empty returns false on an error, so a folder that exists but cannot be read is refused
    // too.
    if (fs::exists(*dataOption, ec) && !fs::is_empty(*dataOption, ec))
      throw UsageError("--replay needs a new or empty --data folder, and '" + *dataOption + "' holds files");
    run.dataDir = *dataOption;
  } else {
    std::string templ = (fs::temp_directory_path() / "minigame-replay-XXXXXX").string();
    // mkdtemp replaces the X's in place, so templ holds the real folder name from here on.
    if (!mkdtemp(templ.data())) throw std::runtime_error("cannot make a temporary data folder");
    run.dataDir = templ;
    // The pointer is null but its deleter still runs, once, when the last copy of the run goes. It
    // captures the path by value because templ ends with this block, and uses the error_code
    // overload so that a failed removal does not throw from a deleter.
    run.cleanup = std::shared_ptr<void>(nullptr, [templ](void*) {
      std::error_code ec;
      fs::remove_all(templ, ec);
    });
  }
  return run;
}

std::vector<RunRecording::Entry> RecordedRun::Header(const std::string& game, const std::string& startScene) {
  return {{RunRecording::kHeaderFrame, "game-dir", game}, {RunRecording::kHeaderFrame, "start-scene", startScene}};
}

void RecordedRun::Finish(Engine& engine, int taps) {
  std::string data;
  RunRecording::AddField(data, std::to_string(taps));
  engine.recording().Finish(data);
}

void RecordedRun::Start(Engine& engine) {
  try {
    // The entries are moved out, so Start works once per loaded run.
    engine.StartReplay(std::move(entries));
  } catch (const std::exception& e) {
    throw UsageError(std::string("cannot replay: ") + e.what());
  }
}

void RecordedRun::BeforeFrame(Engine& engine) {
  RunRecording& rec = engine.recording();
  while (auto data = rec.Take("message")) {
    auto f = RunRecording::Fields(*data);
    if (!f || f->size() != 3) {
      rec.Diverged("a bad message entry");
      continue;
    }
    // The Json is built inside the lambda, so a parse error is raised within Guarded just like one
    // from the send. A target that is not found is passed over.
    if (Entity* target = engine.Find((*f)[0])) engine.Guarded([&] { SendMessage(engine, *target, (*f)[1], Json((*f)[2])); });
  }
}

}  // namespace mg::cli

// The engine's side of record and replay: what a recording holds for the whole run (its
// header) and what each frame takes from outside in the engine itself (input, frame length).
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <map>
#include <stdexcept>

#include "platform/core/Engine.h"
#include "platform/prefs/SettingsStore.h"

namespace mg {

namespace {

using Entry = RunRecording::Entry;
namespace fs = std::filesystem;

// Enough to tell a changed game file from the recorded one (not a defence against forgery: the
// recording and the game come from the same person).
std::string FileHash(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the game's file '" + p.string() + "'");
  // Each byte is mixed in modulo 2^64, so order counts as well as content. Recordings store the
  // result, so changing the constants or the mixing makes existing ones fail their file check.
  uint64_t h = 1469598103934665603ull;
  char buf[65536];
  while (in) {
    in.read(buf, sizeof buf);
    // The last read comes up short and fails the stream, but gcount still tells how many bytes it
    // brought, so the tail is hashed before the loop ends.
    for (std::streamsize i = 0; i < in.gcount(); ++i) h = (h ^ uint8_t(buf[i])) * 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, h);
  return text;
}

// Game files by path relative to the game folder, in order.
constexpr size_t kMaxGameFiles = 20000;
// 1,073,741,824 bytes. The message thrown in GameFiles spells the limit out as 1 GiB, so the two
// must change together.
constexpr uintmax_t kMaxGameBytes = uintmax_t(1) << 30;
// Recording and replay both list the folder through this function, so their paths and hashes
// compare like for like. An empty or missing folder gives an empty list, not an error.
std::vector<std::pair<std::string, std::string>> GameFiles(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> out;
  uintmax_t bytes = 0;
  std::error_code ec;
  if (dir.empty() || !fs::is_directory(dir, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    if (out.size() == kMaxGameFiles)
      throw std::runtime_error("the game folder holds more than " + std::to_string(kMaxGameFiles) + " files");
    bytes += it->file_size(ec);
    if (bytes > kMaxGameBytes) throw std::runtime_error("the game folder holds more than 1 GiB");
    out.emplace_back(fs::relative(it->path(), dir, ec).generic_string(), FileHash(it->path()));
  }
  // Directory iteration has no set order; sorting gives the same list for the same files.
  std::sort(out.begin(), out.end());
  return out;
}

std::string Fields(std::initializer_list<std::string_view> fields) {
  std::string out;
  for (auto f : fields) RunRecording::AddField(out, f);
  return out;
}

// Accepts a text only when all of it is a number in range: "12x" fails on *end, an overflow on
// errno, which is cleared first because strtoll does not reset it. The longest plain value,
// -9223372036854775808, has 20 characters.
std::optional<long long> Whole(const std::string& t) {
  if (t.empty() || t.size() > 20) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(t.c_str(), &end, 10);
  if (*end || errno) return std::nullopt;
  return v;
}

// These words are stored in recordings and matched again by ReplayFrameInput, so renaming one
// breaks recordings already made.
const char* EventName(Input::Event e) {
  switch (e) {
    case Input::Event::Down: return "down";
    case Input::Event::Up: return "up";
    case Input::Event::Move: return "move";
    case Input::Event::KeyDown: return "key-down";
    case Input::Event::KeyUp: return "key-up";
  }
  return "move";
}

// Hexadecimal floating point keeps every bit, so ParseNum gets the same value back: 0.1 is written
// as 0x1.999999999999ap-4.
std::string Num(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%a", v);
  return text;
}

std::optional<double> ParseNum(const std::string& t) {
  if (t.empty() || t.size() > 40) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  if (*end || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

void Engine::GateInput() {
  // The gate answers false during a replay, where ReplayFrameInput supplies the recorded events
  // instead. A recording notes a key event as two fields, name and key, and a pointer event as
  // three, name, x and y; the replay checks these counts.
  input_.SetGate([this](Input::Event e, Vec2 p, const Key& k) {
    if (recording_.replaying()) return false;
    if (recording_.recording()) {
      bool key = e == Input::Event::KeyDown || e == Input::Event::KeyUp;
      recording_.Note("input", key ? Fields({EventName(e), k}) : Fields({EventName(e), Num(p.x), Num(p.y)}));
    }
    return true;
  });
}

void Engine::ReplayFrameInput(double& dt) {
  // Only a frame length other than this one is noted, and a replay assumes it for a frame without
  // a note. At a target of 60 it is 1/60 s; the max avoids a division by zero.
  double fixed = 1.0 / std::max(1, time_.targetFrameRate);
  if (recording_.recording()) {
    if (dt != fixed) recording_.Note("dt", Num(dt));
    return;
  }
  if (!recording_.replaying()) return;
  dt = fixed;
  if (auto d = recording_.Take("dt")) {
    // A length that is unreadable or outside 0 to 3600 s is reported as a divergence, and the
    // frame goes on with the fixed length.
    if (auto v = ParseNum(*d); v && *v >= 0 && *v <= 3600) dt = *v;
    else recording_.Diverged("a bad frame length");
  }
  while (auto data = recording_.Take("input")) {
    auto f = RunRecording::Fields(*data);
    if (!f || f->empty()) {
      recording_.Diverged("a bad input entry");
      continue;
    }
    const std::string& what = (*f)[0];
    static const Input::Event all[] = {Input::Event::Down, Input::Event::Up, Input::Event::Move, Input::Event::KeyDown, Input::Event::KeyUp};
    const Input::Event* e = std::find_if(std::begin(all), std::end(all), [&](Input::Event x) { return what == EventName(x); });
    bool key = e != std::end(all) && (*e == Input::Event::KeyDown || *e == Input::Event::KeyUp);
    std::optional<double> x, y;
    if (e != std::end(all) && !key && f->size() == 3) x = ParseNum((*f)[1]), y = ParseNum((*f)[2]);
    // x and y are both set only for a pointer event with three fields and two finite numbers, so
    // this one test catches unknown names, wrong counts and bad coordinates.
    if (e == std::end(all) || (key ? f->size() != 2 : !(x && y))) {
      recording_.Diverged("a bad input entry");
      continue;
    }
    input_.Apply(*e, key ? Vec2{} : Vec2{float(*x), float(*y)}, key ? (*f)[1] : Key());
  }
}

void Engine::DeliverQueued() {
  // Callbacks run through Guarded, so one that throws is logged and does not keep the rest from
  // running.
  auto guard = [this](const std::function<void()>& fn) { Guarded(fn); };
  recording_.DeliverAnswers(guard);
  mainThread_.Drain(guard);
}

uint64_t Engine::SystemClock() {
  if (recording_.replaying()) {
    auto d = recording_.Take("clock");
    char* end = nullptr;
    // The largest 64-bit value, 18446744073709551615, has 20 digits. For a missing, empty or
    // longer entry end stays null, so a divergence is reported and 0 returned; a replay does not
    // fall back to the real clock.
    unsigned long long v = d && !d->empty() && d->size() <= 20 ? std::strtoull(d->c_str(), &end, 10) : 0;
    if (!d || !end || *end) recording_.Diverged("the system clock was read");
    return v;
  }
  uint64_t v = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  if (recording_.recording()) recording_.Note("clock", std::to_string(v));
  return v;
}

void Engine::StartRecording(const std::string& path, const std::vector<Entry>& extra) {
  if (time_.frameCount > 0) throw std::runtime_error("a recording starts before the first frame");
  std::vector<Entry> header;
  auto add = [&](const char* kind, std::string data) { header.push_back({RunRecording::kHeaderFrame, kind, std::move(data)}); };
  for (auto& [file, hash] : GameFiles(options_.dataPath)) add("game-file", Fields({file, hash}));
  add("seed", Fields({std::to_string(random_.seed()), random_.fixed() ? "fixed" : "free"}));
  // The calendar runs on play time from here, so the replay sees the same dates.
  if (!localClock_.IsSet()) localClock_.Set(DateTime::SystemNow());
  add("now", localClock_.Now().ToString());
  add("screen", Fields({std::to_string(options_.screenWidth), std::to_string(options_.screenHeight)}));
  add("script-downloads", options_.scriptDownloads ? "on" : "off");
  for (auto& [name, value] : options_.launchArgs) add("launch-arg", Fields({name, value}));
  for (auto& e : settings().List()) {
    // The type is stored beside the value, so that a replay can tell the number 5 from the text
    // "5".
    if (auto* i = std::get_if<long long>(&e.value)) add("setting", Fields({e.key, "int", std::to_string(*i)}));
    else add("setting", Fields({e.key, "string", std::get<std::string>(e.value)}));
  }
  // The caller's entries go into the header whatever frame they name. StartReplay passes over
  // kinds it does not know.
  for (const Entry& e : extra) header.push_back({RunRecording::kHeaderFrame, e.kind, e.data});
  recording_.Record(path, header);
}

void Engine::StartReplay(std::vector<Entry> entries) {
  if (time_.frameCount > 0) throw std::runtime_error("a replay starts before the first frame");
  auto bad = [](const std::string& what) { return std::runtime_error("the recording has a bad '" + what + "' entry"); };
  std::map<std::string, std::string> recorded;
  // The files are compared before anything in the engine changes, so a recording that does not fit
  // this game folder is refused with the settings untouched.
  for (const Entry& e : entries) {
    if (e.frame != RunRecording::kHeaderFrame || e.kind != "game-file") continue;
    auto f = RunRecording::Fields(e.data);
    if (!f || f->size() != 2) throw bad("game-file");
    recorded[(*f)[0]] = (*f)[1];
  }
  auto files = GameFiles(options_.dataPath);
  for (auto& [file, hash] : files) {
    auto it = recorded.find(file);
    if (it == recorded.end()) throw std::runtime_error("the game's file '" + file + "' is not in the recording");
    if (it->second != hash) throw std::runtime_error("the game's file '" + file + "' differs from the recording");
    recorded.erase(it);
  }
  if (!recorded.empty()) throw std::runtime_error("the game's file '" + recorded.begin()->first + "' is missing");

  // Gathered here and applied only after the whole header has parsed, so a bad entry cannot leave
  // the store with half of the recorded settings.
  std::optional<DateTime> now;
  std::optional<std::pair<uint64_t, bool>> seed;
  std::vector<std::pair<std::string, SettingsStore::Value>> values;
  std::map<std::string, std::string> launchArgs;
  for (const Entry& e : entries) {
    // Header entries must stand together at the front: the first entry of a frame ends the
    // reading.
    if (e.frame != RunRecording::kHeaderFrame) break;
    auto f = RunRecording::Fields(e.data);
    if (e.kind == "now") {
      now = DateTime::Parse(e.data);
      if (!now) throw bad("now");
    } else if (e.kind == "seed") {
      char* end = nullptr;
      // strtoull would accept a sign and turn -1 into 18446744073709551615, so the first character
      // must be a digit.
      if (!f || f->size() != 2 || (*f)[0].empty() || (*f)[0].size() > 20 || (*f)[0][0] < '0' || (*f)[0][0] > '9') throw bad("seed");
      errno = 0;
      unsigned long long v = std::strtoull((*f)[0].c_str(), &end, 10);
      if (*end || errno) throw bad("seed");
      seed = {uint64_t(v), (*f)[1] == "fixed"};
    } else if (e.kind == "screen") {
      std::optional<long long> w, h;
      if (f && f->size() == 2) w = Whole((*f)[0]), h = Whole((*f)[1]);
      if (!w || !h || *w < 1 || *h < 1 || *w > 16384 || *h > 16384) throw bad("screen");
      SetScreenSize(int(*w), int(*h));
    } else if (e.kind == "script-downloads") {
      if (e.data != "on" && e.data != "off") throw bad("script-downloads");
      options_.scriptDownloads = e.data == "on";
    } else if (e.kind == "launch-arg") {
      if (!f || f->size() != 2 || (*f)[0].empty()) throw bad("launch-arg");
      launchArgs[(*f)[0]] = (*f)[1];
    } else if (e.kind == "setting") {
      if (!f || f->size() != 3 || (*f)[0].empty()) throw bad("setting");
      if ((*f)[1] == "int") {
        auto v = Whole((*f)[2]);
        if (!v) throw bad("setting");
        values.emplace_back((*f)[0], *v);
      } else if ((*f)[1] == "string") {
        values.emplace_back((*f)[0], (*f)[2]);
      } else {
        throw bad("setting");
      }
    }
  }
  if (!now) throw std::runtime_error("the recording has no 'now' entry");
  if (!seed) throw std::runtime_error("the recording has no 'seed' entry");
  localClock_.Set(*now);
  random_.Seed(seed->first, seed->second);
  // What the launch handed the module (a chosen player, the server) is the recorded run's.
  options_.launchArgs = std::move(launchArgs);
  SettingsStore& store = settings();
  {
    SettingsStore::Transaction t(store);
    // Existing keys are deleted first, so a setting the recorded run lacked does not carry over
    // into the replay.
    for (auto& e : store.List()) store.Delete(e.key);
    for (auto& [key, value] : values) {
      if (auto* i = std::get_if<long long>(&value)) store.SetInt(key, *i);
      else store.SetString(key, std::get<std::string>(value));
    }
    t.Commit();
  }
  // Comes last, because both passes above read entries, which is moved away here.
  recording_.Replay(std::move(entries));
}

}  // namespace mg

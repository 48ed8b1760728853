/*
 * Writes noted data of a run to a file as it happens and later hands it back at the same frames.
 * Record opens the file, Note appends entries stamped with the current frame, and Finish closes it
 * with an "end" entry; Read and Parse turn such a file into entries, which Replay indexes by kind
 * for Take. Answers pass through in both directions: a recording notes them as they are delivered,
 * and a replay makes DeliverAnswers take them from the entries. Replay relies on frame numbers
 * that do not decrease through the file.
 */
#include "platform/core/RunRecording.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "platform/core/Log.h"
#include "platform/core/MainThreadQueue.h"
#include "platform/core/Time.h"

namespace mg {

namespace {

bool IsKind(std::string_view k) {
  // A kind cannot contain a space or a line end, since Parse splits the entry line at those.
  if (k.empty() || k.size() > 32) return false;
  return std::all_of(k.begin(), k.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// A decimal number without sign (or with '-' when `negative` is allowed), fitting in long long,
// written as the writer writes it: no leading zero, so that every number has one spelling.
std::optional<long long> Number(std::string_view t, bool negative) {
  bool minus = negative && !t.empty() && t[0] == '-';
  if (minus) t.remove_prefix(1);
  // At most 18 digits keeps the value below 10^18, so the sum below cannot overflow a long long.
  if (t.empty() || t.size() > 18 || (t.size() > 1 && t[0] == '0')) return std::nullopt;
  long long v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return minus ? -v : v;
}

}  // namespace

RunRecording::~RunRecording() {
  if (file_) std::fclose(file_);
}

long long RunRecording::frame() const { return time_.frameCount; }

void RunRecording::Record(const std::string& path, const std::vector<Entry>& header) {
  if (mode() != Mode::Off) throw std::runtime_error("a recording or replay is already running");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create the recording '" + path + "'");
  file_ = f;
  path_ = path;
  std::fprintf(file_, "%s %d\n", kMagic, kVersion);
  for (const Entry& e : header) Write(kHeaderFrame, e.kind, e.data);
  // Header entries do not count towards the size allowed per minute of play.
  written_ = 0;
  std::fflush(file_);
  // Set last, so that a thread which sees the recording mode through an acquiring load also sees
  // the open file.
  mode_.store(Mode::Recording, std::memory_order_release);
}

// An entry is a line with kind, frame and data length, then the raw data and a line end that the
// length leaves out. Kind "answer" at frame 12 with data "abc" gives "answer 12 3", then "abc".
// The size added to written_ must stay the same sum that Note tests.
void RunRecording::Write(long long frame, std::string_view kind, std::string_view data) {
  std::fprintf(file_, "%s %lld %zu\n", std::string(kind).c_str(), frame, data.size());
  if (!data.empty()) std::fwrite(data.data(), 1, data.size(), file_);
  std::fputc('\n', file_);
  written_ += kind.size() + data.size() + 24;
}

void RunRecording::Note(std::string_view kind, std::string_view data) {
  if (!recording() || !file_) return;
  // Every started minute of play may add its share.
  double minutes = std::floor(time_.unscaledTime / 60.0) + 1;
  // At 61 seconds minutes is 2, so two shares are allowed in total. The test comes before the
  // write: an entry that would pass the limit drops the whole recording.
  if (written_ + kind.size() + data.size() + 24 > uint64_t(minutes) * kBytesPerMinute) {
    Drop("it grew past " + std::to_string(kBytesPerMinute >> 20) + " MiB per minute of play");
    return;
  }
  Write(frame(), kind, data);
  // A run that dies keeps what it noted up to then.
  std::fflush(file_);
}

void RunRecording::Drop(const std::string& why) {
  // Closed before it is removed, because some platforms refuse to delete an open file. A failed
  // removal is ignored through ec.
  std::fclose(file_);
  file_ = nullptr;
  std::error_code ec;
  std::filesystem::remove(path_, ec);
  mode_.store(Mode::Off, std::memory_order_release);
  log_.Warning("recording '" + path_ + "' dropped: " + why);
}

void RunRecording::Finish(std::string_view data) {
  if (!recording() || !file_) return;
  Write(frame(), "end", data);
  bool ok = std::fflush(file_) == 0;
  // fclose can still report a failed write. It stands left of the && so that the file is closed
  // even when the flush failed.
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  mode_.store(Mode::Off, std::memory_order_release);
  if (!ok) log_.Warning("recording '" + path_ + "' could not be written in full");
}

std::vector<RunRecording::Entry> RunRecording::Read(const std::string& path, Log* log) {
  std::error_code ec;
  uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) throw std::runtime_error(path + ": cannot read the recording");
  // Tested before the buffer is allocated, so an oversized file costs no memory.
  if (size > kMaxFileBytes)
    throw std::runtime_error(path + ": " + std::to_string(size) + " bytes, more than the limit of " + std::to_string(kMaxFileBytes));
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error(path + ": cannot read the recording");
  std::string bytes(size, '\0');
  size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  bytes.resize(got);
  try {
    return Parse(bytes, log);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
}

// A file that breaks off in its last entry is still usable: that entry is left out with a warning,
// if there is a log, and the ones before it are returned. Malformed content throws instead.
std::vector<RunRecording::Entry> RunRecording::Parse(std::string_view in, Log* log) {
  std::string magic = std::string(kMagic) + " ";
  size_t eol = in.find('\n');
  if (in.substr(0, magic.size()) != magic || eol == std::string_view::npos) throw std::runtime_error("not a minigame recording");
  auto version = Number(in.substr(magic.size(), eol - magic.size()), false);
  if (!version) throw std::runtime_error("not a minigame recording");
  if (*version != kVersion)
    throw std::runtime_error("recording format version " + std::to_string(*version) + ", this build reads version " + std::to_string(kVersion));
  std::vector<Entry> out;
  size_t pos = eol + 1;
  long long lastFrame = kHeaderFrame;
  while (pos < in.size()) {
    size_t end = in.find('\n', pos);
    // The longest valid line is 32 characters of kind, 19 of frame, 18 of length and two spaces,
    // 71 in all. A longer stretch without a line end is therefore damage, not a cut entry.
    if (end == std::string_view::npos || end - pos > 80) {
      if (end == std::string_view::npos && in.size() - pos <= 80) {
        if (log) log->Warning("recording: the last entry is cut short and left out");
        break;
      }
      throw std::runtime_error("entry " + std::to_string(out.size() + 1) + ": bad entry line");
    }
    std::string_view line = in.substr(pos, end - pos);
    // A missing first space makes s2 npos as well, so the single test of s2 below covers both.
    size_t s1 = line.find(' '), s2 = s1 == std::string_view::npos ? s1 : line.find(' ', s1 + 1);
    std::string where = "entry " + std::to_string(out.size() + 1) + ": ";
    if (out.size() == kMaxEntries) throw std::runtime_error("more than " + std::to_string(kMaxEntries) + " entries");
    if (s2 == std::string_view::npos) throw std::runtime_error(where + "bad entry line");
    std::string_view kind = line.substr(0, s1);
    auto frame = Number(line.substr(s1 + 1, s2 - s1 - 1), true);
    auto length = Number(line.substr(s2 + 1), false);
    if (!IsKind(kind)) throw std::runtime_error(where + "bad kind");
    if (!frame || *frame < kHeaderFrame) throw std::runtime_error(where + "bad frame number");
    // Take stops at the first entry of a later frame, so it would miss entries that were out of
    // order.
    if (*frame < lastFrame) throw std::runtime_error(where + "frame " + std::to_string(*frame) + " comes after frame " + std::to_string(lastFrame));
    if (!length || uint64_t(*length) > kMaxEntryBytes) throw std::runtime_error(where + "bad length");
    size_t data = end + 1;
    // The extra byte is the line end after the data.
    if (in.size() - data < uint64_t(*length) + 1) {
      if (log) log->Warning("recording: the last entry is cut short and left out");
      break;
    }
    if (in[data + size_t(*length)] != '\n') throw std::runtime_error(where + "no line end after the data");
    out.push_back({*frame, std::string(kind), std::string(in.substr(data, size_t(*length)))});
    lastFrame = *frame;
    pos = data + size_t(*length) + 1;
    // Whatever follows the end entry is not read, which keeps it the last one, where End looks for
    // it.
    if (kind == "end") break;
  }
  return out;
}

void RunRecording::Replay(std::vector<Entry> entries) {
  if (mode() != Mode::Off) throw std::runtime_error("a recording or replay is already running");
  entries_ = std::move(entries);
  byKind_.clear();
  cursor_.clear();
  // Positions are stored in file order, so each kind can be taken independently of the others.
  for (size_t i = 0; i < entries_.size(); ++i) byKind_[entries_[i].kind].push_back(i);
  mode_.store(Mode::Replaying, std::memory_order_release);
}

std::vector<std::string> RunRecording::Header(std::string_view kind) const {
  std::vector<std::string> out;
  for (const Entry& e : entries_)
    if (e.frame == kHeaderFrame && e.kind == kind) out.push_back(e.data);
  return out;
}

// Each kind has a cursor that only moves forward. With entries at frames 5, 5 and 8, two calls at
// frame 5 return data and a third returns nothing, leaving 8 in place. If the next call comes at
// frame 9, the entry of frame 8 is skipped and reported as a divergence.
std::optional<std::string> RunRecording::Take(std::string_view kind) {
  if (!replaying()) return std::nullopt;
  auto list = byKind_.find(kind);
  if (list == byKind_.end()) return std::nullopt;
  auto c = cursor_.find(kind);
  if (c == cursor_.end()) c = cursor_.emplace(std::string(kind), 0).first;
  size_t& i = c->second;
  long long now = frame();
  while (i < list->second.size()) {
    const Entry& e = entries_[list->second[i]];
    if (e.frame == kHeaderFrame) {
      ++i;
      continue;
    }
    if (e.frame > now) return std::nullopt;
    ++i;
    if (e.frame == now) return e.data;
    Diverged("a '" + std::string(kind) + "' entry of frame " + std::to_string(e.frame) + " was not taken");
  }
  return std::nullopt;
}

long long RunRecording::LastFrame() const { return entries_.empty() ? -1 : entries_.back().frame; }

std::optional<std::string> RunRecording::End() const {
  if (!entries_.empty() && entries_.back().kind == "end") return entries_.back().data;
  return std::nullopt;
}

void RunRecording::Diverged(const std::string& what) {
  // Only the first divergence is logged, since later ones are often just its consequences.
  if (diverged_) return;
  diverged_ = true;
  log_.Error("replay: the run left its recording at frame " + std::to_string(frame()) + ": " + what);
}

void RunRecording::Answer(std::string handler, std::string data, std::function<void()> run) {
  // A replay takes its answers from the recording alone.
  if (replaying()) return;
  // The entry is noted when the queue runs the answer, not when it is posted, so it carries the
  // frame of delivery. It is written before run(), ahead of anything that run() notes itself.
  queue_.PostAnswer([this, handler = std::move(handler), data = std::move(data), run = std::move(run)] {
    if (recording()) {
      std::string entry;
      AddField(entry, handler);
      Note("answer", entry + data);
    }
    run();
  });
}

void RunRecording::LocalAnswer(std::string handler, std::function<void()> run) {
  if (!replaying()) {
    // Recorded as a handler name without data; DeliverAnswers knows a local answer by that single
    // field.
    Answer(std::move(handler), {}, std::move(run));
    return;
  }
  std::lock_guard lock(heldMutex_);
  held_[std::move(handler)] = std::move(run);
  heldChanged_.notify_all();
}

void RunRecording::DeliverAnswers(const std::function<void(const std::function<void()>&)>& guard) {
  if (!replaying()) {
    queue_.DrainAnswers(guard);
    return;
  }
  while (auto data = Take("answer")) {
    auto fields = Fields(*data);
    auto h = fields && !fields->empty() ? handlers_.find(fields->front()) : handlers_.end();
    if (h == handlers_.end() && fields && fields->size() == 1) {
      // A local answer: the replay's own, once its worker has made it.
      std::function<void()> run;
      {
        std::unique_lock lock(heldMutex_);
        // Blocks this thread until the worker has delivered, for 60 seconds at most; the mutex is
        // released while it waits.
        heldChanged_.wait_for(lock, std::chrono::seconds(60), [&] { return held_.count(fields->front()) > 0; });
        // Moved out under the lock but run after it is released, so the callback may itself call
        // LocalAnswer, which takes the same mutex.
        if (auto it = held_.find(fields->front()); it != held_.end()) run = std::move(it->second), held_.erase(it);
      }
      if (run) guard(run);
      else Diverged("'" + fields->front() + "' did not arrive");
      continue;
    }
    if (h == handlers_.end()) {
      Diverged("an answer nobody waits for");
      continue;
    }
    // The handler's own fields follow its name.
    size_t skip = std::to_string(fields->front().size()).size() + 1 + fields->front().size();
    // A view into data, valid only during this turn of the loop; a handler must copy what it
    // keeps.
    std::string_view rest = std::string_view(*data).substr(skip);
    auto& run = h->second;
    guard([&] { run(rest); });
  }
}

// The length in front lets a field hold any bytes, colons included: "a:b" becomes "3:a:b".
void RunRecording::AddField(std::string& out, std::string_view field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

// Empty input gives an empty list; a missing colon, a bad length or one that runs past the end
// gives nullopt.
std::optional<std::vector<std::string>> RunRecording::Fields(std::string_view data) {
  std::vector<std::string> out;
  while (!data.empty()) {
    size_t colon = data.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto n = Number(data.substr(0, colon), false);
    if (!n || uint64_t(*n) > data.size() - colon - 1) return std::nullopt;
    out.emplace_back(data.substr(colon + 1, size_t(*n)));
    data.remove_prefix(colon + 1 + size_t(*n));
  }
  return out;
}

}  // namespace mg

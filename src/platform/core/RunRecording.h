#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mg {

class Log;
class MainThreadQueue;
struct Time;

// Everything that enters a run from outside, frame by frame (docs/recording-format.md): written
// while a run is recorded, fed back when it is replayed, so that a replay needs no network, no
// host and no clock. The places where outside input enters note it here (Note) or, in a replay,
// take it back (Take); outside answers that other threads hand to the main thread (host
// callbacks, downloads) pass through Answer and are delivered at the start of a frame.
// Main thread only, except Answer and LocalAnswer.
class RunRecording {
 public:
  static constexpr const char* kMagic = "minigame-recording";
  static constexpr int kVersion = 1;
  // Bytes allowed per started minute of play; a recording past it is dropped with a warning.
  static constexpr uint64_t kBytesPerMinute = uint64_t(8) << 20;
  // Bounds on a recording read for replay.
  static constexpr uint64_t kMaxFileBytes = uint64_t(64) << 20;
  static constexpr uint64_t kMaxEntryBytes = uint64_t(16) << 20;
  static constexpr size_t kMaxEntries = size_t(1) << 20;
  static constexpr long long kHeaderFrame = -1;

  enum class Mode { Off, Recording, Replaying };
  struct Entry {
    long long frame = 0;  // kHeaderFrame for what holds for the whole run
    std::string kind;
    std::string data;
  };

  RunRecording(Log& log, const Time& time, MainThreadQueue& queue) : log_(log), time_(time), queue_(queue) {}
  ~RunRecording();
  RunRecording(const RunRecording&) = delete;
  RunRecording& operator=(const RunRecording&) = delete;

  Mode mode() const { return mode_.load(std::memory_order_acquire); }
  bool recording() const { return mode() == Mode::Recording; }
  bool replaying() const { return mode() == Mode::Replaying; }
  // The frame that entries are noted at and taken from: the one running, or the next one.
  long long frame() const;

  // Recording: creates `path` (replacing it) and writes `header` first. Throws
  // std::runtime_error when the file cannot be created.
  void Record(const std::string& path, const std::vector<Entry>& header);
  // Notes one entry at the current frame. Dropped past the size limit.
  void Note(std::string_view kind, std::string_view data);
  // Writes the "end" entry (`data`: the run's own summary) and closes the file.
  void Finish(std::string_view data = {});

  // Reads a recording; throws std::runtime_error "FILE: reason" on anything but a sound one.
  // A last entry cut short (a run that died while writing) is left out with a warning.
  static std::vector<Entry> Read(const std::string& path, Log* log = nullptr);
  // Decodes the bytes of a recording; the same errors as Read, without the file name.
  static std::vector<Entry> Parse(std::string_view bytes, Log* log = nullptr);
  // Replaying: feeds back `entries` (from Read).
  void Replay(std::vector<Entry> entries);
  // Header values of `kind`, in order.
  std::vector<std::string> Header(std::string_view kind) const;
  // The next entry of `kind` when it was noted at the current frame. One noted at an earlier
  // frame and not taken since means the replay left its recording: reported once, skipped.
  std::optional<std::string> Take(std::string_view kind);
  // The last frame of the recording ("end" entry, else the last entry's), -1 when empty.
  long long LastFrame() const;
  // The "end" entry's data, when the recorded run ended normally.
  std::optional<std::string> End() const;
  // Reports (once, as an error) that the run no longer follows its recording.
  void Diverged(const std::string& what);
  bool diverged() const { return diverged_; }

  // Outside answers. Any thread: queues `run`; at the start of the next frame it is noted under
  // `handler` with `data` (when recording) and run. A replay runs the recorded ones instead,
  // through the handler registered under that name.
  void Answer(std::string handler, std::string data, std::function<void()> run);
  // An answer a replay makes again itself, from local files (a bundle read): only the frame it
  // arrives at comes from the recording, so a replay holds it until then. Any thread.
  void LocalAnswer(std::string handler, std::function<void()> run);
  void OnAnswer(const std::string& handler, std::function<void(std::string_view data)> run) { handlers_[handler] = std::move(run); }
  bool HasAnswerHandler(const std::string& handler) const { return handlers_.count(handler) > 0; }
  // Main thread, at the start of a frame: runs the answers due now through `guard`.
  void DeliverAnswers(const std::function<void(const std::function<void()>&)>& guard);
  // A sequence number per kind of outside request (callbacks, downloads), the same in a replay.
  int NextId(const std::string& kind) { return ++ids_[kind]; }

  // Fields of an entry's data: each as "<length>:<bytes>", so that any bytes fit.
  static void AddField(std::string& out, std::string_view field);
  // Splits `data` into its fields; nullopt when it is not a sequence of fields.
  static std::optional<std::vector<std::string>> Fields(std::string_view data);

 private:
  void Write(long long frame, std::string_view kind, std::string_view data);
  void Drop(const std::string& why);

  Log& log_;
  const Time& time_;
  MainThreadQueue& queue_;
  std::atomic<Mode> mode_{Mode::Off};  // read by Answer on other threads
  std::string path_;
  std::FILE* file_ = nullptr;
  uint64_t written_ = 0;  // bytes of entries after the header
  std::vector<Entry> entries_;
  std::map<std::string, std::vector<size_t>, std::less<>> byKind_;
  std::map<std::string, size_t, std::less<>> cursor_;
  std::map<std::string, std::function<void(std::string_view)>> handlers_;
  std::map<std::string, int> ids_;
  bool diverged_ = false;
  std::mutex heldMutex_;
  std::condition_variable heldChanged_;
  std::map<std::string, std::function<void()>> held_;  // replay: local answers made ahead of their frame
};

}  // namespace mg

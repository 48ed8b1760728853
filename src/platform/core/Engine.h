#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Entity.h"
#include "platform/core/Input.h"
#include "platform/core/LocalClock.h"
#include "platform/core/Limits.h"
#include "platform/core/Log.h"
#include "platform/core/MainThreadQueue.h"
#include "platform/core/ObjectDestroyer.h"
#include "platform/core/Random.h"
#include "platform/core/WorkerPool.h"
#include "platform/core/Routine.h"
#include "platform/core/RunRecording.h"
#include "platform/core/Scene.h"
#include "platform/core/ScriptError.h"
#include "platform/core/NativeBudget.h"
#include "platform/core/ScriptErrors.h"
#include "platform/core/Time.h"

namespace mg {

class TweenManager;
class EventSystem;
class Resources;
class ComponentRegistry;
class Physics2D;
class AudioSystem;
class SettingsStore;
class Shaders;
class HostBridge;

// ~/.local/share/minigame ($XDG_DATA_HOME/minigame when set): the persistent data path by default.
std::string DefaultPersistentDataPath();

struct EngineOptions {
  std::string persistentDataPath;  // settings store, downloads; empty: ~/.local/share/minigame
  std::string dataPath;            // the game folder
  int screenWidth = 1080;          // pixels
  int screenHeight = 1920;
  std::optional<uint64_t> seed;    // the random source's seed; none: from the clock
  std::optional<DateTime> localNow;  // the local clock's start moment; none: the system's time
  bool watchScripts = false;       // hot reload: Lua states run their changed files again
  // Scripts are looked for in the Lua download folder first, where a launch copies them. A run
  // of a game folder turns it off, so a copy left by an earlier launch never shadows the folder.
  bool scriptDownloads = true;
  // Values a launch hands to the module for this run only (never stored), by name.
  std::map<std::string, std::string> launchArgs;
  EngineLimits limits;
};

// The engine: entities and their components, the frame loop and the services every subsystem
// uses. Everything runs on the thread that calls Step, except MainThreadQueue::Post and Log.
class Engine {
 public:
  explicit Engine(EngineOptions options = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  Log& log() { return log_; }
  Time& time() { return time_; }
  const Time& time() const { return time_; }
  // Local date-time for calendar logic; settable for tests and scripted runs.
  LocalClock& localClock() { return localClock_; }
  Input& input() { return input_; }
  MainThreadQueue& mainThread() { return mainThread_; }
  Random& random() { return random_; }
  ScriptErrors& scriptErrors() { return scriptErrors_; }
  RoutineScheduler& routines() { return *routines_; }
  SceneManager& scenes() { return *scenes_; }
  TweenManager& tweens() { return *tweens_; }
  EventSystem& events() { return *events_; }
  Resources& resources() { return *resources_; }
  ComponentRegistry& registry() { return *registry_; }
  Physics2D& physics() { return *physics_; }
  AudioSystem& audio() { return *audio_; }
  Shaders& shaders() { return *shaders_; }
  HostBridge& host() { return *host_; }
  // Background threads of this engine: bundle reads (two at once: the loader reads a scene and
  // a script bundle) and downloads. Joined when the engine goes, before its main-thread queue.
  WorkerPool& bundleWorkers() { return bundleWorkers_; }
  WorkerPool& webWorkers() { return webWorkers_; }
  // Opened on first use, in the persistent data path.
  SettingsStore& settings();

  // Record and replay (docs/recording-format.md). Both start before the first frame.
  RunRecording& recording() { return recording_; }
  // Records the run into `path`: the seed, the local date-time (fixed now if it was not set),
  // the settings store, the game files' hashes and `extra`, then every frame's outside input.
  // Throws std::runtime_error.
  void StartRecording(const std::string& path, const std::vector<RunRecording::Entry>& extra = {});
  // Replays a recording: the game folder must hold exactly the recorded files (else throws
  // std::runtime_error naming the first file that differs); the settings store is replaced
  // by the recorded one.
  void StartReplay(std::vector<RunRecording::Entry> entries);
  // Runs the outside answers and queued work that wait; each frame begins with this. A headless
  // run calls it once more after its last frame, so that no answer is lost.
  void DeliverQueued();
  // The system clock in nanoseconds since the epoch, for what the module reads of it itself
  // (the seed of the debug profile and token picks, the timer's start): noted by a recording,
  // given back by a replay.
  uint64_t SystemClock();

  // Read when a Lua state starts and when a sprite is decoded.
  EngineLimits& limits() { return options_.limits; }
  // What the game holds natively, against limits().nativeMemory.
  NativeBudget& nativeBudget() { return native_; }
  const std::string& persistentDataPath() const { return options_.persistentDataPath; }
  const std::string& dataPath() const { return options_.dataPath; }
  bool watchScripts() const { return options_.watchScripts; }
  void SetWatchScripts(bool on) { options_.watchScripts = on; }
  bool scriptDownloads() const { return options_.scriptDownloads; }
  // A launch argument, or null when the launch did not give it.
  const std::string* LaunchArg(const std::string& name) const {
    auto it = options_.launchArgs.find(name);
    return it == options_.launchArgs.end() ? nullptr : &it->second;
  }
  int screenWidth() const { return options_.screenWidth; }
  int screenHeight() const { return options_.screenHeight; }
  void SetScreenSize(int w, int h) { options_.screenWidth = w, options_.screenHeight = h; }

  // Entities. A new entity goes to the parent's scene, else to the active scene.
  Entity* CreateEntity(std::string name, Transform* parent = nullptr);
  // Deferred to the end of the frame (or `delay` seconds of play time later).
  void Destroy(Object* object, double delay = 0) { destroyer_.Destroy(object, delay); }
  // Only for undoing a failed build: skips the end-of-frame deferral.
  void DestroyImmediate(Entity* e) { destroyer_.DestroyNow(e); }
  void DontDestroyOnLoad(Entity* entity);
  size_t EntityCount() const { return entities_.size(); }

  // First component of type T on an active entity of the loaded scenes, in hierarchy order.
  template <class T>
  T* FindComponent(bool includeInactive = false) const {
    for (Scene* s : scenes_->Loaded())
      for (Entity* e : s->roots())
        if (!e->DestroyPending())
          if (T* c = e->GetComponentInChildren<T>(includeInactive)) return c;
    return nullptr;
  }
  Entity* FindWithTag(const std::string& tag) const;
  // Every active entity of the loaded scenes in drawing order (depth first, the surviving
  // objects last, so they draw on top).
  void VisitActive(const std::function<void(Entity&)>& fn) const;
  // "Root/Child" from a root of any loaded scene; active entities only, like a player would see.
  // Searches skip entities whose destruction has begun.
  Entity* Find(const std::string& path) const;

  // Lifecycle calls for components added while construction is suspended (scene build,
  // instantiation) run together when the outermost suspension ends, so references between the
  // new objects are set before their first hook runs.
  class ConstructionScope {
   public:
    explicit ConstructionScope(Engine& e) : e_(e) { ++e_.constructionDepth_; }
    ~ConstructionScope() { e_.EndConstruction(); }
    ConstructionScope(const ConstructionScope&) = delete;
    ConstructionScope& operator=(const ConstructionScope&) = delete;

   private:
    Engine& e_;
  };

  // One frame of `dt` real seconds.
  void Step(double dt);
  // Called once per frame after the late update, before destruction; the renderer hooks in here.
  void SetFrameEndHook(std::function<void()> hook) { frameEndHook_ = std::move(hook); }

  // Trace lines ("lua> ...", "host> ...", "audio> ...") for --trace; off unless a sink is set.
  void SetTraceSink(std::function<void(const std::string&)> sink);
  bool tracing() const { return static_cast<bool>(trace_); }
  void Trace(const std::string& line) const {
    if (trace_) trace_(line);
  }

  // Tells every component that the application quits, then marks the engine as stopped.
  void Quit();
  bool QuitRequested() const { return quit_; }
  void RequestQuit() { quitRequested_ = true; }
  bool QuitPending() const { return quitRequested_; }

  // Runs `f`; an exception it throws is logged as an error instead of unwinding the frame, as
  // with every component hook, tween callback, click and queued task.
  template <class F>
  void Guarded(F&& f) noexcept {
    try {
      f();
    } catch (const ScriptError& e) {
      scriptErrors_.Report(e.what());
    } catch (const std::exception& e) {
      log_.Error(e.what());
    } catch (...) {
      log_.Error("unknown error");
    }
  }

  // Internal: lifecycle bookkeeping used by entities and components.
  void RefreshEntity(Entity& e);
  void RefreshComponent(Component& c);
  void OnComponentAttached(Component& c);

 private:
  friend class SceneManager;
  friend class Transform;
  friend class ObjectDestroyer;
  void EndConstruction();
  // The end-of-frame destruction, then the lists it left holes in.
  void CollectDestroyed();
  void DestroyAll(const std::vector<Entity*>& entities) { destroyer_.DestroyAll(entities); }
  // Drops a destroyed component from the start queue and the update list.
  void Unlist(Component& c);
  void RunStarts();
  template <class F>
  void ForEachInPhase(Component::Phase phase, F&& f);
  // Joins or leaves the update lists after a change of enabled, started or destroyed.
  void Schedule(Component& c);
  void Unschedule(Component& c);
  void CompactPhases();
  void PlaceInScene(Entity* e, Scene* s);
  // Recording notes, and a replay feeds back, each frame's input and its length.
  void GateInput();
  void ReplayFrameInput(double& dt);

  EngineOptions options_;
  Log log_;
  Time time_;
  Random random_;
  ScriptErrors scriptErrors_{log_, time_};
  NativeBudget native_{options_.limits.nativeMemory};
  LocalClock localClock_{time_};
  Input input_;
  MainThreadQueue mainThread_;
  RunRecording recording_{log_, time_, mainThread_};
  std::unique_ptr<RoutineScheduler> routines_;
  std::unique_ptr<ComponentRegistry> registry_;
  std::unique_ptr<Resources> resources_;
  std::unique_ptr<Shaders> shaders_;
  std::unique_ptr<HostBridge> host_;
  std::unique_ptr<SettingsStore> settings_;
  std::unique_ptr<AudioSystem> audio_;
  std::unique_ptr<TweenManager> tweens_;
  std::unique_ptr<EventSystem> events_;
  std::unique_ptr<Physics2D> physics_;
  std::unique_ptr<SceneManager> scenes_;

  std::vector<std::unique_ptr<Entity>> entities_;
  std::vector<Component*> live_;  // attachment order; nulls are compacted at the end of a frame
  bool liveDirty_ = false;
  // Per phase, the enabled and started components with that hook, in the order they joined;
  // leaving nulls a slot (compacted at the end of the frame), so every change is O(1).
  std::vector<Component*> phases_[Component::kPhaseCount];
  bool phasesDirty_ = false;
  std::vector<Component*> startQueue_;
  ObjectDestroyer destroyer_{*this};
  std::vector<Ref<Component>> constructed_;
  int constructionDepth_ = 0;
  double fixedAccumulator_ = 0;
  std::function<void()> frameEndHook_;
  std::function<void(const std::string&)> trace_;
  bool quit_ = false;
  bool quitRequested_ = false;
  bool tearingDown_ = false;
  // Last, so that they stop and join first: their jobs post to the main-thread queue.
  WorkerPool bundleWorkers_{2};
  WorkerPool webWorkers_{4};
};

// Inline: the destroyer calls them once per destroyed component.
inline void Engine::Unschedule(Component& c) {
  for (unsigned p = 0; p < Component::kPhaseCount; ++p) {
    size_t& slot = c.phaseSlot_[p];
    if (slot == Component::kNoSlot) continue;
    phases_[p][slot] = nullptr;
    slot = Component::kNoSlot;
    phasesDirty_ = true;
  }
}

inline void Engine::Unlist(Component& c) {
  if (c.startQueued_ && c.startSlot_ < startQueue_.size() && startQueue_[c.startSlot_] == &c)
    startQueue_[c.startSlot_] = nullptr;
  if (c.liveSlot_ != Component::kNoSlot) {
    live_[c.liveSlot_] = nullptr;
    c.liveSlot_ = Component::kNoSlot;
    liveDirty_ = true;
  }
}

}  // namespace mg

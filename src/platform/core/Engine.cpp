/*
 * Runs the frame loop and carries components through their lifecycle. Attaching a component leads,
 * at once or when construction ends, to RefreshComponent, which runs the create, enable and
 * disable hooks; RunStarts later runs the start hook and puts the component in the phase lists
 * that Step walks. Leaving a phase list or live_ only nulls the slot whose index the component
 * stores, and CollectDestroyed closes the holes at the end of a frame. Hooks may create, disable
 * or destroy objects, so the code around them checks state again after a call.
 */
#include "platform/core/Engine.h"

#include <algorithm>
#include <cstdlib>

#include "platform/core/ComponentRegistry.h"
#include "platform/assets/Resources.h"
#include "platform/audio/AudioSystem.h"
#include "platform/host/HostBridge.h"
#include "platform/physics/Physics2D.h"
#include "platform/prefs/SettingsStore.h"
#include "platform/render/Shaders.h"
#include "platform/tween/TweenManager.h"
#include "platform/ui/EventSystem.h"

namespace mg {

std::string DefaultPersistentDataPath() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg) return std::string(xdg) + "/minigame";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/minigame";
}

// The seed is read from options_ because the parameter has been moved from by then; options_ is
// declared before random_, so it is ready.
Engine::Engine(EngineOptions options) : options_(std::move(options)), random_(options_.seed) {
  if (options_.persistentDataPath.empty()) options_.persistentDataPath = DefaultPersistentDataPath();
  if (options_.localNow) localClock_.Set(*options_.localNow);
  routines_ = std::make_unique<RoutineScheduler>(*this);
  registry_ = std::make_unique<ComponentRegistry>();
  resources_ = std::make_unique<Resources>(*this);
  shaders_ = std::make_unique<Shaders>();
  host_ = std::make_unique<HostBridge>();
  host_->Attach(recording_, mainThread_);
  audio_ = std::make_unique<AudioSystem>(*this);
  tweens_ = std::make_unique<TweenManager>(*this);
  events_ = std::make_unique<EventSystem>(*this);
  physics_ = std::make_unique<Physics2D>(*this);
  scenes_ = std::make_unique<SceneManager>(*this);
  RegisterBuiltinComponents(*registry_);
  GateInput();
}

Engine::~Engine() {
  // RefreshComponent returns at once while this is set, so teardown cannot create or enable
  // components through it.
  tearingDown_ = true;
  // Components go first, while the services they use in their last hooks still exist.
  destroyer_.DestroyEverything();
  entities_.clear();
  tweens_->KillAll();
}

// An empty sink turns tracing off for the host and audio too. The audio hook goes through Trace,
// so it uses the sink held when a clip plays.
void Engine::SetTraceSink(std::function<void(const std::string&)> sink) {
  trace_ = std::move(sink);
  host_->SetTrace(trace_);
  if (trace_)
    audio_->SetPlayHook([this](const std::string& clip) { Trace("audio> " + clip); });
  else
    audio_->SetPlayHook(nullptr);
}

SettingsStore& Engine::settings() {
  if (!settings_) {
    settings_ = std::make_unique<SettingsStore>(options_.persistentDataPath + "/settings.db");
    if (!settings_->recovery().empty()) log_.Warning(settings_->recovery());
  }
  return *settings_;
}

namespace {
// The levels from a root down to `t`, both counted: the depth of a child of `t`.
int Ancestors(const Transform* t) {
  int n = 0;
  for (; t; t = t->parent()) ++n;
  return n;
}
}  // namespace

Entity* Engine::CreateEntity(std::string name, Transform* parent) {
  // A script builds trees at will: they are held to the limits of scene files and the budget.
  if (entities_.size() >= size_t(kMaxEntities))
    throw NativeBudgetError("cannot create '" + name + "': the game has " + std::to_string(kMaxEntities) + " objects, the limit");
  if (parent && Ancestors(parent) > kMaxHierarchyDepth)
    throw NativeBudgetError("cannot create '" + name + "': objects nest deeper than " + std::to_string(kMaxHierarchyDepth) + " levels");
  size_t bytes = sizeof(Entity) + name.size();
  // The extra component bytes cover the Transform attached below. A throw here or from the charge
  // leaves the lists as they were, since the entity joins entities_ afterwards.
  native_.Check(bytes + kComponentBytes, "object '" + name.substr(0, 64) + "'");
  auto e = std::make_unique<Entity>();
  Entity* raw = e.get();
  raw->charge_.Resize(native_, bytes + raw->tag_.size(), "an object");
  raw->name_ = std::move(name);
  raw->engine_ = this;
  raw->slot_ = entities_.size();
  entities_.push_back(std::move(e));
  raw->transform_ = raw->AddComponent<Transform>();
  // Links and flags are written directly, with no refresh, because the only component so far is
  // the Transform, which gets no hooks. Under an inactive parent the entity starts inactive too.
  if (parent) {
    raw->scene_ = parent->entity().scene();
    raw->transform_->parent_ = parent;
    parent->children_.push_back(raw->transform_);
    raw->activeInHierarchy_ = parent->entity().activeInHierarchy_;
  } else {
    raw->scene_ = scenes_->active();
    raw->scene_->roots_.push_back(raw);
  }
  return raw;
}

void Engine::PlaceInScene(Entity* e, Scene* s) {
  e->scene_ = s;
  for (Transform* c : e->transform().children()) PlaceInScene(&c->entity(), s);
}

void Engine::DontDestroyOnLoad(Entity* e) {
  if (!e) return;
  Transform& t = e->transform();
  if (t.parent()) t.SetParent(nullptr);
  Scene* p = scenes_->persistent();
  if (e->scene_ == p) return;
  if (e->scene_) std::erase(e->scene_->roots_, e);
  p->roots_.push_back(e);
  PlaceInScene(e, p);
}

Entity* Engine::FindWithTag(const std::string& tag) const {
  std::vector<Transform*> stack;
  for (Scene* s : scenes_->Loaded()) {
    for (Entity* root : s->roots()) {
      stack.assign(1, &root->transform());
      while (!stack.empty()) {
        Transform* t = stack.back();
        stack.pop_back();
        Entity& e = t->entity();
        if (!e.activeInHierarchy() || e.destroyPending_) continue;
        if (e.tag() == tag) return &e;
        // Pushed in reverse so that the first child is popped first: children A and B go in as B,
        // A, and A's subtree is searched before B.
        for (auto it = t->children().rbegin(); it != t->children().rend(); ++it) stack.push_back(*it);
      }
    }
  }
  return nullptr;
}

void Engine::VisitActive(const std::function<void(Entity&)>& fn) const {
  std::function<void(Entity&)> walk = [&](Entity& e) {
    if (!e.activeInHierarchy() || e.destroyPending_) return;
    fn(e);
    // Size and entry are read anew on each turn, because fn may add children and move the vector's
    // storage.
    for (size_t i = 0; i < e.transform().children().size(); ++i) walk(e.transform().children()[i]->entity());
  };
  for (Scene* s : scenes_->Loaded())
    for (size_t i = 0; i < s->roots().size(); ++i) walk(*s->roots()[i]);
}

Entity* Engine::Find(const std::string& path) const {
  std::string_view p = path;
  if (!p.empty() && p.front() == '/') p.remove_prefix(1);
  // "/Root/Child/Leaf" splits into Root and Child/Leaf; without a slash the rest is empty. Roots
  // may share a name: if one lacks the path, the next is tried.
  size_t slash = p.find('/');
  std::string_view rootName = p.substr(0, slash);
  std::string_view rest = slash == std::string_view::npos ? std::string_view{} : p.substr(slash + 1);
  for (Scene* s : scenes_->Loaded())
    for (Entity* root : s->roots())
      if (root->name() == rootName && root->activeInHierarchy() && !root->destroyPending_)
        if (Transform* t = root->transform().Find(rest); t && t->entity().activeInHierarchy()) return &t->entity();
  return nullptr;
}

void Engine::OnComponentAttached(Component& c) {
  c.engine_ = this;
  // A Transform counts as created and stays out of live_, so neither refreshes nor Quit call hooks
  // on it.
  if (c.isTransform_) {
    c.created_ = true;
    return;
  }
  c.liveSlot_ = live_.size();
  live_.push_back(&c);
  if (constructionDepth_ > 0) {
    c.constructing_ = true;
    constructed_.emplace_back(&c);
    return;
  }
  RefreshComponent(c);
}

void Engine::EndConstruction() {
  if (--constructionDepth_ > 0) return;
  // Moved out first, as a hook below may open a construction scope of its own and fill
  // constructed_ again.
  auto list = std::move(constructed_);
  constructed_.clear();
  // All flags are cleared before the first hook runs, because that hook may touch another
  // component of the batch, and RefreshComponent ignores one still marked as constructing.
  for (auto& r : list)
    if (Component* c = r.Get()) c->constructing_ = false;
  for (auto& r : list)
    if (Component* c = r.Get()) RefreshComponent(*c);
}

// Brings enabledState_ in line with what the flags ask for and runs the hooks on the way. Once
// they agree, another call does nothing.
void Engine::RefreshComponent(Component& c) {
  if (c.constructing_ || c.destroyPending_ || tearingDown_ || c.isTransform_) return;
  Entity& e = c.entity();
  if (!e.activeInHierarchy_) {
    if (c.enabledState_) {
      c.enabledState_ = false;
      Unschedule(c);
      Guarded([&] { c.OnDisable(); });
    }
    return;
  }
  if (!c.created_) {
    // Set before the hook, so a refresh caused by the hook does not run it twice. The hook may
    // also destroy or deactivate, hence the test after it.
    c.created_ = true;
    Guarded([&] { c.OnCreate(); });
    if (c.destroyPending_ || !e.activeInHierarchy_) return;
  }
  if (c.enabled_ && !c.enabledState_) {
    c.enabledState_ = true;
    Guarded([&] { c.OnEnable(); });
    // Has no effect before the start hook has run; it matters when a started component is enabled
    // again. If OnEnable disabled the component, enabledState_ is false and Schedule returns at
    // once.
    Schedule(c);
    if (!c.started_ && !c.startQueued_) {
      c.startQueued_ = true;
      c.startSlot_ = startQueue_.size();
      startQueue_.push_back(&c);
    }
  } else if (!c.enabled_ && c.enabledState_) {
    c.enabledState_ = false;
    Unschedule(c);
    Guarded([&] { c.OnDisable(); });
  }
}

void Engine::Schedule(Component& c) {
  if (!c.enabledState_ || !c.started_ || c.destroyPending_) return;
  for (unsigned p = 0; p < Component::kPhaseCount; ++p) {
    if (c.phaseSlot_[p] != Component::kNoSlot || (c.unusedPhases_ & (1u << p))) continue;
    c.phaseSlot_[p] = phases_[p].size();
    phases_[p].push_back(&c);
  }
}

void Engine::CompactPhases() {
  if (!phasesDirty_) return;
  phasesDirty_ = false;
  for (unsigned p = 0; p < Component::kPhaseCount; ++p) {
    auto& list = phases_[p];
    size_t n = 0;
    // Keeps the joining order and rewrites the slots, which Unschedule uses as indexes: A, null, B
    // becomes A, B, and B's slot goes from 2 to 1. Running this during a pass would shift the
    // pass's indexes.
    for (Component* c : list)
      if (c) c->phaseSlot_[p] = n, list[n++] = c;
    list.resize(n);
  }
}

void Engine::RefreshEntity(Entity& root) {
  // Settle the active flags of the whole subtree first, then run the hooks top-down.
  std::vector<Entity*> changed;
  std::vector<Entity*> stack{&root};
  while (!stack.empty()) {
    Entity* e = stack.back();
    stack.pop_back();
    Transform* parent = e->transform().parent();
    bool active = e->activeSelf_ && (!parent || parent->entity().activeInHierarchy_);
    // Nothing can change below an entity whose flag stays the same, so the walk stops there; the
    // root's children are looked at either way.
    if (active == e->activeInHierarchy_ && e != &root) continue;
    if (active != e->activeInHierarchy_) changed.push_back(e);
    e->activeInHierarchy_ = active;
    auto& kids = e->transform().children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(&(*it)->entity());
  }
  for (Entity* e : changed) {
    // Deactivation stops the routines of its components before their disable hooks run. Disabling
    // a single component does not stop them here.
    if (!e->activeInHierarchy_)
      for (auto& c : e->components_) routines_->StopAll(c.get());
    for (size_t i = 0; i < e->components_.size(); ++i) RefreshComponent(*e->components_[i]);
  }
}

void Engine::CollectDestroyed() {
  destroyer_.Collect();
  CompactPhases();
  if (liveDirty_) {
    size_t n = 0;
    for (Component* c : live_)
      if (c) c->liveSlot_ = n, live_[n++] = c;
    live_.resize(n);
    liveDirty_ = false;
  }
  scenes_->Collect();
}

void Engine::RunStarts() {
  // Components queued by these starts wait for the next frame.
  size_t n = startQueue_.size();
  if (n == 0) return;
  for (size_t i = 0; i < n; ++i) {
    Component* c = startQueue_[i];
    if (!c) continue;
    startQueue_[i] = nullptr;
    c->startQueued_ = false;
    if (c->started_) continue;
    if (!c->enabledState_) continue;  // queued again when it is next enabled
    // Set before the hook: a start that throws is logged by Guarded and is not tried again.
    c->started_ = true;
    Guarded([&] { c->OnStart(); });
    Schedule(*c);  // unless its start disabled or destroyed it
  }
  // Entries queued meanwhile move to the front and get new slots, which Unlist relies on: after a
  // pass over 3 entries, slots 3 and 4 become 0 and 1.
  startQueue_.erase(startQueue_.begin(), startQueue_.begin() + static_cast<std::ptrdiff_t>(n));
  for (size_t i = 0; i < startQueue_.size(); ++i)
    if (startQueue_[i]) startQueue_[i]->startSlot_ = i;
}

template <class F>
void Engine::ForEachInPhase(Component::Phase phase, F&& f) {
  // Components that join during the pass wait for the next one.
  auto& list = phases_[phase];
  size_t n = list.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = list[i];
    if (!c) continue;
    Guarded([&] { f(*c); });
    // Still in its slot means still alive (leaving the list, by destruction too, clears the slot).
    if (list[i] == c && (c->unusedPhases_ & (1u << phase))) {
      // A component whose phase is marked unused after its call leaves the list, and Schedule,
      // reading the same bit, does not add it again.
      list[i] = nullptr;
      c->phaseSlot_[phase] = Component::kNoSlot;
      phasesDirty_ = true;
    }
  }
}

void Engine::Step(double dt) {
  if (recording_.mode() != RunRecording::Mode::Off) ReplayFrameInput(dt);
  if (dt < 0) dt = 0;
  time_.unscaledDeltaTime = dt;
  // Capped, then scaled: with a maximum of 0.1 and a scale of 2, a frame of 0.5 s moves play time
  // by 0.2 s, while unscaledTime takes the full 0.5.
  time_.deltaTime = std::min(dt, time_.maximumDeltaTime) * time_.timeScale;
  time_.unscaledTime += dt;
  time_.time += time_.deltaTime;

  time_.inFrame = true;
  DeliverQueued();

  fixedAccumulator_ += time_.deltaTime;
  // With fixed steps of 0.02, a first frame of 0.05 runs two and leaves 0.01 for the next. The
  // tolerance counts a step as due when rounding leaves the sum a hair short.
  while (fixedAccumulator_ >= time_.fixedDeltaTime - 1e-9) {
    fixedAccumulator_ -= time_.fixedDeltaTime;
    ForEachInPhase(Component::kFixedPhase, [](Component& c) { c.OnFixedUpdate(); });
    Guarded([&] { physics_->Step(time_.fixedDeltaTime); });
  }

  // A component started here gets its first OnUpdate in this same frame, but its first fixed
  // update in a later one, as the fixed steps have already run.
  RunStarts();
  Guarded([&] { events_->Process(); });
  ForEachInPhase(Component::kUpdatePhase, [](Component& c) { c.OnUpdate(); });
  routines_->Tick();
  Guarded([&] { tweens_->Update(time_.deltaTime); });
  ForEachInPhase(Component::kLatePhase, [](Component& c) { c.OnLateUpdate(); });
  scenes_->Process();
  audio_->Update();
  if (frameEndHook_) Guarded([&] { frameEndHook_(); });
  CollectDestroyed();
  input_.EndFrame();
  ++time_.frameCount;
  time_.inFrame = false;
  if (quitRequested_ && !quit_) Quit();
}

void Engine::Quit() {
  if (quit_) return;
  quitRequested_ = true;
  // A separate list, since quit hooks may add or destroy components. During the hooks QuitPending
  // is already true and QuitRequested still false.
  std::vector<Ref<Component>> all;
  for (Component* c : live_)
    if (c && c->enabledState_ && !c->destroyPending_) all.emplace_back(c);
  for (auto& r : all)
    if (Component* c = r.Get()) Guarded([&] { c->OnQuit(); });
  quit_ = true;
}

}  // namespace mg

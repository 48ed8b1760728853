#include "platform/core/Engine.h"

#include <algorithm>
#include <cstdlib>

#include "platform/assets/ComponentRegistry.h"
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

Engine::Engine(EngineOptions options) : options_(std::move(options)), random_(options_.seed) {
  if (options_.persistentDataPath.empty()) options_.persistentDataPath = DefaultPersistentDataPath();
  routines_ = std::make_unique<RoutineScheduler>(*this);
  registry_ = std::make_unique<ComponentRegistry>();
  resources_ = std::make_unique<Resources>(*this);
  shaders_ = std::make_unique<Shaders>();
  host_ = std::make_unique<HostBridge>();
  audio_ = std::make_unique<AudioSystem>(*this);
  tweens_ = std::make_unique<TweenManager>(*this);
  events_ = std::make_unique<EventSystem>(*this);
  physics_ = std::make_unique<Physics2D>(*this);
  scenes_ = std::make_unique<SceneManager>(*this);
  RegisterBuiltinComponents(*registry_);
}

Engine::~Engine() {
  tearingDown_ = true;
  // Components go first, while the services they use in their last hooks still exist.
  std::vector<Entity*> roots;
  for (Scene* s : scenes_->Loaded())
    for (Entity* e : s->roots()) roots.push_back(e);
  for (auto& e : entities_)
    if (!e->transform().parent() && std::find(roots.begin(), roots.end(), e.get()) == roots.end())
      roots.push_back(e.get());
  for (Entity* e : roots) DestroyNow(e);
  entities_.clear();
  tweens_->KillAll();
}

void Engine::SetTraceSink(std::function<void(const std::string&)> sink) {
  trace_ = std::move(sink);
  host_->SetTrace(trace_);
  if (trace_)
    audio_->SetPlayHook([this](const std::string& clip) { Trace("audio> " + clip); });
  else
    audio_->SetPlayHook(nullptr);
}

SettingsStore& Engine::settings() {
  if (!settings_) settings_ = std::make_unique<SettingsStore>(options_.persistentDataPath + "/settings.db");
  return *settings_;
}

Entity* Engine::CreateEntity(std::string name, Transform* parent) {
  auto e = std::make_unique<Entity>();
  Entity* raw = e.get();
  raw->name_ = std::move(name);
  raw->engine_ = this;
  raw->slot_ = entities_.size();
  entities_.push_back(std::move(e));
  raw->transform_ = raw->AddComponent<Transform>();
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
        if (!e.activeInHierarchy()) continue;
        if (e.tag() == tag) return &e;
        for (auto it = t->children().rbegin(); it != t->children().rend(); ++it) stack.push_back(*it);
      }
    }
  }
  return nullptr;
}

void Engine::VisitActive(const std::function<void(Entity&)>& fn) const {
  std::function<void(Entity&)> walk = [&](Entity& e) {
    if (!e.activeInHierarchy()) return;
    fn(e);
    for (size_t i = 0; i < e.transform().children().size(); ++i) walk(e.transform().children()[i]->entity());
  };
  for (Scene* s : scenes_->Loaded())
    for (size_t i = 0; i < s->roots().size(); ++i) walk(*s->roots()[i]);
}

Entity* Engine::Find(const std::string& path) const {
  std::string_view p = path;
  if (!p.empty() && p.front() == '/') p.remove_prefix(1);
  size_t slash = p.find('/');
  std::string_view rootName = p.substr(0, slash);
  std::string_view rest = slash == std::string_view::npos ? std::string_view{} : p.substr(slash + 1);
  for (Scene* s : scenes_->Loaded())
    for (Entity* root : s->roots())
      if (root->name() == rootName && root->activeInHierarchy())
        if (Transform* t = root->transform().Find(rest); t && t->entity().activeInHierarchy()) return &t->entity();
  return nullptr;
}

void Engine::OnComponentAttached(Component& c) {
  c.engine_ = this;
  if (dynamic_cast<Transform*>(&c)) {
    c.created_ = true;
    return;
  }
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
  auto list = std::move(constructed_);
  constructed_.clear();
  for (auto& r : list)
    if (Component* c = r.Get()) c->constructing_ = false;
  for (auto& r : list)
    if (Component* c = r.Get()) RefreshComponent(*c);
}

void Engine::RefreshComponent(Component& c) {
  if (c.constructing_ || c.destroyPending_ || tearingDown_ || dynamic_cast<Transform*>(&c)) return;
  Entity& e = c.entity();
  if (!e.activeInHierarchy_) {
    if (c.enabledState_) {
      c.enabledState_ = false;
      Guarded([&] { c.OnDisable(); });
    }
    return;
  }
  if (!c.created_) {
    c.created_ = true;
    Guarded([&] { c.OnCreate(); });
    if (c.destroyPending_ || !e.activeInHierarchy_) return;
  }
  if (c.enabled_ && !c.enabledState_) {
    c.enabledState_ = true;
    Guarded([&] { c.OnEnable(); });
    if (!c.started_ && !c.startQueued_) {
      c.startQueued_ = true;
      startQueue_.push_back(&c);
    }
  } else if (!c.enabled_ && c.enabledState_) {
    c.enabledState_ = false;
    Guarded([&] { c.OnDisable(); });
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
    if (active == e->activeInHierarchy_ && e != &root) continue;
    if (active != e->activeInHierarchy_) changed.push_back(e);
    e->activeInHierarchy_ = active;
    auto& kids = e->transform().children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(&(*it)->entity());
  }
  for (Entity* e : changed) {
    if (!e->activeInHierarchy_)
      for (auto& c : e->components_) routines_->StopAll(c.get());
    for (size_t i = 0; i < e->components_.size(); ++i) RefreshComponent(*e->components_[i]);
  }
}

void Engine::Destroy(Object* object, double delay) {
  if (!object) return;
  if (delay > 0) {
    delayed_.push_back({time_.time + delay, Ref<Object>(object)});
    return;
  }
  destroyQueue_.emplace_back(object);
}

void Engine::DestroyComponentNow(Component* c) {
  if (c->destroyPending_) return;
  c->destroyPending_ = true;
  if (c->enabledState_) {
    c->enabledState_ = false;
    Guarded([&] { c->OnDisable(); });
  }
  routines_->StopAll(c);
  if (c->created_ && !dynamic_cast<Transform*>(c)) Guarded([&] { c->OnDestroy(); });
  routines_->StopAll(c);
  c->Kill();
  std::erase(startQueue_, c);
  auto it = std::find(live_.begin(), live_.end(), c);
  if (it != live_.end()) *it = nullptr, liveDirty_ = true;
}

void Engine::DestroyNow(Entity* e) {
  if (e->destroyPending_) return;
  // Children first, so a parent's last hook still sees its own components.
  std::vector<Entity*> order;
  std::vector<Entity*> stack{e};
  while (!stack.empty()) {
    Entity* x = stack.back();
    stack.pop_back();
    order.push_back(x);
    for (Transform* c : x->transform().children()) stack.push_back(&c->entity());
  }
  for (Entity* x : order) x->destroyPending_ = true;
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    for (size_t i = (*it)->components_.size(); i-- > 0;) DestroyComponentNow((*it)->components_[i].get());
  Transform& t = e->transform();
  if (t.parent_)
    std::erase(t.parent_->children_, &t);
  else if (e->scene_)
    std::erase(e->scene_->roots_, e);
  for (Entity* x : order) {
    x->Kill();
    size_t slot = x->slot_;
    if (slot < entities_.size() && entities_[slot].get() == x) {
      std::unique_ptr<Entity> dead = std::move(entities_[slot]);
      if (slot + 1 != entities_.size()) {
        entities_[slot] = std::move(entities_.back());
        entities_[slot]->slot_ = slot;
      }
      entities_.pop_back();
      dead->components_.clear();
    }
  }
}

void Engine::CollectDestroyed() {
  if (!delayed_.empty()) {
    std::erase_if(delayed_, [this](Delayed& d) {
      if (!d.object) return true;
      if (d.at > time_.time) return false;
      destroyQueue_.push_back(d.object);
      return true;
    });
  }
  while (!destroyQueue_.empty()) {
    auto batch = std::move(destroyQueue_);
    destroyQueue_.clear();
    for (auto& r : batch) {
      Object* o = r.Get();
      if (!o) continue;
      if (auto* e = dynamic_cast<Entity*>(o)) {
        DestroyNow(e);
      } else if (auto* c = dynamic_cast<Component*>(o)) {
        if (dynamic_cast<Transform*>(c)) {
          log_.Warning("A transform cannot be destroyed on its own; destroy its entity instead");
          continue;
        }
        Entity& owner = c->entity();
        DestroyComponentNow(c);
        std::erase_if(owner.components_, [c](auto& p) { return p.get() == c; });
      }
    }
  }
  if (liveDirty_) {
    std::erase(live_, nullptr);
    liveDirty_ = false;
  }
  scenes_->Collect();
}

void Engine::RunStarts() {
  if (startQueue_.empty()) return;
  auto batch = std::move(startQueue_);
  startQueue_.clear();
  for (size_t i = 0; i < batch.size(); ++i) {
    Component* c = batch[i];
    if (!c || c->destroyPending_) continue;
    c->startQueued_ = false;
    if (c->started_) continue;
    if (!c->enabledState_) continue;  // queued again when it is next enabled
    c->started_ = true;
    Guarded([&] { c->OnStart(); });
  }
}

template <class F>
void Engine::ForEachLive(F&& f) {
  size_t n = live_.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = live_[i];
    if (c && c->enabledState_ && c->started_ && !c->destroyPending_) Guarded([&] { f(*c); });
  }
}

void Engine::Step(double dt) {
  if (dt < 0) dt = 0;
  time_.unscaledDeltaTime = dt;
  time_.deltaTime = std::min(dt, time_.maximumDeltaTime) * time_.timeScale;
  time_.unscaledTime += dt;
  time_.time += time_.deltaTime;

  time_.inFrame = true;
  mainThread_.Drain([this](auto& fn) { Guarded(fn); });

  fixedAccumulator_ += time_.deltaTime;
  while (fixedAccumulator_ >= time_.fixedDeltaTime - 1e-9) {
    fixedAccumulator_ -= time_.fixedDeltaTime;
    ForEachLive([](Component& c) { c.OnFixedUpdate(); });
    Guarded([&] { physics_->Step(time_.fixedDeltaTime); });
  }

  RunStarts();
  Guarded([&] { events_->Process(); });
  ForEachLive([](Component& c) { c.OnUpdate(); });
  routines_->Tick();
  Guarded([&] { tweens_->Update(time_.deltaTime); });
  ForEachLive([](Component& c) { c.OnLateUpdate(); });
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
  std::vector<Ref<Component>> all;
  for (Component* c : live_)
    if (c && c->enabledState_ && !c->destroyPending_) all.emplace_back(c);
  for (auto& r : all)
    if (Component* c = r.Get()) Guarded([&] { c->OnQuit(); });
  quit_ = true;
}

}  // namespace mg

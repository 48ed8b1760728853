/*
 * Builds scenes by name and swaps them, with one list of scenes, one active scene and a persistent
 * scene kept outside that list. Requests made asynchronously wait in pending_ until Process finds
 * them due; a due load then takes the same path as a direct one. A scene that is replaced or
 * unloaded is first marked unloaded and its roots are handed to the engine to destroy. The Scene
 * object itself stays in the list until Collect finds it without roots.
 */
#include "platform/core/Scene.h"

#include <algorithm>

#include <filesystem>

#include "platform/core/Engine.h"
#include "platform/core/NameSuggest.h"

namespace mg {

std::vector<Entity*> Scene::GetRootObjects() const { return roots_; }

SceneManager::SceneManager(Engine& engine) : engine_(engine) {
  persistent_ = std::make_unique<Scene>();
  persistent_->name_ = "DontDestroyOnLoad";
  persistent_->persistent_ = true;
  auto first = std::make_unique<Scene>();
  first->name_ = "Untitled";
  active_ = first.get();
  scenes_.push_back(std::move(first));
}

SceneManager::~SceneManager() = default;

Scene* SceneManager::Find(const std::string& name) const {
  for (auto& s : scenes_)
    if (s->loaded_ && s->name_ == name) return s.get();
  return nullptr;
}

std::vector<std::string> SceneManager::SceneNames() const {
  // The game folder's scene files: what an author names (bundled scenes are not listed).
  std::vector<std::string> out;
  // Errors land in ec instead of being thrown, so a folder that fails partway gives the names
  // found so far; 512 names at most.
  std::error_code ec;
  std::string dir = engine_.dataPath() + "/Scenes";
  if (engine_.dataPath().empty() || !std::filesystem::is_directory(dir, ec)) return out;
  for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator() && out.size() < 512; it.increment(ec))
    if (it->path().extension() == ".json") out.push_back(it->path().stem().string());
  return out;
}

std::vector<Scene*> SceneManager::Loaded() const {
  std::vector<Scene*> out;
  for (auto& s : scenes_)
    if (s->loaded_) out.push_back(s.get());
  out.push_back(persistent_.get());
  return out;
}

Scene* SceneManager::Build(const std::string& name) {
  auto scene = std::make_unique<Scene>();
  scene->name_ = name;
  Scene* raw = scene.get();
  scenes_.push_back(std::move(scene));
  Scene* previous = active_;
  active_ = raw;
  bool found = false;
  try {
    Engine::ConstructionScope scope(engine_);
    auto sources = sources_;  // a source may add or remove sources while it builds
    for (auto it = sources.rbegin(); it != sources.rend(); ++it)
      if ((found = it->second(name, engine_, *raw))) break;
    // Thrown inside the try, so an unknown name is cleaned up just like a source that fails
    // halfway.
    if (!found) throw std::runtime_error("Scene '" + name + "' not found" + DidYouMean(name, SceneNames()));
  } catch (...) {
    // Leave nothing half built: the partial scene goes away at once.
    engine_.DestroyAll(std::vector<Entity*>(raw->roots_));
    std::erase_if(scenes_, [raw](auto& s) { return s.get() == raw; });
    active_ = previous;
    throw;
  }
  return raw;
}

Scene* SceneManager::LoadScene(const std::string& name) {
  std::vector<Scene*> old;
  for (auto& s : scenes_)
    if (s->loaded_) old.push_back(s.get());
  // The old scenes are listed before Build adds the new one and let go after it returns: if Build
  // throws, they stay loaded.
  Scene* scene = Build(name);
  for (Scene* s : old) {
    s->loaded_ = false;
    for (Entity* e : s->roots_) engine_.Destroy(e);
  }
  return scene;
}

std::shared_ptr<AsyncOp> SceneManager::LoadSceneAsync(const std::string& name) {
  auto op = std::make_shared<AsyncOp>();
  // Asked for at frameCount 10, the load is due at 11. The name is not checked here; a bad one
  // comes back as the op's error.
  pending_.push_back({Pending::Load, name, op, engine_.time().frameCount + 1});
  return op;
}

std::shared_ptr<AsyncOp> SceneManager::UnloadSceneAsync(const std::string& name) {
  auto op = std::make_shared<AsyncOp>();
  pending_.push_back({Pending::Unload, name, op, engine_.time().frameCount + 1});
  return op;
}

void SceneManager::Process() {
  long long now = engine_.time().frameCount;
  std::vector<Pending> due;
  // Due requests leave pending_ before the first one runs, since building a scene or completing an
  // op may queue more.
  std::erase_if(pending_, [&](Pending& p) {
    if (p.readyFrame > now) return false;
    due.push_back(std::move(p));
    return true;
  });
  for (auto& p : due) {
    if (p.kind == Pending::Load) {
      try {
        LoadScene(p.name);
        p.op->Complete();
      } catch (const std::exception& e) {
        engine_.log().Error(std::string("Scene load failed: ") + e.what());
        p.op->Complete(e.what());
      }
    } else {
      Scene* s = Find(p.name);
      if (!s) {
        p.op->Complete("Scene '" + p.name + "' is not loaded");
        continue;
      }
      s->loaded_ = false;
      for (Entity* e : s->roots_) engine_.Destroy(e);
      if (active_ == s) {
        active_ = nullptr;
        // Without a break the last loaded scene in the list wins; s is already marked unloaded and
        // cannot be picked again.
        for (auto& o : scenes_)
          if (o->loaded_) active_ = o.get();
        if (!active_) {
          auto empty = std::make_unique<Scene>();
          empty->name_ = "Untitled";
          active_ = empty.get();
          scenes_.push_back(std::move(empty));
        }
      }
      p.op->Complete();
    }
  }
}

void SceneManager::Collect() {
  // An unloaded scene that still has roots waits for a later call.
  std::erase_if(scenes_, [this](auto& s) { return !s->loaded_ && s->roots_.empty() && s.get() != active_; });
}

}  // namespace mg

#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/AsyncOp.h"

namespace mg {

class Entity;
class Engine;

class Scene {
 public:
  const std::string& name() const { return name_; }
  bool isLoaded() const { return loaded_; }
  bool persistent() const { return persistent_; }
  // Root entities in hierarchy order, pending destruction excluded.
  std::vector<Entity*> GetRootObjects() const;
  const std::vector<Entity*>& roots() const { return roots_; }

 private:
  friend class Engine;
  friend class SceneManager;
  friend class ObjectDestroyer;
  friend class Transform;
  std::string name_;
  bool loaded_ = true;
  bool persistent_ = false;
  std::vector<Entity*> roots_;
};

// Builds a scene by name into `scene`; returns false when the source does not know the name and
// throws (with the file and object path in the message) when the scene data is bad.
using SceneSource = std::function<bool(const std::string& name, Engine& engine, Scene& scene)>;

// Loaded scenes, the active one, and asynchronous loads and unloads that complete over frames.
class SceneManager {
 public:
  explicit SceneManager(Engine& engine);
  // Names of the scene files in the game folder's Scenes/, for "did you mean" hints.
  std::vector<std::string> SceneNames() const;
  ~SceneManager();

  // The source added last is asked first, so a mounted bundle's scene wins over a folder's.
  int AddSource(SceneSource source) {
    sources_.emplace_back(nextSource_, std::move(source));
    return nextSource_++;
  }
  void RemoveSource(int id) {
    std::erase_if(sources_, [id](auto& s) { return s.first == id; });
  }

  // Replaces the loaded scenes (objects marked to survive stay) once the load completes: the
  // new scene is built at the end of the next frame.
  std::shared_ptr<AsyncOp> LoadSceneAsync(const std::string& name);
  // Builds immediately (start-up and tests).
  Scene* LoadScene(const std::string& name);
  std::shared_ptr<AsyncOp> UnloadSceneAsync(const std::string& name);

  Scene* active() const { return active_; }
  Scene* persistent() const { return persistent_.get(); }
  Scene* Find(const std::string& name) const;
  // Loaded scenes in load order, the persistent one last.
  std::vector<Scene*> Loaded() const;

  // Advances pending loads and unloads; called by the engine once per frame.
  void Process();
  // Removes scenes that have no roots left after an unload.
  void Collect();

 private:
  struct Pending {
    enum { Load, Unload } kind;
    std::string name;
    std::shared_ptr<AsyncOp> op;
    long long readyFrame;
  };
  Scene* Build(const std::string& name);
  Engine& engine_;
  std::vector<std::pair<int, SceneSource>> sources_;
  int nextSource_ = 1;
  std::vector<std::unique_ptr<Scene>> scenes_;
  std::unique_ptr<Scene> persistent_;
  Scene* active_ = nullptr;
  std::vector<Pending> pending_;
};

}  // namespace mg

#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/assets/AssetBundleArchive.h"
#include "platform/core/AsyncOp.h"

namespace mg {

class Engine;
class Entity;
class AssetBundle;

// A bundle load started by AssetBundle::LoadFromFileAsync. Main thread only.
// `op` completes on the main thread (at the start of a frame); then `bundle()` is the loaded,
// mounted bundle, or null with the reason in `error()`. Dropping the last reference before
// completion cancels the load: the op completes with an error and nothing is mounted.
class AssetBundleRequest {
 public:
  struct Job;
  AssetBundleRequest(std::string path, std::shared_ptr<Job> job);
  ~AssetBundleRequest();
  AssetBundleRequest(const AssetBundleRequest&) = delete;
  AssetBundleRequest& operator=(const AssetBundleRequest&) = delete;

  const std::shared_ptr<AsyncOp> op = std::make_shared<AsyncOp>();
  bool isDone() const { return op->isDone; }
  const std::string& error() const { return op->error; }
  const std::shared_ptr<AssetBundle>& bundle() const { return bundle_; }
  const std::string& path() const { return path_; }

 private:
  friend class AssetBundle;
  std::string path_;
  std::shared_ptr<Job> job_;
  std::shared_ptr<AssetBundle> bundle_;
};

// A zip archive of scenes, resources and text assets (layout and rules in docs/bundle-format.md).
// While loaded it is mounted: its scenes load by name through engine.scenes() and its entries
// are visible through engine.resources(). Main thread only; drop it before its engine.
class AssetBundle {
 public:
  // Reads and checks the archive on a background thread; completes through engine.mainThread().
  static std::shared_ptr<AssetBundleRequest> LoadFromFileAsync(Engine& engine, const std::string& path);
  // The same on the calling thread; throws BundleError. For tools and start-up.
  static std::shared_ptr<AssetBundle> LoadFromFile(Engine& engine, const std::string& path);

  AssetBundle(Engine& engine, std::string path, BundleFiles files);  // mounts
  ~AssetBundle();                                                    // Unload(false) if loaded
  AssetBundle(const AssetBundle&) = delete;
  AssetBundle& operator=(const AssetBundle&) = delete;

  const std::string& path() const { return path_; }
  const std::string& name() const;  // the file name, for messages
  bool isLoaded() const;

  // Bytes of the entry named exactly `entry` ("Sprites/board.png").
  std::optional<std::string> LoadAsset(const std::string& entry) const;
  // A text asset by name without extension ("Pipsling", "Lua/Pipsling"); see the lookup order
  // in docs/bundle-format.md.
  std::optional<std::string> LoadTextAsset(const std::string& name) const;
  bool Contains(const std::string& entry) const;
  std::vector<std::string> GetAllAssetNames() const;  // entry names in byte order
  std::vector<std::string> GetAllSceneNames() const;  // "Scenes/<name>.json" as <name>
  bool HasScene(const std::string& name) const;
  // Root entities built from this bundle's scenes that are still alive.
  std::vector<Entity*> LoadedObjects() const;

  // Unmounts and frees the entries. With `unloadAllLoadedObjects` the entities built from the
  // bundle's scenes are destroyed too (at the end of the frame); without, they stay.
  void Unload(bool unloadAllLoadedObjects);

  struct Mount;

 private:
  Engine& engine_;
  std::string path_;
  std::shared_ptr<Mount> mount_;
  int resourceMount_ = 0;
  int sceneSource_ = 0;
};

}  // namespace mg

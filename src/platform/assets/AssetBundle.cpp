/*
 * Loads bundle archives and makes their entries available to the engine while they are mounted. An
 * asynchronous load reads the archive on a worker, then hands the files to the main thread, which
 * builds the bundle and completes the request. Construction registers one source for resources and
 * one for scenes, both working on a shared Mount. Unloading removes the scene source at once, but
 * the resource source can outlive the bundle while entities built from its scenes are alive.
 */
#include "platform/assets/AssetBundle.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/assets/Resources.h"
#include "platform/assets/SceneFile.h"
#include "platform/core/Engine.h"

namespace mg {

namespace {

std::string FileName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* const kScenePrefix = "Scenes/";
const char* const kSceneSuffix = ".json";
// The order is a priority for LoadTextAsset. The empty extension comes first, so a name that
// already carries its extension is tried as it stands.
const char* const kTextExtensions[] = {"", ".lua", ".lua.txt", ".txt", ".bytes", ".json"};

bool HasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool HasSuffix(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(s.size() - p.size()) == p; }

}  // namespace

// Shared with the sources mounted into the engine, which hold it weakly.
struct AssetBundle::Mount {
  std::string name;
  BundleFiles files;
  bool mounted = true;
  // Unloaded without its objects: the entries stay visible to the resources until the last
  // object built from the bundle is gone, so what those objects load at run time still resolves.
  bool retained = false;
  // Roots built from this bundle's scenes. A reference tests false once its entity is gone, which
  // is what ends the retained state.
  std::vector<Ref<Entity>> built;
  bool AnyBuiltAlive() const {
    return std::any_of(built.begin(), built.end(), [](const Ref<Entity>& r) { return static_cast<bool>(r); });
  }
};

// Shared between the request (main thread) and the worker.
struct AssetBundleRequest::Job {
  std::mutex mutex;
  Engine* engine = nullptr;  // cleared when the request goes; guarded by `mutex`
  std::atomic<bool> cancelled{false};
  std::weak_ptr<AssetBundleRequest> owner;  // main thread only
};

AssetBundleRequest::AssetBundleRequest(std::string path, std::shared_ptr<Job> job)
    : path_(std::move(path)), job_(std::move(job)) {}

// Clearing the engine under the mutex waits out a worker that is handing over its result; a later
// worker sees null and stops. Completing an unfinished op tells its waiters that no bundle will
// come.
AssetBundleRequest::~AssetBundleRequest() {
  {
    std::lock_guard lock(job_->mutex);
    job_->engine = nullptr;
  }
  job_->cancelled = true;
  if (!op->isDone) op->Complete(FileName(path_) + ": bundle load cancelled");
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadFromFileAsync(Engine& engine, const std::string& path) {
  auto job = std::make_shared<AssetBundleRequest::Job>();
  job->engine = &engine;
  auto request = std::make_shared<AssetBundleRequest>(path, job);
  job->owner = request;
  // Read from a local file, so a replay reads it again: the recording keeps only its frame.
  std::string handler = "bundle-" + std::to_string(engine.recording().NextId("bundle"));
  engine.bundleWorkers().Submit([job, path, handler, work = engine.mainThread().Work()](const std::atomic<bool>&) {
    if (job->cancelled) return;
    // Stays null when reading fails; the main thread takes that as the failure signal and reports
    // the text in error.
    std::shared_ptr<BundleFiles> files;
    std::string error;
    try {
      files = std::make_shared<BundleFiles>(ReadBundleFile(path, FileName(path), {}, &job->cancelled));
    } catch (const std::exception& e) {
      error = e.what();
    }
    // Held through the LocalAnswer call, so the request's destructor cannot clear the engine
    // pointer between the test and its use.
    std::lock_guard lock(job->mutex);
    if (!job->engine) return;
    job->engine->recording().LocalAnswer(handler, [job, path, files = std::move(files), error = std::move(error)]() mutable {
      // The answer holds the job, which refers to the request weakly, so a pending answer does not
      // keep a dropped request alive and mounts nothing for it.
      auto owner = job->owner.lock();
      if (!owner) return;
      if (!files) {
        owner->op->Complete(error);
        return;
      }
      Engine* target = nullptr;
      {
        std::lock_guard held(job->mutex);
        target = job->engine;
      }
      if (!target) return;
      try {
        owner->bundle_ = std::make_shared<AssetBundle>(*target, path, std::move(*files));
      } catch (const std::exception& e) {
        owner->op->Complete(FileName(path) + ": cannot mount bundle (" + e.what() + ")");
        return;
      }
      // Completed after bundle_ is set, so whoever waits on the op finds the bundle in place.
      owner->op->Complete();
    });
  });
  return request;
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(Engine& engine, const std::string& path) {
  return std::make_shared<AssetBundle>(engine, path, ReadBundleFile(path, FileName(path)));
}

AssetBundle::AssetBundle(Engine& engine, std::string path, BundleFiles files)
    : engine_(engine), path_(std::move(path)), mount_(std::make_shared<Mount>()) {
  mount_->name = FileName(path_);
  mount_->files = std::move(files);
  // The scene source holds the mount weakly and therefore does not keep the entries in memory.
  std::weak_ptr<Mount> weak = mount_;
  // The resources own this source, and with it the entries of a retained bundle.
  auto strong = mount_;
  Engine* eng = &engine_;
  // The id is known after Mount returns, yet the lambda passed to Mount needs it to unmount
  // itself; the shared int is filled in afterwards.
  auto id = std::make_shared<int>(0);
  resourceMount_ = engine_.resources().Mount([strong, eng, id](const std::string& entry) -> std::optional<std::string> {
    Mount* m = strong.get();
    // A retained bundle is released lazily, by the first lookup after its last built root is gone.
    // The unmount is posted because this lambda is still running as the source to be removed.
    if (m->retained && !m->AnyBuiltAlive()) {
      m->retained = false;
      m->built.clear();
      m->files.clear();
      eng->mainThread().Post([eng, id] { eng->resources().Unmount(*id); });
    }
    if (!m->mounted && !m->retained) return std::nullopt;
    auto it = m->files.find(entry);
    if (it == m->files.end()) return std::nullopt;
    return it->second;
  });
  *id = resourceMount_;
  sceneSource_ = engine_.scenes().AddSource([weak](const std::string& name, Engine& into, Scene& scene) {
    auto m = weak.lock();
    if (!m || !m->mounted) return false;
    std::string entry = kScenePrefix + name + kSceneSuffix;
    auto it = m->files.find(entry);
    if (it == m->files.end()) return false;
    std::string file = m->name + ":" + entry;
    std::string text = it->second;  // the build may unload the bundle under our feet
    SceneFile::Build(into, SceneFile::Parse(text, file), file);
    // Dropping dead references at each scene build keeps the list from growing with repeated
    // loads.
    std::erase_if(m->built, [](const Ref<Entity>& r) { return !r; });
    for (Entity* e : scene.roots()) m->built.emplace_back(e);
    return true;
  });
}

AssetBundle::~AssetBundle() { Unload(false); }

const std::string& AssetBundle::name() const { return mount_->name; }
bool AssetBundle::isLoaded() const { return mount_->mounted; }

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
  if (!mount_->mounted) return;
  // Set before anything else, so a second Unload, including the one from the destructor, returns
  // at once and leaves a retained mount alone.
  mount_->mounted = false;
  engine_.scenes().RemoveSource(sceneSource_);
  if (unloadAllLoadedObjects)
    for (auto& r : mount_->built)
      if (Entity* e = r.Get()) engine_.Destroy(e);
  // With a built root still alive, the resource source and the entries stay. The source owns the
  // mount, so this holds even after the AssetBundle itself is destroyed.
  if (!unloadAllLoadedObjects && mount_->AnyBuiltAlive()) {
    mount_->retained = true;
    return;
  }
  engine_.resources().Unmount(resourceMount_);
  mount_->built.clear();
  mount_->files.clear();
}

std::optional<std::string> AssetBundle::LoadAsset(const std::string& entry) const {
  // Retained entries are not served here: after Unload they are reachable through the engine's
  // resources but no longer through the bundle.
  if (!mount_->mounted) return std::nullopt;
  auto it = mount_->files.find(entry);
  if (it == mount_->files.end()) return std::nullopt;
  return it->second;
}

bool AssetBundle::Contains(const std::string& entry) const { return mount_->mounted && mount_->files.count(entry) != 0; }

std::optional<std::string> AssetBundle::LoadTextAsset(const std::string& name) const {
  // CheckEntryName refuses an empty name, so it must run before name.back().
  if (!mount_->mounted || !CheckEntryName(name).empty() || name.back() == '/') return std::nullopt;
  const BundleFiles& files = mount_->files;
  for (const char* ext : kTextExtensions)
    if (auto it = files.find(name + ext); it != files.end()) return it->second;
  // In any folder: the shallowest match wins, then the extension order, then byte order.
  const BundleFiles::value_type* best = nullptr;
  size_t bestDepth = 0, bestExt = 0;
  for (const auto& kv : files) {
    const std::string& entry = kv.first;
    if (HasPrefix(entry, kScenePrefix)) continue;
    for (size_t x = 0; x < std::size(kTextExtensions); ++x) {
      // The leading slash forces a match on whole path components: "Pipsling" does not match
      // "Lua/BigPipsling.lua".
      std::string tail = "/" + name + kTextExtensions[x];
      if (!HasSuffix(entry, tail)) continue;
      size_t depth = size_t(std::count(entry.begin(), entry.end(), '/'));
      // For "Pipsling", "Lua/Pipsling.txt" at depth 1 beats "a/b/Pipsling.lua" at depth 2, but
      // loses to "Lua/Pipsling.lua", whose extension comes earlier. Strict comparisons keep the
      // first entry on a full tie.
      if (!best || depth < bestDepth || (depth == bestDepth && x < bestExt)) best = &kv, bestDepth = depth, bestExt = x;
      break;
    }
  }
  if (!best) return std::nullopt;
  return best->second;
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
  std::vector<std::string> out;
  if (!mount_->mounted) return out;
  for (const auto& kv : mount_->files) out.push_back(kv.first);
  return out;
}

std::vector<std::string> AssetBundle::GetAllSceneNames() const {
  std::vector<std::string> out;
  if (!mount_->mounted) return out;
  // "Scenes/Main.json" has 16 characters; taking off 7 for the prefix and 5 for the suffix leaves
  // "Main". The size test drops "Scenes/.json", which has no name between the two.
  for (const auto& kv : mount_->files)
    if (HasPrefix(kv.first, kScenePrefix) && HasSuffix(kv.first, kSceneSuffix) &&
        kv.first.size() > std::string_view(kScenePrefix).size() + std::string_view(kSceneSuffix).size())
      out.push_back(kv.first.substr(std::string_view(kScenePrefix).size(),
                                    kv.first.size() - std::string_view(kScenePrefix).size() - std::string_view(kSceneSuffix).size()));
  return out;
}

bool AssetBundle::HasScene(const std::string& name) const {
  return mount_->mounted && mount_->files.count(kScenePrefix + name + kSceneSuffix) != 0;
}

std::vector<Entity*> AssetBundle::LoadedObjects() const {
  std::vector<Entity*> out;
  // Still reports live roots after Unload(false), since the list is kept while the mount is
  // retained.
  for (auto& r : mount_->built)
    if (Entity* e = r.Get()) out.push_back(e);
  return out;
}

}  // namespace mg

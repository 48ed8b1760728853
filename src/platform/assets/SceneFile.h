#pragma once
#include <string>

#include "platform/core/ComponentRegistry.h"
#include "platform/core/Scene.h"

namespace mg {

// An object tree kept as data; instantiated on demand.
struct Prefab {
  std::string name;
  std::string file;
  Json node;
};

// Scene and prefab documents (format in docs/scene-format.md). Every error names the file and
// the object path, and nothing half built is left behind.
class SceneFile {
 public:
  // Bounds on what one file can make the engine build (a file is untrusted bundle data).
  static constexpr int kMaxDepth = 100;           // object levels, prefabs expanded
  static constexpr int kMaxObjects = 100000;      // objects built by one scene or prefab build
  static constexpr int kMaxJsonDepth = 512;       // nesting of arrays and objects in a file

  // Parses JSON text; throws std::runtime_error "<file>: invalid JSON: ...".
  static Json Parse(const std::string& text, const std::string& file);
  // Builds every object of a scene document into the active scene of `engine`.
  static void Build(Engine& engine, const Json& doc, const std::string& file);
  // Builds one object (and its children) under `parent` (null: a root of the active scene).
  static Entity* BuildObject(const Json& node, BuildContext& ctx, Transform* parent);
  // Runs the reference fix-ups collected while building.
  static void Resolve(BuildContext& ctx);

  static Entity* Instantiate(Engine& engine, const Prefab& prefab, Transform* parent = nullptr);
  // A copy of `original` and its children; references inside the copied tree point into the copy.
  static Entity* Instantiate(Engine& engine, const Entity& original, Transform* parent = nullptr);
  static Json Save(Engine& engine, const Entity& e, SaveContext& ctx);

  // A scene source reading "<dir>/<name>.json".
  static SceneSource Folder(std::string dir);
};

}  // namespace mg

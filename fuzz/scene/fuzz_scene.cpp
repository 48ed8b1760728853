// Arbitrary bytes as a scene document from a bundle: parsed, built with every component type
// of the engine and the module, copied, and torn down. Any input ends in a built scene or an
// error naming the file; never a crash, a hang, a sanitizer report or unbounded memory.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "module/ModuleComponents.h"
#include "platform/assets/Resources.h"
#include "platform/assets/SceneFile.h"
#include "platform/core/Engine.h"

namespace {

const std::string& Folder() {
  static const std::string dir = [] {
    std::string d = (std::filesystem::temp_directory_path() / ("mg-fuzz-scene-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(d + "/Resources/Prefabs");
    // Prefabs the inputs can name: plain, nested and self-including.
    std::ofstream(d + "/Resources/Prefabs/P.json") << R"({"name": "P", "components": [{"type": "Image"}], "children": [{"name": "C"}]})";
    std::ofstream(d + "/Resources/Prefabs/Q.json") << R"({"name": "Q", "children": [{"prefab": "Prefabs/P"}]})";
    std::ofstream(d + "/Resources/Prefabs/L.json") << R"({"name": "L", "children": [{"prefab": "Prefabs/L"}]})";
    return d;
  }();
  return dir;
}

// A fresh engine per input: objects that survive scene loads go with it.
struct World {
  std::string dir = Folder();
  std::unique_ptr<mg::Engine> engine;
  World() {
    mg::EngineOptions o;
    o.persistentDataPath = dir;
    o.dataPath = dir;
    engine = std::make_unique<mg::Engine>(o);
    engine->resources().SetRoot(dir + "/Resources");
    mg::RegisterModuleComponents(*engine);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World world;
  mg::Engine& engine = *world.engine;
  std::string text(reinterpret_cast<const char*>(data), size);
  mg::Scene* scene = engine.scenes().active();
  if (!scene) return 0;
  bool built = true;
  try {
    mg::Json doc = mg::SceneFile::Parse(text, "fuzz.json");
    mg::SceneFile::Build(engine, doc, "fuzz.json");
  } catch (const std::exception&) {
    built = false;
  }
  if (built) {
    std::vector<mg::Entity*> roots(scene->roots().begin(), scene->roots().end());
    try {
      for (mg::Entity* r : roots) mg::SceneFile::Instantiate(engine, *r);
    } catch (const std::exception&) {
    }
  }
  engine.Step(1.0 / 60);
  std::vector<mg::Entity*> all(scene->roots().begin(), scene->roots().end());
  for (mg::Entity* r : all) engine.DestroyImmediate(r);
  return 0;
}

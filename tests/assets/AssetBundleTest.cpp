// Bundles in a running engine: background load, main-thread completion, mounting, unloading.
#include <gtest/gtest.h>

#include "BundleTestUtil.h"
#include "platform/assets/AssetBundle.h"
#include "platform/assets/AssetBundleWriter.h"
#include "platform/core/Component.h"
#include "platform/ui/Image.h"

namespace mg {
namespace {

using test::TempDir;

// The references carry no extension: "Sprites/board" has to find the entry Sprites/board.png.
// Board and Hud are the two roots; Piece is a child built from a prefab that lives in the same
// bundle.
const char* kLevelScene = R"({"objects": [
  {"name": "Board", "components": [{"type": "Image", "sprite": "Sprites/board"}],
   "children": [{"name": "Piece", "prefab": "Prefabs/Piece"}]},
  {"name": "Hud"}
]})";
const char* kPiecePrefab = R"({"name": "Piece", "components": [{"type": "Image", "sprite": "Sprites/piece"}]})";

EngineOptions Options(const std::string& data) {
  EngineOptions o;
  o.persistentDataPath = data;
  return o;
}

class BundleTest : public ::testing::Test {
 protected:
  // Whether a scene of that name builds now (a failed build leaves the loaded scenes alone).
  bool Builds(const std::string& scene) {
    // This is more than a query: when the build succeeds, the scene really is loaded. Every
    // standard exception counts as "does not build", whatever its message.
    try {
      return engine.scenes().LoadScene(scene) != nullptr;
    } catch (const std::exception&) {
      return false;
    }
  }

  // A scene bundle like the one `minigame pack` makes, and a Lua bundle.
  void SetUp() override {
    AssetBundleWriter scene;
    scene.Add("Scenes/Level.json", kLevelScene);
    scene.Add("Prefabs/Piece.json", kPiecePrefab);
    // The two images differ in size, so a test can tell from a texture's width which sprite it was
    // given.
    scene.Add("Sprites/board.png", test::PngBytes(7, 5, dir / "b.png"));
    scene.Add("Sprites/piece.png", test::PngBytes(2, 3, dir / "p.png"));
    scene.Write(scenePath);
    AssetBundleWriter lua;
    lua.Add("Lua/Pipsling.lua", "Pipsling = {}");
    lua.Write(luaPath);
  }

  std::shared_ptr<AssetBundle> Load(const std::string& path) {
    auto request = AssetBundle::LoadFromFileAsync(engine, path);
    // These are EXPECTs because the fatal ASSERT macros cannot be used in a function that returns
    // a value. The result can therefore be null after a failure, and callers check it before use.
    EXPECT_TRUE(test::StepUntil(engine, [&] { return request->isDone(); }));
    EXPECT_EQ(request->error(), "");
    return request->bundle();
  }
  // The error of a load that must fail.
  std::string LoadError(const std::string& path) {
    auto request = AssetBundle::LoadFromFileAsync(engine, path);
    EXPECT_TRUE(test::StepUntil(engine, [&] { return request->isDone(); }));
    EXPECT_EQ(request->bundle(), nullptr);
    return request->error();
  }

  // The order of the members matters. The paths and the engine's options are built from dir, so it
  // comes first; destruction runs in reverse, so the engine is gone before its data folder is
  // removed.
  TempDir dir;
  std::string scenePath = dir / "game.bundle";
  std::string luaPath = dir / "lua.bundle";
  Engine engine{Options(dir.path())};
};

TEST_F(BundleTest, CompletesOnlyThroughTheMainThreadQueue) {
  // The request has to stay in a variable, since dropping it cancels the load.
  auto request = AssetBundle::LoadFromFileAsync(engine, scenePath);
  // The worker has finished and handed its result over; nothing is done until a frame runs.
  ASSERT_TRUE(test::WaitPending(engine, 1));
  EXPECT_FALSE(request->isDone());
  EXPECT_EQ(request->bundle(), nullptr);
  EXPECT_FALSE(Builds("Level"));
  engine.Step(1.0 / 60);
  ASSERT_TRUE(request->isDone());
  EXPECT_EQ(request->error(), "");
  ASSERT_NE(request->bundle(), nullptr);
  EXPECT_TRUE(request->bundle()->isLoaded());
  EXPECT_EQ(request->bundle()->name(), "game.bundle");
  EXPECT_EQ(request->bundle()->GetAllAssetNames(),
            (std::vector<std::string>{"Prefabs/Piece.json", "Scenes/Level.json", "Sprites/board.png", "Sprites/piece.png"}));
  // Scene names are entry names without the Scenes/ folder and the .json extension, and they are
  // what LoadScene takes.
  EXPECT_EQ(request->bundle()->GetAllSceneNames(), std::vector<std::string>{"Level"});
}

TEST_F(BundleTest, SceneBuildsByNameWithSpritesAndPrefabsFromTheBundle) {
  auto bundle = Load(scenePath);
  ASSERT_TRUE(bundle);
  Scene* scene = engine.scenes().LoadScene("Level");
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->name(), "Level");
  Entity* board = engine.Find("Board");
  ASSERT_NE(board, nullptr);
  auto* image = board->GetComponent<Image>();
  ASSERT_TRUE(image && image->sprite && image->sprite->texture);
  EXPECT_EQ(image->sprite->texture->width, 7);
  EXPECT_EQ(image->sprite->texture->height, 5);
  Entity* piece = engine.Find("Board/Piece");
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(piece->GetComponent<Image>()->sprite->texture->width, 2);
  // Only the roots are listed; Piece belongs to Board and does not appear by itself.
  EXPECT_EQ(bundle->LoadedObjects(), (std::vector<Entity*>{board, engine.Find("Hud")}));
  // Every entry is a resource while the bundle is loaded.
  EXPECT_EQ(engine.resources().LoadText("Prefabs/Piece"), kPiecePrefab);
}

TEST_F(BundleTest, SceneErrorsNameTheBundleEntry) {
  AssetBundleWriter w;
  w.Add("Scenes/Broken.json", R"({"objects": [{"name": "A", "components": [{"type": "Image", "sprite": "Sprites/none"}]}]})");
  w.Write(dir / "broken.bundle");
  auto bundle = Load(dir / "broken.bundle");
  ASSERT_TRUE(bundle);
  // The build fails while the components of "A" are being set up. The unchanged count shows that a
  // failed build leaves no half-made objects in the engine.
  size_t before = engine.EntityCount();
  try {
    engine.scenes().LoadScene("Broken");
    ADD_FAILURE() << "built";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "broken.bundle:Scenes/Broken.json: A: component 'Image': field 'sprite': sprite 'Sprites/none' not found");
  }
  EXPECT_EQ(engine.EntityCount(), before);
  EXPECT_TRUE(bundle->LoadedObjects().empty());
}

TEST_F(BundleTest, UnloadKeepingObjects) {
  auto bundle = Load(scenePath);
  ASSERT_TRUE(bundle);
  engine.scenes().LoadScene("Level");
  Ref<Entity> board(engine.Find("Board"));
  // Unload(false) splits two things that went together so far: the bundle object stops answering
  // and its scenes no longer build, while its entries stay mounted as resources for as long as
  // objects built from it live.
  bundle->Unload(false);
  engine.Step(1.0 / 60);
  EXPECT_TRUE(board);
  EXPECT_NE(board->GetComponent<Image>()->sprite->texture, nullptr);
  EXPECT_FALSE(bundle->isLoaded());
  EXPECT_FALSE(Builds("Level"));
  EXPECT_EQ(bundle->LoadAsset("Scenes/Level.json"), std::nullopt);
  // The scene that stays still loads the bundle's prefabs and sprites at run time.
  EXPECT_NE(engine.resources().LoadText("Prefabs/Piece"), std::nullopt);
  EXPECT_NE(engine.resources().LoadSprite("Sprites/board"), nullptr);
  // Passing true would normally destroy the objects, but the bundle is already unloaded, so board
  // must survive the next frame.
  bundle->Unload(true);  // a second unload changes nothing
  bundle.reset();        // nor does letting go of the bundle
  engine.Step(1.0 / 60);
  EXPECT_TRUE(board);
  EXPECT_NE(engine.resources().LoadSprite("Sprites/board"), nullptr);
  // Once the last object built from it is gone, so are its entries.
  for (Entity* e : engine.scenes().active()->GetRootObjects()) engine.Destroy(e);
  // Destroy takes effect at the end of a frame, so a step is needed before board reads as gone.
  // The sprite is checked one frame later than the text.
  engine.Step(1.0 / 60);
  EXPECT_FALSE(board);
  EXPECT_EQ(engine.resources().LoadText("Prefabs/Piece"), std::nullopt);
  engine.Step(1.0 / 60);
  EXPECT_EQ(engine.resources().LoadSprite("Sprites/board"), nullptr);
}

TEST_F(BundleTest, UnloadWithObjectsDestroysWhatItsScenesBuilt) {
  auto bundle = Load(scenePath);
  ASSERT_TRUE(bundle);
  engine.scenes().LoadScene("Level");
  Ref<Entity> board(engine.Find("Board")), piece(engine.Find("Board/Piece")), hud(engine.Find("Hud"));
  // This entity sits in the engine next to the bundle's objects but was not built by its scene, so
  // Unload(true) must leave it alone. Piece, in contrast, goes although it is not a root.
  Entity* other = engine.CreateEntity("MadeByCode");
  Ref<Entity> otherRef(other);
  bundle->Unload(true);
  EXPECT_TRUE(board) << "destruction waits for the end of the frame";
  engine.Step(1.0 / 60);
  EXPECT_FALSE(board);
  EXPECT_FALSE(piece);
  EXPECT_FALSE(hud);
  EXPECT_TRUE(otherRef);
}

TEST_F(BundleTest, DroppingTheBundleUnmountsIt) {
  auto bundle = Load(luaPath);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(engine.resources().LoadText("Lua/Pipsling"), "Pipsling = {}");
  // No object was built from this bundle, so releasing the last pointer unmounts it at once,
  // without a frame in between.
  bundle.reset();
  EXPECT_EQ(engine.resources().LoadText("Lua/Pipsling"), std::nullopt);
}

TEST_F(BundleTest, TextAssetLookup) {
  AssetBundleWriter w;
  w.Add("Pipsling.lua", "root lua");
  w.Add("Lua/Game.lua", "lua game");
  w.Add("Other/Game.bytes", "bytes game");
  w.Add("Deep/More/Game.txt", "deep game");
  w.Add("Notes.txt", "notes");
  w.Add("Readme", "no extension");
  w.Add("Scenes/Menu.json", "a scene");
  w.Add("Data/Menu.json", "data menu");
  w.Add("Code/Tool.lua.txt", "tool");
  w.Write(dir / "text.bundle");
  auto bundle = Load(dir / "text.bundle");
  ASSERT_TRUE(bundle);
  // A name matches the end of an entry's path in whole components, with or without the extension.
  // "Game" fits three entries: Deep/More/Game.txt loses by depth, and Lua/Game.lua beats
  // Other/Game.bytes by extension. "More/Game" names enough of the path to reach the deep one.
  // "Tool" shows that a double extension such as .lua.txt is dropped as a whole.
  struct Case {
    const char* name;
    std::optional<std::string> text;
  } cases[] = {
      {"Pipsling", "root lua"},
      {"Pipsling.lua", "root lua"},
      {"Game", "lua game"},  // shallowest folder, then .lua before .bytes
      {"Lua/Game", "lua game"},
      {"More/Game", "deep game"},
      {"Notes", "notes"},
      {"Readme", "no extension"},
      {"Menu", "data menu"},  // scenes are not text assets
      {"Tool", "tool"},
      {"Missing", std::nullopt},
      {"ame", std::nullopt},  // whole names only
      {"../Pipsling", std::nullopt},
      {"", std::nullopt},
      {"Lua/", std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(bundle->LoadTextAsset(c.name), c.text) << c.name;
  EXPECT_EQ(bundle->LoadAsset("Lua/Game.lua"), "lua game");
  // LoadAsset wants the exact entry name, so the form without extension that LoadTextAsset accepts
  // finds nothing here.
  EXPECT_EQ(bundle->LoadAsset("Lua/Game"), std::nullopt);
  EXPECT_TRUE(bundle->Contains("Notes.txt"));
}

TEST_F(BundleTest, TwoLoadsAtOnce) {
  auto sceneRequest = AssetBundle::LoadFromFileAsync(engine, scenePath);
  auto luaRequest = AssetBundle::LoadFromFileAsync(engine, luaPath);
  ASSERT_TRUE(test::StepUntil(engine, [&] { return sceneRequest->isDone() && luaRequest->isDone(); }));
  ASSERT_TRUE(sceneRequest->bundle() && luaRequest->bundle());
  EXPECT_TRUE(Builds("Level"));
  EXPECT_EQ(luaRequest->bundle()->LoadTextAsset("Pipsling"), "Pipsling = {}");
  EXPECT_EQ(engine.resources().LoadText("Lua/Pipsling"), "Pipsling = {}");
  EXPECT_NE(engine.resources().LoadSprite("Sprites/board"), nullptr);
}

TEST_F(BundleTest, FailedLoadsGiveANullBundleAndAReason) {
  AssetBundleWriter w;
  w.Add("Lua/Pipsling.lua", std::string(3000, 'x'));
  std::string good = w.ToBytes();
  test::WriteBytes(dir / "truncated.bundle", good.substr(0, good.size() - 30));
  test::WriteBytes(dir / "garbage.bundle", "PK\x03\x04 but nothing else of a zip archive");
  test::WriteBytes(dir / "empty.bundle", "");
  // The good entry comes before the bad one on purpose: the last check of this test looks for
  // Lua/ok to show that a refusal mounts nothing, not even what was read earlier.
  test::WriteRawZip(dir / "evil.bundle", {{"Lua/ok.lua", "ok"}, {"../evil.lua", "evil"}});
  test::WriteRawZip(dir / "link.bundle", {{"Lua/link.lua", "/etc/passwd", S_IFLNK | 0777}});
  std::filesystem::create_directory(dir / "folder.bundle");
  struct Case {
    const char* file;
    std::string error;
  } cases[] = {
      {"missing.bundle", "missing.bundle: cannot open bundle: file not found"},
      {"folder.bundle", "folder.bundle: cannot open bundle: not a regular file"},
      {"empty.bundle", "empty.bundle: not a valid bundle archive (empty file)"},
      {"garbage.bundle", "garbage.bundle: not a valid bundle archive (Not a zip archive)"},
      {"truncated.bundle", "truncated.bundle: not a valid bundle archive ("},
      {"evil.bundle", "evil.bundle: entry '../evil.lua' refused: leaves the bundle root ('..')"},
      {"link.bundle", "link.bundle: entry 'Lua/link.lua' refused: is a symbolic link"},
  };
  for (auto& c : cases) {
    std::string error = LoadError(dir / c.file);
    // Only the beginning is compared, because the expected text for the truncated file stops at
    // the bracket and leaves the detailed reason open.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.file;
  }
  EXPECT_FALSE(engine.resources().LoadText("Lua/ok").has_value()) << "nothing of a refused bundle is mounted";
}

TEST_F(BundleTest, DroppingTheRequestCancelsTheLoad) {
  auto request = AssetBundle::LoadFromFileAsync(engine, scenePath);
  // The operation is held separately so that it can still be examined after the request is gone.
  // It must be done, with an error, right after the reset and before any frame runs, so a routine
  // waiting on it is not left hanging.
  std::shared_ptr<AsyncOp> op = request->op;
  request.reset();
  EXPECT_TRUE(op->isDone);
  EXPECT_EQ(op->error, "game.bundle: bundle load cancelled");
  // These frames give a result that the worker still hands over the chance to be processed; even
  // then nothing may be mounted.
  for (int i = 0; i < 30; ++i) engine.Step(1.0 / 60);
  EXPECT_FALSE(Builds("Level"));
  EXPECT_EQ(engine.resources().LoadSprite("Sprites/board"), nullptr);
}

TEST_F(BundleTest, BlockingLoad) {
  auto bundle = AssetBundle::LoadFromFile(engine, luaPath);
  EXPECT_EQ(bundle->LoadTextAsset("Pipsling"), "Pipsling = {}");
  // The blocking form reports failure by throwing, where the asynchronous one gives a null bundle
  // and an error text.
  EXPECT_THROW(AssetBundle::LoadFromFile(engine, dir / "missing.bundle"), BundleError);
}

// A routine waits for two loads the way the loader does, then builds the scene.
class Loader : public Component {
 public:
  std::string scenePath, luaPath;
  std::shared_ptr<AssetBundle> game, lua;
  std::string script;
  bool finished = false;

  // The paths are taken by value, so the coroutine keeps its own copies while it is suspended.
  Routine Run(std::string scene, std::string luaFile) {
    // Both loads start before the first wait, so they can overlap. The requests are locals of the
    // coroutine and so live across the waits; letting go of one early would cancel its load.
    auto sceneRequest = AssetBundle::LoadFromFileAsync(engine(), scene);
    auto luaRequest = AssetBundle::LoadFromFileAsync(engine(), luaFile);
    co_await WaitFor(sceneRequest->op);
    game = sceneRequest->bundle();
    co_await WaitFor(luaRequest->op);
    lua = luaRequest->bundle();
    if (lua)
      if (auto text = lua->LoadTextAsset("Pipsling")) script = *text;
    auto load = engine().scenes().LoadSceneAsync("Level");
    co_await WaitFor(load);
    // Unloading has to come after the scene is built, since the scene is found by name through the
    // mounted bundle. The game bundle is unloaded with false to keep the objects just created.
    if (lua) lua->Unload(true);
    if (game) game->Unload(false);
    finished = true;
  }
};

TEST_F(BundleTest, RoutineAwaitsBundleLoads) {
  Entity* host = engine.CreateEntity("Loader");
  // The host runs the routine that loads the new scene, so it has to outlive that load for
  // finished to be set.
  engine.DontDestroyOnLoad(host);
  auto* loader = host->AddComponent<Loader>();
  loader->StartRoutine(loader->Run(scenePath, luaPath));
  ASSERT_TRUE(test::StepUntil(engine, [&] { return loader->finished; }));
  EXPECT_EQ(loader->script, "Pipsling = {}");
  ASSERT_TRUE(loader->game && loader->lua);
  EXPECT_FALSE(loader->game->isLoaded());
  engine.Step(1.0 / 60);
  EXPECT_NE(engine.Find("Board"), nullptr) << "the scene stays after its bundle is unloaded";
}

}  // namespace
}  // namespace mg

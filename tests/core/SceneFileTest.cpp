/*
 * Builds scenes and prefabs from JSON files in a temporary folder and checks the objects that
 * result, or the message when a file is refused. The fixture points the engine's scenes and
 * resources at that folder and registers Holder, the component whose references and methods the
 * files use. Tests write their files first and then load by name. A refused scene throws with file
 * and object path and leaves the entity count as it was, whereas an asynchronous load writes the
 * error to the log and keeps the old scene.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/assets/Resources.h"
#include "platform/assets/SceneFile.h"
#include "platform/core/Engine.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLabel.h"

using namespace mg;
namespace fs = std::filesystem;

namespace {
// A component with a reference field, as subsystem components have.
struct Holder : Component {
  // Set from an object path in the JSON while the scene is built, before OnCreate runs. The path
  // must lead to an object that has a TextLabel, or the load is refused.
  Ref<TextLabel> label;
  Ref<Entity> target;
  // Counts the hook's calls, so a test can tell that it ran exactly once.
  int created = 0;
  // A snapshot from inside the hook: it holds the label's text only if both the reference and the
  // label's own fields were set by then.
  std::string labelTextAtCreate;
  float delay = 0;
  bool on = false;
  void Delay(float d) { delay = d; }
  void Switch(bool b) { on = b; }
  void OnCreate() override {
    ++created;
    if (label) labelTextAtCreate = label->text();
  }
};

// Each test gets a fresh engine and a folder named after the process id and the test, so tests
// running side by side don't share files.
class SceneFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("mg-scene-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir / "Scenes");
    fs::create_directories(dir / "Resources/Prefabs");
    engine.resources().SetRoot((dir / "Resources").string());
    // Scene names are looked up as files here: "Main" is read from Scenes/Main.json.
    engine.scenes().AddSource(SceneFile::Folder((dir / "Scenes").string()));
    // Makes Holder usable as a "type" in files. Fields and methods are reached by the names given
    // here; members left out, such as delay, are test state that a file can't set.
    engine.registry()
        .Register<Holder>("Holder")
        .Field("label", &Holder::label)
        .Field("target", &Holder::target)
        .Method("Delay", &Holder::Delay)
        .Method("Switch", &Holder::Switch);
  }
  void TearDown() override { fs::remove_all(dir); }
  // Replaces a file of the same name; its folder must exist already. The stream is a temporary, so
  // the file is closed and complete before the next statement loads it.
  void Write(const fs::path& rel, const std::string& text) {
    std::ofstream(dir / rel) << text;
  }
  fs::path dir;
  Engine engine;
};
}  // namespace

TEST_F(SceneFileTest, BuildsObjectsComponentsAndReferences) {
  Write("Scenes/Main.json", R"({"objects": [
    {"name": "Root", "position": [10, 20], "children": [
      {"name": "Title", "tag": "CoinsTxt", "layer": 5, "components": [{"type": "TextLabel", "text": "42", "fontSize": 30}]},
      {"name": "Hidden", "active": false},
      {"name": "Logic", "components": [{"type": "Holder", "label": "Root/Title", "target": "Root/Hidden"}]}
    ]}]})");
  engine.scenes().LoadScene("Main");
  Entity* title = engine.Find("Root/Title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->tag(), "CoinsTxt");
  EXPECT_EQ(title->layer(), 5);
  // Title has no position of its own, so it stands where Root does. A position of two numbers
  // leaves z at 0.
  EXPECT_EQ(title->transform().position(), (Vec3{10, 20, 0}));
  Holder* h = engine.FindComponent<Holder>();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->label.Get(), title->GetComponent<TextLabel>());
  EXPECT_EQ(h->labelTextAtCreate, "42") << "references are set before the first hook";
  EXPECT_EQ(h->created, 1);
  // An inactive object can still be the target of a reference.
  ASSERT_TRUE(h->target);
  EXPECT_FALSE(h->target->activeSelf());
}

TEST_F(SceneFileTest, PrefabsAndCopies) {
  Write("Resources/Prefabs/Coin.json", R"({"name": "Coin", "scale": 2, "components": [{"type": "Image", "size": [64, 64]}],
    "children": [{"name": "Shine", "components": [{"type": "Holder", "target": "Coin"}]}]})");
  Write("Scenes/Main.json", R"({"objects": [{"prefab": "Prefabs/Coin", "name": "Gold", "position": [1, 2, 0]}]})");
  engine.scenes().LoadScene("Main");
  // The name in the scene entry replaces the prefab's, so Coin is found as Gold. The reference to
  // "Coin" inside the prefab still has to resolve, or the load would have thrown.
  Entity* gold = engine.Find("Gold");
  ASSERT_NE(gold, nullptr);
  // A single number for scale applies to all three axes.
  EXPECT_EQ(gold->transform().localScale(), (Vec3{2, 2, 2}));
  EXPECT_EQ(gold->GetComponent<Image>()->size, (Vec2{64, 64}));
  // Copies a live object, not a file. Shine's reference pointed at gold, and the copy's Shine has
  // to point at the copy instead.
  Entity* copy = SceneFile::Instantiate(engine, *gold);
  EXPECT_NE(copy, gold);
  Holder* h = copy->transform().Find("Shine")->entity().GetComponent<Holder>();
  EXPECT_EQ(h->target.Get(), copy) << "references inside a copy point into the copy";
  auto prefab = engine.resources().LoadPrefab("Prefabs/Coin");
  Entity* fresh = SceneFile::Instantiate(engine, *prefab, &gold->transform());
  EXPECT_EQ(fresh->transform().parent(), &gold->transform());
  // The new coin sits below Gold, which was built from the same prefab, yet its inner reference
  // leads to itself and not to the outer one.
  EXPECT_EQ(fresh->transform().Find("Shine")->entity().GetComponent<Holder>()->target.Get(), fresh);
}

TEST_F(SceneFileTest, MalformedFilesAreRejectedWithFileAndObjectPath) {
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"objects": [{"name": "Root", "children": [{"name": "Btn", "components": [{"type": "Button", "interactible": true}]}]}]})",
       "Main.json: Root/Btn: component 'Button': unknown field 'interactible'"},
      {R"({"objects": [{"name": "Root", "components": [{"type": "Nope"}]}]})", "Main.json: Root: unknown component type 'Nope'"},
      {R"({"objects": [{"name": "Root", "components": [{"type": "Image", "size": "big"}]}]})",
       "Main.json: Root: component 'Image': field 'size': expected an array of 2 numbers"},
      {R"({"objects": [{"name": "Root", "components": [{"type": "Holder", "label": "Root/Missing"}]}]})",
       "Main.json: Root: component 'Holder': field 'label': no object 'Root/Missing' with the right component"},
      {R"({"objects": [{"name": "Root", "components": [{"type": "Image", "sprite": "Sprites/none"}]}]})",
       "Main.json: Root: component 'Image': field 'sprite': sprite 'Sprites/none' not found"},
      {R"({"objects": [{"name": "A", "children": [{"noname": 1}]}]})", "Main.json: A/: an object needs a non-empty \"name\""},
      {R"({"objects": [ {"name": "A"} )", "Main.json: invalid JSON"},
      {R"([1, 2])", "Main.json: a scene needs an \"objects\" array"},
  };
  // The same file name is used for each case, so a load has to read the file again and may not
  // answer from an earlier one.
  for (auto& c : cases) {
    Write("Scenes/Main.json", c.json);
    // The fault may lie below sound objects, such as Root above Btn. An equal count afterwards
    // shows that none of them stays.
    size_t before = engine.EntityCount();
    try {
      engine.scenes().LoadScene("Main");
      ADD_FAILURE() << "accepted: " << c.json;
    } catch (const std::exception& e) {
      // Looking for a part of the text leaves room for the temporary folder in front of the file
      // name.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(engine.EntityCount(), before) << "nothing half built stays: " << c.json;
  }
}

TEST_F(SceneFileTest, AsyncLoadOfABadSceneLogsAndKeepsTheOldScene) {
  Write("Scenes/Good.json", R"({"objects": [{"name": "Keep"}]})");
  Write("Scenes/Bad.json", R"({"objects": [{"name": "X", "components": [{"type": "Nope"}]}]})");
  engine.scenes().LoadScene("Good");
  LogCapture log(engine.log());
  engine.scenes().LoadSceneAsync("Bad");
  // The load finishes during later frames, when its caller can no longer catch anything; that is
  // why the error has to appear in the log.
  for (int i = 0; i < 3; ++i) engine.Step(0.016);
  EXPECT_NE(engine.Find("Keep"), nullptr);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_NE(log.Lines()[0].text.find("Bad.json: X: unknown component type 'Nope'"), std::string::npos);
}

// Named values read in any letter case and read back in their one spelling.
TEST_F(SceneFileTest, NamedValuesHaveOneSpelling) {
  Write("Scenes/Names.json", R"({"objects": [
    {"name": "A", "components": [{"type": "TextLabel", "align": "left"}, {"type": "Rigidbody2D", "bodyType": "kinematic"}]},
    {"name": "B", "components": [{"type": "TextLabel", "align": "Right"}, {"type": "Rigidbody2D", "bodyType": "Static"}]}]})");
  engine.scenes().LoadScene("Names");
  const ComponentType* label = engine.registry().Find("TextLabel");
  const ComponentType* body = engine.registry().Find("Rigidbody2D");
  SaveContext save;
  // Finds the component of the given registered type on the entity and runs the field's write
  // function, which gives the value as JSON, the reverse of loading. The entity must have a
  // component of that type.
  auto read = [&](const ComponentType* t, const char* entity, const char* field) {
    Component* c = nullptr;
    for (auto& comp : engine.Find(entity)->components())
      if (engine.registry().Of(*comp) == t) c = comp.get();
    return t->FindField(field)->write(*c, save).get<std::string>();
  };
  // "left" and "kinematic" were written in lower case in the file and come back capitalized.
  EXPECT_EQ(read(label, "A", "align"), "Left");
  EXPECT_EQ(read(body, "A", "bodyType"), "Kinematic");
  EXPECT_EQ(read(label, "B", "align"), "Right");
  EXPECT_EQ(read(body, "B", "bodyType"), "Static");
  Write("Scenes/Bad.json", R"({"objects": [{"name": "C", "components": [{"type": "TextLabel", "align": "middle"}]}]})");
  try {
    engine.scenes().LoadScene("Bad");
    ADD_FAILURE() << "built";
  } catch (const std::exception& e) {
    // The refusal lists the accepted spellings, so the writer of the file can correct it from the
    // message alone.
    EXPECT_NE(std::string(e.what()).find("expected Left, Center or Right"), std::string::npos) << e.what();
  }
}

TEST_F(SceneFileTest, ButtonsReachMethodsTakingNumbersAndBooleans) {
  Write("Scenes/Buttons.json", R"({"objects": [
    {"name": "Logic", "components": [{"type": "Holder"}]},
    {"name": "Btn", "components": [{"type": "Button", "onClick": [
      {"target": "Logic", "method": "Delay", "arg": 1.5}, {"target": "Logic", "method": "Switch", "arg": true}]}]}]})");
  engine.scenes().LoadScene("Buttons");
  // One click runs both entries of onClick, each with its own argument: 1.5 reaches Delay as a
  // float, true reaches Switch as a bool.
  engine.Find("Btn")->GetComponent<Button>()->Click();
  Holder* h = engine.FindComponent<Holder>();
  EXPECT_FLOAT_EQ(h->delay, 1.5f);
  EXPECT_TRUE(h->on);
  // Numbers aren't converted to booleans: 1 for a method taking a bool is an error, not true.
  EXPECT_THROW(SendMessage(engine, h->entity(), "Switch", Json(1)), FieldError);
}

TEST_F(SceneFileTest, AnOnClickMethodTheTargetLacksIsReportedAtLoad) {
  // Capturing starts before the load and no button is clicked, so a warning found here comes from
  // loading alone.
  LogCapture capture(engine.log());
  Write("Scenes/Dead.json", R"({"objects": [
    {"name": "Logic", "components": [{"type": "Holder"}]},
    {"name": "Panel", "children": [{"name": "Btn", "components": [{"type": "Button", "onClick": [
      {"target": "Logic", "method": "Hide"}, {"target": "Logic", "method": "Delay", "arg": 1},
      {"target": "Panel", "method": "SetActive", "arg": false}]}]}]}]})");
  engine.scenes().LoadScene("Dead");
  std::vector<std::string> warnings;
  for (auto& l : capture.Lines())
    if (l.severity == Severity::Warning) warnings.push_back(l.text);
  // Only Hide is reported, and the scene is still built. Delay is registered for Holder, and
  // SetActive is accepted on Panel although the file gives Panel no components.
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          (dir / "Scenes/Dead.json").string() + ": the onClick of 'Panel/Btn' calls 'Hide', which no component of 'Logic' has"}));
}

TEST_F(SceneFileTest, HostileFilesAreRefusedWithFileAndObjectPath) {
  // Loop includes itself directly. A and B include each other, with the plain object Hop between
  // them, so the check has to follow the chain of prefabs and not just compare a child with its
  // parent.
  Write("Resources/Prefabs/Loop.json", R"({"name": "Loop", "children": [{"prefab": "Prefabs/Loop"}]})");
  Write("Resources/Prefabs/A.json", R"({"name": "A", "children": [{"name": "Hop", "children": [{"prefab": "Prefabs/B"}]}]})");
  Write("Resources/Prefabs/B.json", R"({"name": "B", "children": [{"prefab": "Prefabs/A"}]})");
  // Twelve copies of the level below on each of five levels: a small file, 250,000 objects.
  for (int level = 0; level < 5; ++level) {
    std::string kids;
    // Fan0 holds twelve entries for Fan1, and so on down to Fan5, which gives 12 * 12 * 12 * 12 *
    // 12 = 248,832 leaves. A comma goes before every entry but the first.
    for (int i = 0; i < 12; ++i) kids += std::string(i ? "," : "") + R"({"prefab": "Prefabs/Fan)" + std::to_string(level + 1) + R"("})";
    Write("Resources/Prefabs/Fan" + std::to_string(level) + ".json", R"({"name": "F", "children": [)" + kids + "]}");
  }
  // Ends the chain: it includes no further prefab, so only the number of objects is at fault here
  // and not a cycle.
  Write("Resources/Prefabs/Fan5.json", R"({"name": "Leaf"})");
  // Each level adds an object and an array, two levels of JSON. 150 levels make about 300, below
  // the JSON limit of 512 but above the object limit of 100; 100000 levels hit the JSON limit
  // first. The two cases thus reach different checks.
  auto nested = [](int levels) {
    std::string open, close;
    for (int i = 0; i < levels; ++i) open += R"({"name": "n", "children": [)", close += "]}";
    return R"({"objects": [)" + open + R"({"name": "last"})" + close + "]}";
  };
  struct Case {
    std::string json;
    std::string message;
  };
  // Where the expected text starts with a colon, the long object path before it is left out of the
  // comparison. The sprite case ends after the field name, so any reason may follow.
  const Case cases[] = {
      {R"({"objects": [{"prefab": "Prefabs/Loop"}]})", "Main.json: Loop/Loop: prefab cycle: Prefabs/Loop.json -> Prefabs/Loop.json"},
      {R"({"objects": [{"name": "Top", "children": [{"prefab": "Prefabs/A"}]}]})",
       "Main.json: Top/A/Hop/B/A: prefab cycle: Prefabs/A.json -> Prefabs/B.json -> Prefabs/A.json"},
      {nested(100000), "Main.json: JSON nests deeper than 512 levels"},
      {nested(150), ": objects nest deeper than 100 levels"},
      {R"({"objects": [{"prefab": "Prefabs/Fan0"}]})", ": more than 100000 objects in one build"},
      {R"({"objects": [{"name": "A", "$src": "x"}]})", "Main.json: A: '$src' must be a non-negative integer (an internal copy index)"},
      {R"({"objects": [{"name": "A", "$src": -1}]})", "Main.json: A: '$src' must be a non-negative integer (an internal copy index)"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Holder", "target": {"$obj": "x"}}]}]})",
       "Main.json: A: component 'Holder': field 'target': '$obj' must be a non-negative integer (an internal copy index)"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Image", "sprite": {"$asset": "x"}}]}]})", "Main.json: A: component 'Image': field 'sprite': "},
  };
  for (auto& c : cases) {
    Write("Scenes/Main.json", c.json);
    size_t before = engine.EntityCount();
    try {
      engine.scenes().LoadScene("Main");
      // Only the start is printed, because the deepest case is about 2.9 MB of JSON.
      ADD_FAILURE() << "accepted: " << c.json.substr(0, 200);
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      // The JSON library begins its own exception texts this way. Finding one would mean that a
      // type error got through without being turned into a message about the file.
      EXPECT_EQ(std::string(e.what()).find("[json.exception"), std::string::npos) << e.what();
    }
    EXPECT_EQ(engine.EntityCount(), before) << "nothing half built stays: " << c.json.substr(0, 200);
  }
  // A prefab instantiated on its own finds its own cycle too.
  auto loop = engine.resources().LoadPrefab("Prefabs/Loop");
  // Loading a prefab that includes itself succeeds; the cycle is found only when it is built.
  ASSERT_TRUE(loop);
  try {
    SceneFile::Instantiate(engine, *loop);
    ADD_FAILURE() << "a self-including prefab was built";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("prefab cycle: Prefabs/Loop.json -> Prefabs/Loop.json"), std::string::npos) << e.what();
  }
}

TEST_F(SceneFileTest, CopyingAnObjectChainDeeperThanFilesMayBeIsRefused) {
  // Objects made at run time nest as deep as a file may, and no deeper.
  Entity* top = engine.CreateEntity("Top");
  Transform* at = &top->transform();
  // Moving on to each new entity puts the next one a level deeper, so Top ends up with a chain of
  // 100 objects below it.
  for (int i = 0; i < 100; ++i) at = &engine.CreateEntity("n", at)->transform();
  // The last object already has 100 ancestors, so a child of it would be the first beyond the
  // limit.
  EXPECT_THROW(engine.CreateEntity("n", at), NativeBudgetError);
  // A copy of the whole chain under another object would be one level deeper.
  Entity* holder = engine.CreateEntity("Holder");
  size_t before = engine.EntityCount();
  try {
    // Below Holder, the last object of the copy would have 101 ancestors. The objects before it
    // fit, so the refusal comes with most of the chain acceptable.
    SceneFile::Instantiate(engine, *top, &holder->transform());
    ADD_FAILURE() << "copied";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot create 'n': objects nest deeper than 100 levels");
  }
  EXPECT_EQ(engine.EntityCount(), before) << "a refused copy leaves nothing";
  // Checked besides the count, since Holder must not keep a link to a copy that was taken back.
  EXPECT_EQ(holder->transform().childCount(), 0);
  // Without a parent the copy is exactly as deep as the original, which is still allowed.
  EXPECT_NE(SceneFile::Instantiate(engine, *top), nullptr) << "as a root it fits";
}

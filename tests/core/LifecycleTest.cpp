/*
 * Checks the order and timing of component hooks, object lifetime, scene loads and transforms by
 * stepping an Engine by hand. Most lifecycle tests attach components that write to a shared
 * journal, call Step with a chosen frame time and compare the whole journal, so an extra call
 * fails as surely as a missing one. Frame times are chosen around the 0.02 s physics step, and the
 * journal is cleared between phases. The transform tests need no journal and compare computed
 * positions instead.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/core/Engine.h"

using namespace mg;

namespace {
// Points at the running fixture's journal from SetUp on. A test that uses Probe or LateOnly must
// therefore be a LifecycleTest, or the pointer is null or stale.
std::vector<std::string>* g_calls;  // test-local journal

struct Probe : Component {
  std::string tag;
  explicit Probe(std::string t = "p") : tag(std::move(t)) {}
  // Entries read tag:hook, so "late:late" further down is the late update of a probe tagged
  // "late".
  void Note(const char* what) { g_calls->push_back(tag + ":" + what); }
  void OnCreate() override { Note("create"); }
  void OnEnable() override { Note("enable"); }
  void OnStart() override { Note("start"); }
  void OnUpdate() override { Note("update"); }
  void OnFixedUpdate() override { Note("fixed"); }
  void OnLateUpdate() override { Note("late"); }
  void OnDisable() override { Note("disable"); }
  void OnDestroy() override { Note("destroy"); }
  void OnQuit() override { Note("quit"); }
};

class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override { g_calls = &calls; }
  // Declared before the engine and so destroyed after it: a hook that runs while the engine is
  // torn down still has a journal to write to.
  std::vector<std::string> calls;
  Engine engine;
};
}  // namespace

TEST_F(LifecycleTest, HooksRunInOrderOverALife) {
  Entity* e = engine.CreateEntity("A");
  e->AddComponent<Probe>();
  // Both hooks run inside AddComponent, while start waits for the next frame.
  EXPECT_EQ(calls, (std::vector<std::string>{"p:create", "p:enable"}));
  calls.clear();
  engine.Step(0.02);  // exactly one physics step
  EXPECT_EQ(calls, (std::vector<std::string>{"p:start", "p:update", "p:late"}))
      << "physics steps start after the component has started";
  calls.clear();
  engine.Step(0.02);
  EXPECT_EQ(calls, (std::vector<std::string>{"p:fixed", "p:update", "p:late"}));
  calls.clear();
  engine.Quit();
  engine.Destroy(e);
  EXPECT_EQ(calls, (std::vector<std::string>{"p:quit"})) << "destruction waits for the end of the frame";
  // 0.016 s is shorter than a physics step, so no fixed call shows up. The entity still gets its
  // full last frame before it is disabled and destroyed.
  engine.Step(0.016);
  EXPECT_EQ(calls, (std::vector<std::string>{"p:quit", "p:update", "p:late", "p:disable", "p:destroy"}));
}

TEST_F(LifecycleTest, PhysicsStepsFollowPlayTime) {
  engine.CreateEntity("A")->AddComponent<Probe>();
  // A frame of zero length lets the component start without using up play time, so the second
  // counted below is whole.
  engine.Step(0);
  calls.clear();
  // 60 frames of 1/60 s are one second, which holds 1 / 0.02 = 50 physics steps: some frames have
  // none.
  for (int i = 0; i < 60; ++i) engine.Step(1.0 / 60);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "p:fixed"), 50);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "p:update"), 60);
}

TEST_F(LifecycleTest, DestroyedObjectsReadAsAbsentAndNeverDangle) {
  Entity* parent = engine.CreateEntity("Parent");
  Entity* child = engine.CreateEntity("Child", &parent->transform());
  Probe* p = child->AddComponent<Probe>();
  // After the step that destroys them the raw pointers are dangling, so from there on the test
  // asks only the Refs. The child and its component are covered too, though just the parent is
  // destroyed.
  Ref<Entity> rp(parent), rc(child);
  Ref<Probe> rprobe(p);
  engine.Destroy(parent);
  EXPECT_TRUE(rc) << "alive until the end of the frame";
  engine.Step(0.016);
  EXPECT_FALSE(rp);
  EXPECT_FALSE(rc);
  EXPECT_FALSE(rprobe);
  EXPECT_EQ(rprobe.Get(), nullptr);
  EXPECT_EQ(engine.EntityCount(), 0u);
  // The Ref gives null by now, so this passes null to Destroy.
  engine.Destroy(rc.Get());  // destroying nothing is harmless
  engine.Step(0.016);
}

TEST_F(LifecycleTest, DestroyingAComponentLeavesTheEntity) {
  Entity* e = engine.CreateEntity("A");
  Probe* p = e->AddComponent<Probe>();
  engine.Step(0.016);
  engine.Destroy(p);
  engine.Step(0.016);
  EXPECT_EQ(e->GetComponent<Probe>(), nullptr);
  EXPECT_TRUE(Ref<Entity>(e));
}

TEST_F(LifecycleTest, DelayedDestroyWaitsForPlayTime) {
  Entity* e = engine.CreateEntity("A");
  Ref<Entity> r(e);
  engine.Destroy(e, 0.5);
  // 29 frames are 0.483 s, just short of the delay. Two more make 0.517 s: stopping at exactly 30
  // would leave the result to the rounding of summed sixtieths.
  for (int i = 0; i < 29; ++i) engine.Step(1.0 / 60);
  EXPECT_TRUE(r);
  for (int i = 0; i < 2; ++i) engine.Step(1.0 / 60);
  EXPECT_FALSE(r);
}

TEST_F(LifecycleTest, ActivationCascadesToChildrenAndComponents) {
  Entity* root = engine.CreateEntity("Root");
  Entity* child = engine.CreateEntity("Child", &root->transform());
  Entity* grand = engine.CreateEntity("Grand", &child->transform());
  // The grandchild's probe is added first on purpose: the expected order, child before grandchild,
  // then shows that the cascade follows the hierarchy and not the order of adding.
  grand->AddComponent<Probe>("g");
  child->AddComponent<Probe>("c");
  engine.Step(0.016);
  calls.clear();
  root->SetActive(false);
  EXPECT_FALSE(grand->activeInHierarchy());
  EXPECT_TRUE(grand->activeSelf());
  EXPECT_EQ(calls, (std::vector<std::string>{"c:disable", "g:disable"}));
  calls.clear();
  engine.Step(0.016);
  EXPECT_TRUE(calls.empty()) << "inactive components get no updates";
  // The child is already inactive through its parent, so this changes only its own flag and calls
  // no hook. That flag is what keeps the branch off when the root returns.
  child->SetActive(false);
  root->SetActive(true);
  EXPECT_TRUE(calls.empty()) << "a child switched off stays off when its parent comes back";
  child->SetActive(true);
  EXPECT_EQ(calls, (std::vector<std::string>{"c:enable", "g:enable"}));
}

TEST_F(LifecycleTest, InactiveEntitiesCreateTheirComponentsOnFirstActivation) {
  Entity* e = engine.CreateEntity("A");
  e->SetActive(false);
  e->AddComponent<Probe>();
  // Even the create hook is held back, so a component on an inactive entity has not run any of its
  // code yet.
  EXPECT_TRUE(calls.empty());
  e->SetActive(true);
  EXPECT_EQ(calls, (std::vector<std::string>{"p:create", "p:enable"}));
}

TEST_F(LifecycleTest, DisabledComponentStartsWhenFirstEnabled) {
  Entity* e = engine.CreateEntity("A");
  Probe* p = e->AddComponent<Probe>();
  // Create and enable have already run at this point. Only start is still owed, and it must be
  // neither lost nor given while disabled.
  p->SetEnabled(false);
  engine.Step(0.016);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "p:start"), 0);
  p->SetEnabled(true);
  engine.Step(0.016);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "p:start"), 1);
}

TEST_F(LifecycleTest, SurvivingObjectsStayAcrossSceneLoads) {
  // A source returns false for a name it does not know and true once it has built the scene.
  engine.scenes().AddSource([](const std::string& name, Engine& e, Scene&) {
    if (name != "Next") return false;
    e.CreateEntity("FromNext");
    return true;
  });
  Entity* keep = engine.CreateEntity("Keep");
  Entity* lose = engine.CreateEntity("Lose");
  engine.DontDestroyOnLoad(keep);
  Ref<Entity> rk(keep), rl(lose);
  auto op = engine.scenes().LoadSceneAsync("Next");
  // The load needs two frames: the first leaves it pending, the second swaps the scenes. Entities
  // of the old scene go then, except those marked to survive.
  engine.Step(0.016);
  EXPECT_FALSE(op->isDone) << "loads complete over frames";
  engine.Step(0.016);
  EXPECT_TRUE(op->isDone);
  EXPECT_TRUE(rk);
  EXPECT_FALSE(rl);
  EXPECT_EQ(engine.scenes().active()->name(), "Next");
  EXPECT_NE(engine.Find("FromNext"), nullptr);
  EXPECT_EQ(engine.Find("Keep"), keep);
}

TEST_F(LifecycleTest, UnknownSceneKeepsTheCurrentOne) {
  Entity* e = engine.CreateEntity("Stay");
  Ref<Entity> r(e);
  LogCapture log(engine.log());
  auto op = engine.scenes().LoadSceneAsync("Nowhere");
  engine.Step(0.016);
  engine.Step(0.016);
  // A failed load also counts as done, so code waiting on isDone does not hang. The error text is
  // what tells failure from success.
  EXPECT_TRUE(op->isDone);
  EXPECT_FALSE(op->error.empty());
  EXPECT_TRUE(r);
  EXPECT_TRUE(log.Contains("Scene load failed: Scene 'Nowhere' not found"));
}

TEST(Transform, HierarchyAndWorldSpace) {
  Engine engine;
  Entity* a = engine.CreateEntity("A");
  Entity* b = engine.CreateEntity("B", &a->transform());
  a->transform().SetLocalPosition({100, 0, 0});
  a->transform().SetLocalEulerAngles({0, 0, 90});
  a->transform().SetLocalScale({2, 2, 1});
  b->transform().SetLocalPosition({10, 0, 0});
  // From the inside out: (10, 0) scaled by 2 is (20, 0), turned by 90 degrees (0, 20), moved by
  // 100 along x (100, 20).
  Vec3 p = b->transform().position();
  EXPECT_NEAR(p.x, 100, 1e-3);
  EXPECT_NEAR(p.y, 20, 1e-3);
  EXPECT_FLOAT_EQ(b->transform().eulerAngles().z, 90);
  // Keeping the world place means the local values take over what the parent gave: y becomes 20
  // and the scale 2. The next call passes false, so these same numbers stay as they are under the
  // parent again.
  b->transform().SetParent(nullptr, true);
  EXPECT_NEAR(b->transform().localPosition().y, 20, 1e-3) << "world position kept";
  EXPECT_FLOAT_EQ(b->transform().localScale().x, 2);
  b->transform().SetParent(&a->transform(), false);
  EXPECT_NEAR(b->transform().localPosition().y, 20, 1e-3) << "local values kept";
  Entity* c = engine.CreateEntity("C", &b->transform());
  EXPECT_EQ(a->transform().Find("B/C"), &c->transform());
  EXPECT_EQ(a->transform().Find("B/X"), nullptr);
  EXPECT_EQ(c->transform().Path(), "A/B/C");
  // C lies below A, so this would close a loop in the hierarchy, and walks up the parents would
  // not end.
  EXPECT_THROW(a->transform().SetParent(&c->transform()), std::invalid_argument);
  b->SetActive(false);
  EXPECT_EQ(a->transform().Find("B/C"), &c->transform()) << "paths include inactive children";
}

namespace {
// The world values recomputed from scratch along the chain, as a reference for the cache.
struct World {
  Vec2 xy;
  float z, angle;
};
// Multiplies the matrices of the ancestors from the root down and applies the product to the
// transform's own local position. Depth and angle are plain sums, which holds here because the
// tests turn about z only and do not mirror or scale in depth.
World Reference(const Transform& t) {
  std::vector<const Transform*> chain;
  for (const Transform* x = &t; x; x = x->parent()) chain.insert(chain.begin(), x);
  Affine2 m;
  float z = 0, angle = 0;
  // The last element is the transform itself and is left out: its own turn and scale do not move
  // its origin.
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    const Transform* x = chain[i];
    m = m * Affine2::TRS({x->localPosition().x, x->localPosition().y}, x->localEulerAngles().z,
                         {x->localScale().x, x->localScale().y});
    z += x->localPosition().z;
    angle += x->localEulerAngles().z;
  }
  return {m.Apply({t.localPosition().x, t.localPosition().y}), z + t.localPosition().z, angle + t.localEulerAngles().z};
}
}  // namespace

// Cached world values follow every kind of change above them, read in between or not.
TEST(Transform, CachedWorldValuesFollowEveryChange) {
  Engine engine;
  Transform& root = engine.CreateEntity("Root")->transform();
  Transform& mid = engine.CreateEntity("Mid", &root)->transform();
  Transform& leaf = engine.CreateEntity("Leaf", &mid)->transform();
  Transform& other = engine.CreateEntity("Other")->transform();
  leaf.SetLocalPosition({3, 4, 1});
  // The steps build on each other and must stay in this order: each starts from the hierarchy the
  // one before left behind.
  std::pair<const char*, std::function<void()>> steps[] = {
      {"root moves", [&] { root.SetLocalPosition({10, -5, 2}); }},
      {"root turns", [&] { root.SetLocalEulerAngles({0, 0, 30}); }},
      {"root scales", [&] { root.SetLocalScale({2, 0.5f, 1}); }},
      {"middle moves in world space", [&] { mid.SetPosition({1, 2, 3}); }},
      {"middle turns in world space", [&] { mid.SetEulerAngles({0, 0, -45}); }},
      {"leaf moves", [&] { leaf.SetLocalPosition({-7, 8, 0}); }},
      {"other moves, then takes the middle, keeping its world place",
       [&] {
         other.SetLocalPosition({50, 60, 0});
         mid.SetParent(&other, true);
       }},
      {"middle reparented keeping local values", [&] { mid.SetParent(&root, false); }},
      {"middle becomes a root", [&] { mid.SetParent(nullptr); }},
      {"twice without a read", [&] {
         mid.SetLocalPosition({1, 1, 0});
         mid.SetLocalEulerAngles({0, 0, 10});
       }},
  };
  for (auto& [what, change] : steps) {
    SCOPED_TRACE(what);
    change();
    World want = Reference(leaf);
    // The first read may have to recompute after the change, the second can come from the cache.
    // Both must give the reference values.
    for (int read = 0; read < 2; ++read) {
      EXPECT_NEAR(leaf.position().x, want.xy.x, 1e-3);
      EXPECT_NEAR(leaf.position().y, want.xy.y, 1e-3);
      EXPECT_NEAR(leaf.position().z, want.z, 1e-4);
      EXPECT_NEAR(leaf.eulerAngles().z, want.angle, 1e-4);
    }
    EXPECT_NEAR(leaf.WorldMatrix().Apply({0, 0}).x, want.xy.x, 1e-3);
  }
}

// Siblings destroyed in one frame go together: no hook finds an entity whose destruction has
// begun (its own included), a hook may destroy a sibling still waiting, nothing is left behind.
TEST_F(LifecycleTest, ABatchOfDestructionsSeesEachOtherGone) {
  // The hook notes whether it can still find one named entity and may then destroy another at
  // once, in the middle of the batch.
  struct Watcher : Component {
    Engine* e = nullptr;
    std::string sees, kill;
    std::vector<std::string>* out = nullptr;
    void OnDestroy() override {
      out->push_back(entity().name() + (e->Find(sees) ? " sees " : " misses ") + sees);
      if (!kill.empty())
        if (Entity* k = e->Find(kill)) e->DestroyImmediate(k);
    }
  };
  Entity* parent = engine.CreateEntity("P");
  std::vector<Entity*> kids;
  for (int i = 0; i < 4; ++i) {
    kids.push_back(engine.CreateEntity("K" + std::to_string(i), &parent->transform()));
    auto* w = kids.back()->AddComponent<Watcher>();
    w->e = &engine, w->out = &calls, w->sees = "P/K0";
  }
  kids[1]->GetComponent<Watcher>()->kill = "P/K3";
  engine.Step(0.016);
  Entity* root = engine.CreateEntity("R");
  root->AddComponent<Probe>("root");
  engine.Step(0.016);
  calls.clear();
  for (Entity* k : kids) engine.Destroy(k);
  engine.Destroy(root);
  engine.Step(0.016);
  // Whether a physics step falls into this frame depends on the time summed so far and has no
  // bearing on the order of destruction.
  std::erase(calls, "root:fixed");
  // K1's hook destroys K3 on the spot, so K3 reports before K2 although it was queued later, and
  // it does not report again when its own turn comes. K0 misses itself, as it can no longer be
  // found once its destruction has begun.
  EXPECT_EQ(calls, (std::vector<std::string>{"root:update", "root:late", "K0 misses P/K0", "K1 misses P/K0", "K3 misses P/K0",
                                             "K2 misses P/K0", "root:disable", "root:destroy"}));
  EXPECT_EQ(parent->transform().childCount(), 0);
  EXPECT_EQ(engine.EntityCount(), 1u);
  EXPECT_EQ(engine.scenes().active()->roots(), std::vector<Entity*>{parent});
}

// A component destroyed while it waits for its first frame never starts; one added by another's
// start starts a frame later.
TEST_F(LifecycleTest, StartQueueForgetsDestroyedComponents) {
  // In its first frame this adds one probe from start and one from update, and destroys the second
  // in the same call. The flag keeps later updates from adding more.
  struct Spawner : Component {
    bool done = false;
    void OnStart() override { entity().AddComponent<Probe>("late"); }
    void OnUpdate() override {
      if (done) return;
      done = true;
      engine().Destroy(entity().AddComponent<Probe>("doomed"));
    }
  };
  engine.CreateEntity("A")->AddComponent<Spawner>();
  engine.Step(0.016);
  engine.Step(0.016);
  // The first frame ends with "doomed:destroy", without a start for it. "late" was added while
  // starts were running, yet its own start comes only in the second frame, followed by its update
  // there.
  EXPECT_EQ(calls, (std::vector<std::string>{"late:create", "late:enable", "doomed:create", "doomed:enable", "doomed:disable",
                                             "doomed:destroy", "late:start", "late:update", "late:late"}));
}

namespace {
// Only a late update: it never appears in the other phases, and its neighbours' changes in the
// middle of a pass take effect as they happen.
struct LateOnly : Component {
  void OnLateUpdate() override { g_calls->push_back("late-only"); }
};
// In its update, disables, re-enables or destroys its target.
struct Switcher : Component {
  std::function<void()> act;
  void OnUpdate() override {
    // The action is cleared after it returns, so it runs in one frame only, and the function
    // object is not replaced while it is executing.
    if (act) act(), act = nullptr;
  }
};
}  // namespace

TEST_F(LifecycleTest, UpdateListsFollowEnablingStartingAndDeath) {
  // Creation order matters: S comes before A, so its update runs first and can change the probe
  // before the probe's turn in the same pass.
  Switcher* sw = engine.CreateEntity("S")->AddComponent<Switcher>();
  Probe* a = engine.CreateEntity("A")->AddComponent<Probe>("a");
  engine.CreateEntity("L")->AddComponent<LateOnly>();
  engine.Step(0.02);
  calls.clear();
  // Disabled by an earlier component in the same pass: skipped from then on.
  sw->act = [&] { a->SetEnabled(false); };
  // The physics step comes before the updates, so "a:fixed" is still noted. The update and late
  // update that follow are lost.
  engine.Step(0.02);
  EXPECT_EQ(calls, (std::vector<std::string>{"a:fixed", "a:disable", "late-only"}));
  calls.clear();
  // Enabled again: back in every phase from the next pass on, without a second start.
  sw->act = [&] { a->SetEnabled(true); };
  // The probe was disabled during the physics step and joins too late for the running update pass,
  // but the late pass has not begun, so it takes part there, now behind LateOnly.
  engine.Step(0.02);
  EXPECT_EQ(calls, (std::vector<std::string>{"a:enable", "late-only", "a:late"}));
  calls.clear();
  engine.Step(0.02);
  EXPECT_EQ(calls, (std::vector<std::string>{"a:fixed", "a:update", "late-only", "a:late"}))
      << "a re-enabled component updates after those that stayed enabled";
  calls.clear();
  // Destroyed at once by an earlier component (a failed build undone): never called again.
  sw->act = [&] { engine.DestroyImmediate(&a->entity()); };
  // Unlike Destroy, this runs disable and destroy inside the update pass itself, so the pass goes
  // on with a component gone from its list. The pointer a is dangling afterwards and must not be
  // used again.
  engine.Step(0.02);
  EXPECT_EQ(calls, (std::vector<std::string>{"a:fixed", "a:disable", "a:destroy", "late-only"}));
  calls.clear();
  engine.Step(0.02);
  EXPECT_EQ(calls, (std::vector<std::string>{"late-only"}));
}

/*
 * Feeds pointer input to a real Engine and checks which UI component reacts. An Image gives an
 * entity its hit area, and a Button or a Recorder on the same entity receives the events. The
 * tests step the engine once after building the scene and again after each press or release, and
 * then look at what the listeners recorded.
 */
#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/ui/Button.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Image.h"

using namespace mg;

namespace {
// Keeps the calls in the order they arrive; the horizontal drag distance is cut to a whole number
// so it can be compared as text.
struct Recorder : Component, PointerDownHandler, PointerUpHandler, DragHandler {
  std::vector<std::string> seen;
  void OnPointerDown(const PointerEvent&) override { seen.push_back("down"); }
  void OnPointerUp(const PointerEvent&) override { seen.push_back("up"); }
  void OnDrag(const PointerEvent& e) override { seen.push_back("drag " + std::to_string(int(e.delta.x))); }
};

// Press and release fall in separate frames at the same point, so neither hides the other and no
// drag arises.
void Tap(Engine& e, Vec2 p) {
  e.input().PointerDown(p);
  e.Step(1.0 / 60);
  e.input().PointerUp(p);
  e.Step(1.0 / 60);
}
}  // namespace

TEST(Ui, ButtonListenersRunInOrderAdded) {
  Engine engine;
  Entity* e = engine.CreateEntity("Btn");
  e->AddComponent<Image>()->size = {200, 100};
  Button* b = e->AddComponent<Button>();
  std::string order;
  b->AddListener([&] { order += "1"; });
  b->AddListener([&] { order += "2"; });
  engine.Step(1.0 / 60);
  Tap(engine, {50, 20});
  EXPECT_EQ(order, "12");
  // The hit area is centred on the entity: a width of 200 covers x from -100 to 100, so 50 hits
  // and 150 misses.
  Tap(engine, {150, 20});
  EXPECT_EQ(order, "12") << "outside the button";
  b->interactable = false;
  // This point is inside the button, so only the interactable flag can stop the tap.
  Tap(engine, {0, 0});
  EXPECT_EQ(order, "12");
}

TEST(Ui, TopmostRaycastTargetWinsAndNonTargetsAreIgnored) {
  Engine engine;
  Entity* under = engine.CreateEntity("Under");
  under->AddComponent<Image>()->size = {400, 400};
  Button* ub = under->AddComponent<Button>();
  Entity* over = engine.CreateEntity("Over");
  // Has no Button, yet blocks the one below: being a raycast target is enough to take the tap.
  Image* oi = over->AddComponent<Image>();
  oi->size = {400, 400};
  int u = 0;
  ub->AddListener([&] { ++u; });
  engine.Step(1.0 / 60);
  Tap(engine, {0, 0});
  EXPECT_EQ(u, 0) << "the image on top takes the tap";
  oi->raycastTarget = false;
  Tap(engine, {0, 0});
  EXPECT_EQ(u, 1);
}

TEST(Ui, PointerOverUiAndRouting) {
  Engine engine;
  Entity* panel = engine.CreateEntity("Panel");
  panel->transform().SetLocalPosition({300, 0, 0});
  // Centred on x = 300, so it covers 250 to 350; the origin lies outside it.
  panel->AddComponent<Image>()->size = {100, 100};
  Recorder* r = panel->AddComponent<Recorder>();
  engine.Step(1.0 / 60);
  engine.input().PointerMove({0, 0});
  EXPECT_FALSE(engine.events().IsPointerOverUI());
  engine.input().PointerDown({310, 0});
  EXPECT_TRUE(engine.events().IsPointerOverUI());
  engine.Step(1.0 / 60);
  engine.input().PointerMove({330, 0});
  engine.Step(1.0 / 60);
  engine.input().PointerUp({330, 0});
  engine.Step(1.0 / 60);
  // The move from 310 to 330 gives the drag of 20.
  EXPECT_EQ(r->seen, (std::vector<std::string>{"down", "drag 20", "up"}));
  panel->SetActive(false);
  engine.input().PointerMove({310, 0});
  EXPECT_FALSE(engine.events().IsPointerOverUI()) << "inactive UI takes no pointer";
}

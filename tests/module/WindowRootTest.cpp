// WindowRoot, the base of the match windows, and its pointer callbacks (PEListener).
#include "MatchFixture.h"

using namespace mg;
using namespace mg::test;

namespace {

// A component that counts its enable and disable notifications.
class Counting : public Component {
 public:
  // Both are counted apart, so a needless off-and-on switch would be visible even though the final
  // state is the same.
  int enables = 0, disables = 0;

 protected:
  void OnEnable() override { ++enables; }
  void OnDisable() override { ++disables; }
};

// Counts the open and close hooks. Both overrides run the base version first, because that is what
// fetches and releases the services the test looks at.
class CountingWnd : public WindowRoot {
 public:
  int inits = 0, clears = 0;
  void InitWnd() override {
    WindowRoot::InitWnd();
    ++inits;
  }
  void ClearWnd() override {
    WindowRoot::ClearWnd();
    ++clears;
  }
};

}  // namespace

TEST_F(Match, TheWindowBaseTouchesOnlyWhatChanges) {
  Start(peer.port());
  Entity* e = engine->CreateEntity("Wnd");
  auto* w = e->AddComponent<CountingWnd>();
  Entity* child = engine->CreateEntity("Label", &e->transform());
  auto* counting = child->AddComponent<Counting>();
  auto* label = child->AddComponent<TextLabel>();
  Frames(1);
  // Taken as a baseline, since adding the component to an active entity may already have notified
  // it.
  int enables = counting->enables;
  w->SetActive(child, true);  // already active: no notification
  EXPECT_EQ(counting->enables, enables);
  EXPECT_EQ(counting->disables, 0);
  // SetActive takes an entity, a transform or a component. The next call goes through the label of
  // the same, already inactive entity, so the count stays at 1.
  w->SetActive(&child->transform(), false);
  EXPECT_EQ(counting->disables, 1);
  w->SetActive(label, false);
  EXPECT_EQ(counting->disables, 1);
  w->SetActive(child, true);

  w->SetWndState(true);  // already open: the hook still runs
  w->SetWndState(true);
  EXPECT_EQ(w->inits, 2);
  EXPECT_EQ(w->netSvc.Get(), NetSvc::Instance.Get());
  EXPECT_EQ(w->timerSvc.Get(), TimerSvc::Instance.Get());
  w->SetWndState(false);
  EXPECT_FALSE(e->activeSelf());
  EXPECT_EQ(w->clears, 1);
  // Closing drops both service references, so a closed window must not use them until InitWnd has
  // run again.
  EXPECT_FALSE(w->netSvc);
  EXPECT_FALSE(w->timerSvc);
  w->SetWndState(true);
  EXPECT_TRUE(e->activeSelf());

  EXPECT_EQ(w->GetTrans(nullptr, "Label"), &child->transform());  // under the window itself
  // The search starts below the given transform, and Label has no child of that name, so the
  // result is null.
  EXPECT_EQ(w->GetTrans(&child->transform(), "Label"), nullptr);
  for (auto [num, text] : {std::pair{-5, "-5"}, std::pair{0, "0"}, std::pair{1234567, "1234567"}}) {
    w->SetText(label, num);
    EXPECT_EQ(label->text(), text);
    w->SetText(&child->transform(), std::string("t") + text);
    EXPECT_EQ(label->text(), std::string("t") + text);
  }

  std::vector<std::string> calls;
  w->OnClick(*child, [&](const std::any& a) { calls.push_back("first " + std::any_cast<std::string>(a)); }, std::string("x"));
  // A second registration replaces the callback and its argument together and reuses the listener,
  // so a click runs one callback and not two.
  w->OnClick(*child, [&](const std::any& a) { calls.push_back("second " + std::any_cast<std::string>(a)); }, std::string("y"));
  EXPECT_EQ(child->GetComponents<PEListener>().size(), 1u);
  PointerEvent ev;
  child->GetComponent<PEListener>()->OnPointerClick(ev);
  EXPECT_EQ(calls, std::vector<std::string>{"second y"});

  Entity* other = engine->CreateEntity("Other");
  w->OnClickDown(*other, [&](const PointerEvent&) { calls.push_back("down"); });
  other->GetComponent<PEListener>()->OnPointerClick(ev);  // only a down callback: a click does nothing
  other->GetComponent<PEListener>()->OnPointerDown(ev);
  EXPECT_EQ(calls, (std::vector<std::string>{"second y", "down"}));
}

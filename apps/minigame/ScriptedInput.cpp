/*
 * Drives the game's pointer and keys, from a parsed script and, with autoplay, from a simple
 * player of its own. ParseInputScript gives events in time order, and InputDriver::BeforeFrame
 * walks them with one index, so events set by other means must be sorted too. Each frame handles a
 * pending release first, then due script events, then the current visit, then the automatic tap.
 * Press is the shared way to tap: it puts the pointer down and leaves the release to the next
 * BeforeFrame.
 */
#include "ScriptedInput.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "platform/core/Engine.h"
#include "platform/ui/Button.h"
#include "platform/ui/Graphic.h"

namespace mg::cli {

std::vector<InputEvent> ParseInputScript(const std::string& text, const std::string& file) {
  std::vector<InputEvent> out;
  std::istringstream in(text);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines count towards the limit as well.
    if (++n > kMaxInputLines) throw std::runtime_error(file + ": more than " + std::to_string(kMaxInputLines) + " lines");
    if (line.empty() || line[0] == '#' || line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::istringstream ls(line);
    InputEvent e;
    std::string kind;
    auto bad = [&](const std::string& why) { return std::runtime_error(file + ":" + std::to_string(n) + ": " + why); };
    if (!(ls >> e.at) || e.at < 0) throw bad("expected a time in seconds first");
    if (!(ls >> kind)) throw bad("expected tap, down, up, key or click");
    e.where = file + ":" + std::to_string(n);
    if (kind == "key") {
      e.kind = InputEvent::Key;
      if (!(ls >> e.key)) throw bad("key needs a key name");
    } else if (kind == "click") {
      e.kind = InputEvent::Click;
      if (!(ls >> e.key)) throw bad("click needs an object path such as MiniGame/Main/ShopBtn");
    } else {
      // Key stands for "no match" here, since a real key line was taken by the branch above.
      e.kind = kind == "tap" ? InputEvent::Tap : kind == "down" ? InputEvent::Down : kind == "up" ? InputEvent::Up : InputEvent::Key;
      if (e.kind == InputEvent::Key) throw bad("unknown event '" + kind + "'");
      if (!(ls >> e.pos.x >> e.pos.y)) throw bad(kind + " needs X and Y in canvas units");
    }
    std::string extra;
    if (ls >> extra) throw bad("unexpected '" + extra + "'");
    out.push_back(e);
  }
  // The sort is stable, so events with equal times play in file order, such as a down and an up
  // both at 1.0.
  std::stable_sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.at < b.at; });
  return out;
}

void InputDriver::Press(Vec2 p) {
  engine_.input().PointerDown(p);
  releasePending_ = true;
  releaseAt_ = p;
  ++taps;
}

// Finds the first active, interactable button whose path is pathEnd or ends with it after a slash:
// "GoBtn" matches "LuckyDraw/GoBtn" but not "LuckyDraw/LetsGoBtn". The tap goes to the button's
// position, and false means nothing was pressed.
bool InputDriver::PressButton(const std::string& pathEnd) {
  Button* target = nullptr;
  engine_.VisitActive([&](Entity& e) {
    if (target) return;
    auto* b = e.GetComponent<Button>();
    if (!b || !b->interactable || !b->IsActiveAndEnabled()) return;
    std::string path = e.transform().Path();
    if (path == pathEnd || (path.size() > pathEnd.size() && path.ends_with(pathEnd) && path[path.size() - pathEnd.size() - 1] == '/'))
      target = b;
  });
  if (!target) return false;
  Vec3 p = target->transform().position();
  Press({p.x, p.y});
  return true;
}

// A visit leaves the game for the main menu, then browses the shop (preview a skin, try to buy
// it, take the not-enough-coins panel away) or spins the wheel once, and closes again.
void InputDriver::PlanVisit() {
  visit_.clear();
  visitStep_ = 0;
  nextStepAt_ = 0;
  // Only from the menu or a running level; never over the level-win window.
  bool blocked = false;
  engine_.VisitActive([&](Entity& e) { blocked = blocked || e.name() == "OkBtn"; });
  if (blocked) return;
  // Only games whose menu has the shop and the wheel (inactive objects count: the menu may be
  // hidden while a level runs).
  bool shop = false, wheel = false;
  for (Scene* scene : engine_.scenes().Loaded())
    for (Entity* root : scene->roots()) {
      shop = shop || root->transform().Find("Main/ShopBtn");
      wheel = wheel || root->transform().Find("Main/DrawBtn");
    }
  if (!shop && !wheel) return;
  // With both present, even visits go to the shop and odd ones to the wheel; with one present,
  // every visit goes there.
  bool toShop = wheel ? (shop && visits % 2 == 0) : true;
  visit_.push_back({"Play/ReturnBtn", 0.8});
  if (toShop) {
    // Where shop and wheel alternate, visits / 2 counts the shop trips, so visits 0, 2, 4, 6 and 8
    // pick skins 2 to 6 and visit 10 starts again at 2.
    int skin = 2 + (visits / 2) % 5;
    visit_.push_back({"Main/ShopBtn", 1.2});
    visit_.push_back({"Content/Dart" + std::to_string(skin), 0.8});
    visit_.push_back({"Sheet/BuyDartBtn", 1.2});
    visit_.push_back({"NotEnough/Sheet/OkBtn", 1.0});
    visit_.push_back({"Content/Dart1", 0.8});
    visit_.push_back({"Shop/Sheet/CloseBtn", 1.2});
  } else {
    visit_.push_back({"Main/DrawBtn", 1.4});
    // The wait follows the press, so the close button is tried 9.5 seconds after this one.
    visit_.push_back({"GoBtn", 9.5});
    visit_.push_back({"LuckyDraw/Sheet/CloseBtn", 1.2});
  }
  ++visits;
}

void InputDriver::BeforeFrame() {
  Input& in = engine_.input();
  if (releasePending_) {
    in.PointerUp(releaseAt_);
    releasePending_ = false;
    // Nothing else happens in a release frame, so a tap takes two frames and the next press comes
    // in the third at the earliest.
    return;
  }
  double now = engine_.time().time;
  // Events that fell due during a tap are played late, not dropped. Down, up and key events can
  // share a frame, while a tap or click ends it because its release must come first.
  while (next_ < events.size() && events[next_].at <= now) {
    const InputEvent& e = events[next_++];
    switch (e.kind) {
      case InputEvent::Tap: Press(e.pos); return;
      case InputEvent::Down: in.PointerDown(e.pos); break;
      case InputEvent::Up: in.PointerUp(e.pos); break;
      case InputEvent::Key: in.KeyDown(e.key); break;
      case InputEvent::Click: {
        Entity* target = engine_.Find(e.key);
        if (!target) throw std::runtime_error(e.where + ": click: no active object '" + e.key + "'");
        Vec3 p = target->transform().position();
        Press({p.x, p.y});
        return;
      }
    }
  }
  if (!autoplay) return;
  if (visitStep_ < visit_.size()) {
    if (now < nextStepAt_) return;
    const Step& s = visit_[visitStep_++];
    nextStepAt_ = now + s.wait;
    // The result is ignored: a step without a matching button is skipped, but its wait still
    // passes.
    PressButton(s.path);
    return;
  }
  if (visitAt_ >= 0 && now >= visitAt_) {
    // Cleared before planning, so a visit that PlanVisit turns down is dropped until the next
    // reward.
    visitAt_ = -1;
    PlanVisit();
    if (!visit_.empty()) return;
  }
  if (now < nextAutoTap_) return;
  // Counted from now rather than from the planned time, so a long visit leaves no backlog of taps.
  nextAutoTap_ = now + tapInterval;
  // OkBtn comes first, so an open reward window is closed before play is pressed.
  for (const char* name : {"OkBtn", "PlayBtn"}) {
    Button* target = nullptr;
    engine_.VisitActive([&](Entity& e) {
      if (!target && e.name() == name)
        if (auto* b = e.GetComponent<Button>(); b && b->interactable && b->IsActiveAndEnabled()) target = b;
    });
    if (target) {
      Vec3 p = target->transform().position();
      Press({p.x, p.y});
      // A collected level reward: the next level has begun by then, a good moment for a visit.
      if (std::string_view(name) == "OkBtn") visitAt_ = now + visitDelay;
      return;
    }
  }
  Press({0, -640});
}

}  // namespace mg::cli

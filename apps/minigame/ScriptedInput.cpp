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
    ++n;
    if (line.empty() || line[0] == '#' || line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::istringstream ls(line);
    InputEvent e;
    std::string kind;
    auto bad = [&](const std::string& why) { return std::runtime_error(file + ":" + std::to_string(n) + ": " + why); };
    if (!(ls >> e.at) || e.at < 0) throw bad("expected a time in seconds first");
    if (!(ls >> kind)) throw bad("expected tap, down, up or key");
    if (kind == "key") {
      e.kind = InputEvent::Key;
      if (!(ls >> e.key)) throw bad("key needs a key name");
    } else {
      e.kind = kind == "tap" ? InputEvent::Tap : kind == "down" ? InputEvent::Down : kind == "up" ? InputEvent::Up : InputEvent::Key;
      if (e.kind == InputEvent::Key) throw bad("unknown event '" + kind + "'");
      if (!(ls >> e.pos.x >> e.pos.y)) throw bad(kind + " needs X and Y in canvas units");
    }
    std::string extra;
    if (ls >> extra) throw bad("unexpected '" + extra + "'");
    out.push_back(e);
  }
  std::stable_sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.at < b.at; });
  return out;
}

void InputDriver::Press(Vec2 p) {
  engine_.input().PointerDown(p);
  releasePending_ = true;
  releaseAt_ = p;
  ++taps;
}

void InputDriver::BeforeFrame() {
  Input& in = engine_.input();
  if (releasePending_) {
    in.PointerUp(releaseAt_);
    releasePending_ = false;
    return;
  }
  double now = engine_.time().time;
  while (next_ < events.size() && events[next_].at <= now) {
    const InputEvent& e = events[next_++];
    switch (e.kind) {
      case InputEvent::Tap: Press(e.pos); return;
      case InputEvent::Down: in.PointerDown(e.pos); break;
      case InputEvent::Up: in.PointerUp(e.pos); break;
      case InputEvent::Key: in.KeyDown(e.key); break;
    }
  }
  if (!autoplay || now < nextAutoTap_) return;
  nextAutoTap_ = now + tapInterval;
  for (const char* name : {"OkBtn", "PlayBtn"}) {
    Button* target = nullptr;
    engine_.VisitActive([&](Entity& e) {
      if (!target && e.name() == name)
        if (auto* b = e.GetComponent<Button>(); b && b->interactable && b->IsActiveAndEnabled()) target = b;
    });
    if (target) {
      Vec3 p = target->transform().position();
      Press({p.x, p.y});
      return;
    }
  }
  Press({0, -640});
}

}  // namespace mg::cli

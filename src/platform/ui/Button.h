#pragma once
#include <functional>
#include <vector>

#include "platform/core/Component.h"
#include "platform/ui/PointerEvents.h"

namespace mg {

// Calls its listeners, in the order they were added, when clicked while interactable.
class Button : public Component, public PointerClickHandler {
 public:
  bool interactable = true;
  int AddListener(std::function<void()> fn);
  void RemoveListener(int id);
  void RemoveAllListeners() { listeners_.clear(); }
  size_t ListenerCount() const { return listeners_.size(); }
  // What a click does (also for scripted presses).
  void Click();
  void OnPointerClick(const PointerEvent&) override { Click(); }

 private:
  std::vector<std::pair<int, std::function<void()>>> listeners_;
  int nextId_ = 1;
};

}  // namespace mg

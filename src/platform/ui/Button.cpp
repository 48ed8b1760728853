#include "platform/ui/Button.h"

#include <algorithm>

#include "platform/core/Engine.h"

namespace mg {

int Button::AddListener(std::function<void()> fn) {
  listeners_.emplace_back(nextId_, std::move(fn));
  return nextId_++;
}

void Button::RemoveListener(int id) {
  std::erase_if(listeners_, [id](auto& p) { return p.first == id; });
}

void Button::Click() {
  if (!interactable || !IsActiveAndEnabled()) return;
  Ref<Component> self(this);
  // Listeners may add listeners; only those present at the click run.
  auto snapshot = listeners_;
  for (auto& [id, fn] : snapshot) {
    if (!self) return;
    if (fn) engine().Guarded(fn);
  }
}

}  // namespace mg

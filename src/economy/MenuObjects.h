#pragma once
#include "platform/core/Entity.h"
#include "platform/core/Object.h"
#include "platform/core/Transform.h"
#include "platform/ui/Button.h"

namespace mg::menu {

// The menus' scene references may be absent (a scene without the widget): showing or hiding
// one that is missing does nothing.
inline void Show(const Ref<Entity>& e, bool on) {
  if (Entity* x = e.Get()) x->SetActive(on);
}
inline void Show(const Ref<Button>& b, bool on) {
  if (Button* x = b.Get()) x->entity().SetActive(on);
}
inline void Show(Transform* t, bool on) {
  if (t) t->entity().SetActive(on);
}
inline void Interactable(const Ref<Button>& b, bool on) {
  if (Button* x = b.Get()) x->interactable = on;
}

}  // namespace mg::menu

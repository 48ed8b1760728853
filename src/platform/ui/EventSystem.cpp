/*
 * Turns the pointer state of the frame into handler calls. Process raycasts for the graphic under
 * the pointer, then climbs from its entity towards the root until an enabled component implements
 * the wanted interface. The pressed entity is kept between frames, so drag and up go to where the
 * press began, wherever the pointer is now.
 */
#include "platform/ui/EventSystem.h"

#include "platform/core/Engine.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/PointerEvents.h"

namespace mg {

namespace {
template <class H>
H* FindHandler(Entity* e) {
  for (; e; e = e->transform().parent() ? &e->transform().parent()->entity() : nullptr)
    for (auto& c : e->components())
      if (c->IsActiveAndEnabled())
        if (auto* h = dynamic_cast<H*>(c.get())) return h;
  return nullptr;
}
// The same climb as FindHandler, but yields the entity, so that the press and the release can be
// compared.
template <class H>
Entity* HandlerEntity(Entity* e) {
  for (; e; e = e->transform().parent() ? &e->transform().parent()->entity() : nullptr)
    for (auto& c : e->components())
      if (c->IsActiveAndEnabled() && dynamic_cast<H*>(c.get())) return e;
  return nullptr;
}
}  // namespace

Graphic* EventSystem::Raycast(Vec2 p) const {
  Graphic* hit = nullptr;
  engine_.VisitActive([&](Entity& e) {
    // Each later match replaces the earlier one, so the graphic visited last wins.
    for (auto& c : e.components())
      if (auto* g = dynamic_cast<Graphic*>(c.get()))
        if (g->raycastTarget && g->IsActiveAndEnabled() && g->Contains(p)) hit = g;
  });
  return hit;
}

bool EventSystem::IsPointerOverUI() const { return enabled && Raycast(engine_.input().pointerPosition()) != nullptr; }

void EventSystem::Process() {
  if (!enabled) return;
  Input& in = engine_.input();
  Vec2 pos = in.pointerPosition();
  if (in.GetPointerDown()) {
    Graphic* g = Raycast(pos);
    Entity* hit = g ? &g->entity() : nullptr;
    pressPosition_ = last_ = pos;
    // Kept as references that are tested again on use, since the entity may be destroyed before
    // the release.
    pressed_ = Ref<Entity>(hit);
    pressedClick_ = Ref<Entity>(HandlerEntity<PointerClickHandler>(hit));
    PointerEvent ev{pos, pos, {}, hit};
    if (auto* h = FindHandler<PointerDownHandler>(hit)) h->OnPointerDown(ev);
  }
  // A held pointer that stays still sends no drag.
  if (in.GetPointer() && pressed_ && (pos.x != last_.x || pos.y != last_.y)) {
    PointerEvent ev{pos, pressPosition_, pos - last_, pressed_.Get()};
    last_ = pos;
    if (auto* h = FindHandler<DragHandler>(pressed_.Get())) h->OnDrag(ev);
  }
  if (in.GetPointerUp()) {
    Entity* pressed = pressed_.Get();
    PointerEvent ev{pos, pressPosition_, pos - last_, pressed};
    if (pressed)
      if (auto* h = FindHandler<PointerUpHandler>(pressed)) h->OnPointerUp(ev);
    Graphic* g = Raycast(pos);
    Entity* upOn = HandlerEntity<PointerClickHandler>(g ? &g->entity() : nullptr);
    Entity* clickTarget = pressedClick_.Get();
    pressed_.Reset();
    pressedClick_.Reset();
    // Pressing on a button's child and releasing on its background is a click, as both resolve to
    // the button's entity.
    if (clickTarget && upOn == clickTarget)
      if (auto* h = FindHandler<PointerClickHandler>(clickTarget)) h->OnPointerClick(ev);
  }
}

}  // namespace mg

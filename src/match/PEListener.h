#pragma once
#include <any>
#include <functional>

#include "platform/core/Component.h"
#include "platform/ui/PointerEvents.h"

namespace mg {

// Pointer callbacks for the object it sits on; one callback per kind, each setter replacing it.
class PEListener : public Component,
                   public PointerClickHandler,
                   public PointerDownHandler,
                   public PointerUpHandler,
                   public DragHandler {
 public:
  std::function<void(const std::any&)> onClick;
  std::function<void(const PointerEvent&)> onClickDown;
  std::function<void(const PointerEvent&)> onClickUp;
  std::function<void(const PointerEvent&)> onDrag;
  std::any args;

  void OnPointerClick(const PointerEvent& e) override;
  void OnPointerDown(const PointerEvent& e) override;
  void OnPointerUp(const PointerEvent& e) override;
  void OnDrag(const PointerEvent& e) override;
};

}  // namespace mg

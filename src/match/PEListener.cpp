/*
 * Forwards four kinds of pointer event to the callbacks stored in the component; an event whose
 * callback is empty is dropped.
 */
#include "match/PEListener.h"

namespace mg {

// Unlike the other handlers, this one passes the stored args and not the event.
void PEListener::OnPointerClick(const PointerEvent&) {
  if (onClick) onClick(args);
}
void PEListener::OnPointerDown(const PointerEvent& e) {
  if (onClickDown) onClickDown(e);
}
void PEListener::OnPointerUp(const PointerEvent& e) {
  if (onClickUp) onClickUp(e);
}
void PEListener::OnDrag(const PointerEvent& e) {
  if (onDrag) onDrag(e);
}

}  // namespace mg

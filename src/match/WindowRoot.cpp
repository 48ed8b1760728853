/*
 * Gives match windows their shared behaviour. SetWndState switches the window and runs InitWnd or
 * ClearWnd, which take up and drop the service references. The SetActive and SetText overloads
 * narrow down to the Entity and TextLabel versions and ignore null pointers, so callers can pass
 * optional scene references directly. The click and drag setters store callbacks in a PEListener
 * on the target, adding one if needed.
 */
#include "match/WindowRoot.h"

#include "match/PEListener.h"
#include "net/NetSvc.h"
#include "timer/TimerSvc.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLabel.h"

namespace mg {

void WindowRoot::SetWndState(bool isActive) {
  if (entity().activeSelf() != isActive) entity().SetActive(isActive);
  // The hook runs even when the active flag was already right, so a repeated open fetches the
  // services again.
  if (isActive)
    InitWnd();
  else
    ClearWnd();
}

// An override that does not call this version leaves netSvc and timerSvc as they were.
void WindowRoot::InitWnd() {
  netSvc = NetSvc::Instance;
  timerSvc = TimerSvc::Instance;
}

void WindowRoot::ClearWnd() {
  netSvc.Reset();
  timerSvc.Reset();
}

Transform* WindowRoot::GetTrans(Transform* Parent, const std::string& name) {
  return (Parent ? Parent : &transform())->Find(name);
}

void WindowRoot::SetActive(Entity* go, bool isActive) {
  // Compares the object's own flag, so a call that would change nothing is not passed on.
  if (go && go->activeSelf() != isActive) go->SetActive(isActive);
}
void WindowRoot::SetActive(Transform* trans, bool isActive) {
  if (trans) SetActive(&trans->entity(), isActive);
}
void WindowRoot::SetActive(Image* img, bool isActive) {
  if (img) SetActive(&img->entity(), isActive);
}
void WindowRoot::SetActive(TextLabel* txt, bool isActive) {
  if (txt) SetActive(&txt->entity(), isActive);
}

void WindowRoot::SetText(TextLabel* txt, const std::string& context) {
  if (txt) txt->SetText(context);
}
void WindowRoot::SetText(Transform* trans, const std::string& context) {
  if (trans) SetText(trans->entity().GetComponent<TextLabel>(), context);
}
void WindowRoot::SetText(TextLabel* txt, std::int32_t num) { SetText(txt, std::to_string(num)); }
void WindowRoot::SetText(Transform* trans, std::int32_t num) { SetText(trans, std::to_string(num)); }

void WindowRoot::OnClick(Entity& go, std::function<void(const std::any&)> cb, std::any args) {
  // One listener serves all four kinds of callback on an object. Registering a click again
  // replaces both the callback and its args.
  PEListener* l = GetOrAddCopmponect<PEListener>(go);
  l->onClick = std::move(cb);
  l->args = std::move(args);
}
void WindowRoot::OnClickDown(Entity& go, std::function<void(const PointerEvent&)> cb) {
  GetOrAddCopmponect<PEListener>(go)->onClickDown = std::move(cb);
}
void WindowRoot::OnClickUp(Entity& go, std::function<void(const PointerEvent&)> cb) {
  GetOrAddCopmponect<PEListener>(go)->onClickUp = std::move(cb);
}
void WindowRoot::OnDrag(Entity& go, std::function<void(const PointerEvent&)> cb) {
  GetOrAddCopmponect<PEListener>(go)->onDrag = std::move(cb);
}

}  // namespace mg

#pragma once
#include <any>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Entity.h"
#include "platform/ui/PointerEvents.h"

namespace mg {

class NetSvc;
class TimerSvc;
class Image;
class TextLabel;

// Base of the match windows: service references, an open/close step with two hooks, and small
// UI operations that touch an element only when its state changes.
class WindowRoot : public Component {
 public:
  Ref<NetSvc> netSvc;
  Ref<TimerSvc> timerSvc;

  // Sets the window's active flag when it differs, then runs InitWnd (true) or ClearWnd (false).
  void SetWndState(bool isActive = true);
  virtual void InitWnd();
  virtual void ClearWnd();

  template <class T>
  static T* GetOrAddCopmponect(Entity& go) {
    if (T* t = go.GetComponent<T>()) return t;
    return go.AddComponent<T>();
  }
  // The child at `name` under `Parent`, or under this window when Parent is null.
  Transform* GetTrans(Transform* Parent, const std::string& name);

  void SetActive(Entity* go, bool isActive = true);
  void SetActive(Transform* trans, bool isActive = true);
  void SetActive(Image* img, bool isActive = true);
  void SetActive(TextLabel* txt, bool isActive = true);

  void SetText(TextLabel* txt, const std::string& context);
  void SetText(Transform* trans, const std::string& context);
  void SetText(TextLabel* txt, std::int32_t num);
  void SetText(Transform* trans, std::int32_t num);

  void OnClick(Entity& go, std::function<void(const std::any&)> cb, std::any args);
  void OnClickDown(Entity& go, std::function<void(const PointerEvent&)> cb);
  void OnClickUp(Entity& go, std::function<void(const PointerEvent&)> cb);
  void OnDrag(Entity& go, std::function<void(const PointerEvent&)> cb);
};

}  // namespace mg

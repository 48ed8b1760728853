#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/NativeBudget.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/tween/Ease.h"

namespace mg {

class Engine;
class Transform;
class Image;
class TextLabel;

struct TweenState {
  Ref<Object> target;
  bool hasTarget = false;
  float duration = 0;
  float elapsed = 0;
  Ease ease = Ease::OutQuad;
  int loops = 1;  // -1: endless
  int loopsDone = 0;
  bool started = false, paused = false, killed = false, completed = false;
  std::function<void()> setup;        // captures start values at the first update
  std::function<void(float)> apply;   // eased progress 0..1
  std::function<void()> onComplete;
  NativeCharge charge;  // against the game's native budget while the tween lives
};

// A handle to a running tween; all setters return the handle for chaining.
class Tween {
 public:
  Tween() = default;
  explicit Tween(std::shared_ptr<TweenState> s) : s_(std::move(s)) {}
  Tween& SetEase(Ease e) { if (s_) s_->ease = e; return *this; }
  Tween& SetLoops(int loops) { if (s_) s_->loops = loops; return *this; }
  Tween& OnComplete(std::function<void()> fn) { if (s_) s_->onComplete = std::move(fn); return *this; }
  void Pause() { if (s_) s_->paused = true; }
  void Resume() { if (s_) s_->paused = false; }
  // Stops without completing: no final value, no callback.
  void Kill() { if (s_) s_->killed = true; }
  bool IsActive() const { return s_ && !s_->killed && !s_->completed; }
  bool IsPaused() const { return s_ && s_->paused; }
  const std::shared_ptr<TweenState>& state() const { return s_; }

 private:
  std::shared_ptr<TweenState> s_;
};

// Points of one shake cycle at most (vibrato × duration asks for more on a long shake).
constexpr int kMaxShakePoints = 10000;

struct ShakeOptions {
  Vec3 strength{1, 1, 0};  // per axis
  int vibrato = 10;         // oscillations per second
  float randomness = 90;    // degrees, 0..180
  bool snapping = false;
  bool fadeOut = true;
};

// Runs every tween once per frame. Default ease: out-quadratic. A tween whose target dies
// stops silently.
class TweenManager {
 public:
  explicit TweenManager(Engine& engine) : engine_(engine) {}

  Tween Move(Transform& t, Vec3 to, float duration);
  Tween MoveLocal(Transform& t, Vec3 to, float duration);
  Tween MoveLocalX(Transform& t, float x, float duration);
  Tween MoveLocalY(Transform& t, float y, float duration);
  Tween MoveX(Transform& t, float x, float duration);
  Tween MoveY(Transform& t, float y, float duration);
  // Euler angles are interpolated as numbers, so 1800 degrees means five full turns.
  Tween RotateLocal(Transform& t, Vec3 euler, float duration);
  Tween Rotate(Transform& t, Vec3 euler, float duration);
  Tween Scale(Transform& t, Vec3 to, float duration);
  Tween Scale(Transform& t, float to, float duration) { return Scale(t, Vec3{to, to, to}, duration); }
  Tween ScaleX(Transform& t, float x, float duration);
  Tween ScaleY(Transform& t, float y, float duration);
  Tween ColorTo(Image& img, Color to, float duration);
  Tween Fade(Image& img, float alpha, float duration);
  Tween ColorTo(TextLabel& label, Color to, float duration);
  Tween Fade(TextLabel& label, float alpha, float duration);
  // Whole numbers, no thousands separators.
  Tween Counter(TextLabel& label, int from, int to, float duration);
  Tween Value(float from, float to, float duration, std::function<void(float)> setter, Object* target = nullptr);
  // Ends where it began.
  Tween ShakePosition(Transform& t, float duration, const ShakeOptions& o);
  Tween ShakeRotation(Transform& t, float duration, const ShakeOptions& o);

  void Update(double dt);
  // Kills the tweens of `target` (without completing); returns how many.
  int Kill(const Object* target);
  void KillAll();
  size_t Count() const { return tweens_.size(); }

 private:
  Tween Add(Object* target, float duration, std::function<void()> setup, std::function<void(float)> apply);
  Tween Shake(Transform& t, float duration, const ShakeOptions& o, bool rotation);
  template <class Get, class Set, class Target>
  Tween VecTween(Transform& t, float d, Get get, Set set, Target target);
  Engine& engine_;
  std::vector<std::shared_ptr<TweenState>> tweens_;
};

}  // namespace mg

/*
 * Animates values over time. Each factory method wraps its work in two closures, one that reads
 * the start value and one that writes the value for a given progress, and Add stores them in a
 * shared TweenState. Update then advances every state, eases its progress and passes it to the
 * second closure. Callers hold Tween handles to the same state, so a handle can change or stop a
 * tween between updates; stopped states stay in the list until Update sweeps them out, except that
 * KillAll empties it at once.
 */
#include "platform/tween/TweenManager.h"

#include <cmath>
#include <string>

#include "platform/core/Engine.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLabel.h"

namespace mg {

namespace {
Vec3 Lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }
}  // namespace

Tween TweenManager::Add(Object* target, float duration, std::function<void()> setup, std::function<void(float)> apply) {
  auto s = std::make_shared<TweenState>();
  // The charge is part of the state, so a handle kept by a caller holds it even after the manager
  // has dropped the tween.
  s->charge.Resize(engine_.nativeBudget(), kTweenBytes, "a tween");
  s->target = Ref<Object>(target);
  // Remembered apart from the reference, because an empty reference alone can't tell a target that
  // died from one that was never given.
  s->hasTarget = target != nullptr;
  s->duration = std::max(0.f, duration);
  s->setup = std::move(setup);
  s->apply = std::move(apply);
  tweens_.push_back(s);
  return Tween(s);
}

// Each tween keeps its start value in a shared box filled at its first update.
template <class Get, class Set, class Target>
Tween TweenManager::VecTween(Transform& t, float d, Get get, Set set, Target target) {
  // Both closures share this box, since the first fills it only after both have been built.
  auto from = std::make_shared<Vec3>();
  Transform* tp = &t;
  // The end value is computed from the start value, which lets the single-axis tweens hold the
  // other axes: MoveLocalX to 5 from (1, 2, 3) ends at (5, 2, 3). Those axes are written on each
  // update too, so two tweens on different axes of one property overwrite each other.
  return Add(&t, d, [from, tp, get] { *from = get(*tp); },
             [from, tp, set, target](float k) { set(*tp, Lerp(*from, target(*from), k)); });
}

namespace {
auto Pos = [](Transform& t) { return t.position(); };
auto SetPos = [](Transform& t, Vec3 v) { t.SetPosition(v); };
auto LPos = [](Transform& t) { return t.localPosition(); };
auto SetLPos = [](Transform& t, Vec3 v) { t.SetLocalPosition(v); };
auto LRot = [](Transform& t) { return t.localEulerAngles(); };
auto SetLRot = [](Transform& t, Vec3 v) { t.SetLocalEulerAngles(v); };
auto Rot = [](Transform& t) { return t.eulerAngles(); };
auto SetRot = [](Transform& t, Vec3 v) { t.SetEulerAngles(v); };
auto LScale = [](Transform& t) { return t.localScale(); };
auto SetLScale = [](Transform& t, Vec3 v) { t.SetLocalScale(v); };
}  // namespace

Tween TweenManager::Move(Transform& t, Vec3 to, float d) { return VecTween(t, d, Pos, SetPos, [to](Vec3) { return to; }); }
Tween TweenManager::MoveLocal(Transform& t, Vec3 to, float d) { return VecTween(t, d, LPos, SetLPos, [to](Vec3) { return to; }); }
Tween TweenManager::RotateLocal(Transform& t, Vec3 to, float d) { return VecTween(t, d, LRot, SetLRot, [to](Vec3) { return to; }); }
Tween TweenManager::Rotate(Transform& t, Vec3 to, float d) { return VecTween(t, d, Rot, SetRot, [to](Vec3) { return to; }); }
Tween TweenManager::Scale(Transform& t, Vec3 to, float d) { return VecTween(t, d, LScale, SetLScale, [to](Vec3) { return to; }); }
Tween TweenManager::MoveLocalX(Transform& t, float x, float d) { return VecTween(t, d, LPos, SetLPos, [x](Vec3 f) { return Vec3{x, f.y, f.z}; }); }
Tween TweenManager::MoveLocalY(Transform& t, float y, float d) { return VecTween(t, d, LPos, SetLPos, [y](Vec3 f) { return Vec3{f.x, y, f.z}; }); }
Tween TweenManager::MoveX(Transform& t, float x, float d) { return VecTween(t, d, Pos, SetPos, [x](Vec3 f) { return Vec3{x, f.y, f.z}; }); }
Tween TweenManager::MoveY(Transform& t, float y, float d) { return VecTween(t, d, Pos, SetPos, [y](Vec3 f) { return Vec3{f.x, y, f.z}; }); }
Tween TweenManager::ScaleX(Transform& t, float x, float d) { return VecTween(t, d, LScale, SetLScale, [x](Vec3 f) { return Vec3{x, f.y, f.z}; }); }
Tween TweenManager::ScaleY(Transform& t, float y, float d) { return VecTween(t, d, LScale, SetLScale, [y](Vec3 f) { return Vec3{f.x, y, f.z}; }); }

Tween TweenManager::ColorTo(Image& img, Color to, float d) {
  auto from = std::make_shared<Color>();
  Image* ip = &img;
  return Add(&img, d, [from, ip] { *from = ip->color; }, [from, ip, to](float k) { ip->color = Color::Lerp(*from, to, k); });
}

Tween TweenManager::Fade(Image& img, float a, float d) {
  auto from = std::make_shared<float>();
  Image* ip = &img;
  return Add(&img, d, [from, ip] { *from = ip->color.a; }, [from, ip, a](float k) { ip->color.a = *from + (a - *from) * k; });
}

Tween TweenManager::ColorTo(TextLabel& l, Color to, float d) {
  auto from = std::make_shared<Color>();
  TextLabel* lp = &l;
  return Add(&l, d, [from, lp] { *from = lp->color; }, [from, lp, to](float k) { lp->color = Color::Lerp(*from, to, k); });
}

Tween TweenManager::Fade(TextLabel& l, float a, float d) {
  auto from = std::make_shared<float>();
  TextLabel* lp = &l;
  return Add(&l, d, [from, lp] { *from = lp->color.a; }, [from, lp, a](float k) { lp->color.a = *from + (a - *from) * k; });
}

Tween TweenManager::Counter(TextLabel& l, int from, int to, float d) {
  TextLabel* lp = &l;
  return Add(&l, d, nullptr, [lp, from, to](float k) {
    // The difference is taken in double because it may not fit an int. From 10 to 20, k = 0.25
    // gives 12.5, shown as 13. From k = 1 on the exact end is shown, so an overshooting ease does
    // not count past it.
    long long v = k >= 1 ? to : std::llround(from + (double(to) - from) * k);
    lp->SetText(std::to_string(v));
  });
}

Tween TweenManager::Value(float from, float to, float d, std::function<void(float)> setter, Object* target) {
  // The start is given by the caller, so there is nothing to capture. Without a target the tween
  // runs until it completes or is killed through its handle or KillAll.
  return Add(target, d, nullptr, [from, to, setter = std::move(setter)](float k) {
    if (setter) setter(from + (to - from) * k);
  });
}

Tween TweenManager::Shake(Transform& t, float d, const ShakeOptions& o, bool rotation) {
  // Points of the path: random directions (each turned at most `randomness` degrees away from the
  // opposite of the last), scaled per axis, fading out if asked, ending at the origin.
  // Script-set values: a long or wild shake is capped instead of taking unbounded memory, and a
  // bad randomness is not handed to the random source.
  double wanted = double(o.vibrato) * d;
  // A vibrato of 10 over 0.5 seconds gives 5 points. The lower bound of 1 leaves just the closing
  // zero point, which means no movement but still a valid path for the index arithmetic below.
  int n = std::isfinite(wanted) ? int(std::clamp(std::lround(wanted), 1L, long(kMaxShakePoints))) : 1;
  auto points = std::make_shared<std::vector<Vec3>>();
  float strengthLen = std::max({std::fabs(o.strength.x), std::fabs(o.strength.y), std::fabs(o.strength.z)});
  float randomness = std::isfinite(o.randomness) ? std::min(std::fabs(o.randomness), 180.f) : 0.f;
  Random& rng = engine_.random();  // the engine's one source: a seeded run shakes the same way
  float angle = float(rng.RangeFloat(0, 360));
  for (int i = 0; i < n; ++i) {
    // With 5 points the factors are 1, 0.8, 0.6 and 0.4; the fifth point is the zero offset that
    // brings the path home.
    float amp = o.fadeOut ? float(n - i) / n : 1.f;
    if (i == n - 1) {
      points->push_back({});
      break;
    }
    // Half a turn plus a random deviation throws each point roughly to the other side. A
    // randomness of 0 makes x and y swing back and forth along one line.
    angle += 180 + float(rng.RangeFloat(-randomness, randomness));
    float r = angle * kDeg2Rad;
    Vec3 dir{std::cos(r), std::sin(r), std::sin(r * 0.5f)};
    Vec3 p = Vec3{dir.x * o.strength.x, dir.y * o.strength.y, dir.z * o.strength.z} * amp;
    if (strengthLen == 0) p = {};
    points->push_back(p);
  }
  auto origin = std::make_shared<Vec3>();
  Transform* tp = &t;
  bool snap = o.snapping;
  // The path holds offsets only, and the origin is read at the first update, so a shake starts
  // from wherever the transform is by then. Linear easing gives each segment of the path the same
  // time.
  return Add(&t, d, [origin, tp, rotation] { *origin = rotation ? tp->localEulerAngles() : tp->localPosition(); },
             [origin, tp, points, rotation, snap](float k) {
               size_t count = points->size();
               // Segment i leads from point i - 1, or from zero for the first, to point i. With 5
               // points, k = 0.5 gives pos = 2.5, so i = 2 and f = 0.5: halfway between points 1
               // and 2.
               float pos = k * count;
               // At k = 1 pos equals the count, one past the last index, hence the limit.
               size_t i = std::min(count - 1, size_t(pos));
               float f = pos - float(i);
               Vec3 a = i == 0 ? Vec3{} : (*points)[i - 1];
               Vec3 off = k >= 1 ? Vec3{} : Lerp(a, (*points)[i], f);
               Vec3 v = *origin + off;
               if (snap) v = {std::round(v.x), std::round(v.y), std::round(v.z)};
               // Overrides the snapping, so a transform that began off the whole numbers returns
               // exactly to where it was.
               if (k >= 1) v = *origin;
               rotation ? tp->SetLocalEulerAngles(v) : tp->SetLocalPosition(v);
             })
      .SetEase(Ease::Linear);
}

Tween TweenManager::ShakePosition(Transform& t, float d, const ShakeOptions& o) { return Shake(t, d, o, false); }
Tween TweenManager::ShakeRotation(Transform& t, float d, const ShakeOptions& o) { return Shake(t, d, o, true); }

void TweenManager::Update(double dt) {
  // Tweens added by a setter or callback during this pass lie beyond n and get their first step at
  // the next update.
  size_t n = tweens_.size();
  for (size_t i = 0; i < n; ++i) {
    // A copy of the pointer, not a reference: a closure that adds a tween can make the vector
    // reallocate.
    auto s = tweens_[i];
    if (s->killed || s->completed) continue;
    // Must come before setup and apply, whose closures hold raw pointers to the target. It also
    // precedes the pause test, so paused tweens of a dead target are removed as well.
    if (s->hasTarget && !s->target) {
      s->killed = true;
      continue;
    }
    if (s->paused) continue;
    // Runs at the first update that is not paused, so a delayed or queued tween picks up the value
    // its target has then, not the one at creation.
    if (!s->started) {
      s->started = true;
      if (s->setup) s->setup();
    }
    s->elapsed += float(dt);
    bool end = s->elapsed >= s->duration;
    // A duration of zero goes straight to the end value at its first update.
    float k = s->duration <= 0 ? 1.f : std::min(1.f, s->elapsed / s->duration);
    if (s->apply) s->apply(Evaluate(s->ease, k));
    if (!end) continue;
    // A negative count restarts forever. With loops = 3, loopsDone reaches 1 and 2 with a restart
    // and completes at 3; 0 and 1 both play once.
    if (s->loops < 0 || ++s->loopsDone < s->loops) {
      // Restart: the next cycle begins from the start value again.
      s->elapsed = s->duration > 0 ? std::fmod(s->elapsed, s->duration) : 0;
      continue;
    }
    // Set before the callback, so the handle already reads as inactive inside it.
    s->completed = true;
    if (s->onComplete) {
      // Copied because the callback may replace onComplete through its handle while it is running.
      auto cb = s->onComplete;
      engine_.Guarded(cb);  // one failing callback leaves the other tweens running
    }
  }
  // Removal waits until the loop is over so that the indices above stay valid.
  std::erase_if(tweens_, [](auto& s) { return s->killed || s->completed; });
}

// Only marks the tweens; Count includes them until the next Update. The hasTarget test keeps a
// null argument from matching tweens made without a target.
int TweenManager::Kill(const Object* target) {
  int n = 0;
  for (auto& s : tweens_)
    if (s->hasTarget && s->target.Raw() == target && !s->killed && !s->completed) s->killed = true, ++n;
  return n;
}

void TweenManager::KillAll() {
  // Marked before the list is emptied, so handles still held outside report the tweens as
  // inactive.
  for (auto& s : tweens_) s->killed = true;
  tweens_.clear();
}

}  // namespace mg

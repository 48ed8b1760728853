#pragma once
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/NativeBudget.h"
#include "platform/core/Object.h"

namespace mg {

class Component;
class RoutineScheduler;
struct AsyncOp;

// What a suspended routine waits for.
struct Wait {
  enum Kind { None, Frame, Seconds, RealSeconds, Routine, Op, Until } kind = None;
  long long frame = 0;
  double until = 0;
  std::shared_ptr<struct RoutineState> routine;
  std::shared_ptr<AsyncOp> op;
  std::function<bool()> predicate;
};

// A step-by-step procedure owned by a component and resumed by the engine across frames.
// Lazy: nothing runs until a component starts it.
class Routine {
 public:
  struct promise_type {
    Wait wait;
    std::exception_ptr error;
    RoutineScheduler* scheduler = nullptr;
    Ref<Component> owner;
    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : h_(h) {}
  Routine(Routine&& o) noexcept : h_(o.h_) { o.h_ = {}; }
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = o.h_;
      o.h_ = {};
    }
    return *this;
  }
  ~Routine() {
    if (h_) h_.destroy();
  }
  Handle Release() {
    Handle h = h_;
    h_ = {};
    return h;
  }

  // co_await on a routine starts it under the same owner and waits until it ends.
  struct ChildAwaiter {
    Handle child;
    std::shared_ptr<RoutineState> state;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(Handle parent);
    void await_resume() const noexcept {}
  };
  ChildAwaiter operator co_await() && { return ChildAwaiter{Release(), nullptr}; }

 private:
  Handle h_;
};

struct RoutineState {
  Routine::Handle handle;
  Ref<Component> owner;
  bool done = false;
  bool running = false;
  bool stopRequested = false;
  NativeCharge charge;  // against the game's native budget while the routine lives
};

// Returned by Component::StartRoutine; lets others wait for or stop the routine.
class RoutineHandle {
 public:
  RoutineHandle() = default;
  explicit RoutineHandle(std::shared_ptr<RoutineState> s) : s_(std::move(s)) {}
  bool Valid() const { return s_ != nullptr; }
  bool Done() const { return !s_ || s_->done; }
  const std::shared_ptr<RoutineState>& State() const { return s_; }
  explicit operator bool() const { return Valid(); }

 private:
  std::shared_ptr<RoutineState> s_;
};

// Awaitables.
struct WaitAwaiter {
  Wait wait;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) { h.promise().wait = std::move(wait); }
  void await_resume() const noexcept {}
};
WaitAwaiter NextFrame();
WaitAwaiter WaitSeconds(double seconds);      // play time (scaled)
WaitAwaiter WaitRealSeconds(double seconds);  // unscaled time
WaitAwaiter WaitFor(const RoutineHandle& routine);
WaitAwaiter WaitFor(std::shared_ptr<AsyncOp> op);
WaitAwaiter WaitUntil(std::function<bool()> predicate);

class Engine;

class RoutineScheduler {
 public:
  explicit RoutineScheduler(Engine& engine) : engine_(engine) {}
  ~RoutineScheduler();
  RoutineHandle Start(Component& owner, Routine r);
  std::shared_ptr<RoutineState> StartChild(Routine::Handle h, const Ref<Component>& owner);
  void Stop(const RoutineHandle& h);
  void StopAll(const Component* owner);
  // Resumes every routine whose wait is over. Called once per frame.
  void Tick();
  size_t Count() const { return routines_.size(); }

 private:
  void Resume(const std::shared_ptr<RoutineState>& s);
  bool Ready(const Wait& w) const;
  void Finish(RoutineState& s);
  Engine& engine_;
  std::vector<std::shared_ptr<RoutineState>> routines_;
};

}  // namespace mg

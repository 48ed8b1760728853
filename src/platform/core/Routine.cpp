/*
 * Runs coroutines for components, one stretch at a time. Starting one runs it at once to its first
 * wait; Tick then resumes the listed routines whose wait is over. A co_await leaves its condition
 * in the promise, Resume turns relative times into absolute ones, and Ready tests them.
 * RoutineState is shared with the handles, so it can outlast the coroutine frame, which Finish
 * destroys.
 */
#include "platform/core/Routine.h"

#include <algorithm>

#include "platform/core/AsyncOp.h"
#include "platform/core/Component.h"
#include "platform/core/Engine.h"

namespace mg {

namespace {
WaitAwaiter Make(Wait::Kind k, double until = 0) {
  Wait w;
  w.kind = k;
  w.until = until;
  return {std::move(w)};
}
}  // namespace

WaitAwaiter NextFrame() { return Make(Wait::Frame); }
WaitAwaiter WaitSeconds(double s) { return Make(Wait::Seconds, s); }
WaitAwaiter WaitRealSeconds(double s) { return Make(Wait::RealSeconds, s); }
WaitAwaiter WaitFor(const RoutineHandle& r) {
  auto a = Make(Wait::Routine);
  a.wait.routine = r.State();
  return a;
}
WaitAwaiter WaitFor(std::shared_ptr<AsyncOp> op) {
  auto a = Make(Wait::Op);
  a.wait.op = std::move(op);
  return a;
}
WaitAwaiter WaitUntil(std::function<bool()> p) {
  auto a = Make(Wait::Until);
  a.wait.predicate = std::move(p);
  return a;
}

bool Routine::ChildAwaiter::await_suspend(Handle parent) {
  auto& pp = parent.promise();
  // The child runs to its first wait inside this call. If it has already ended, returning false
  // lets the parent go on at once instead of waiting for a later Tick.
  state = pp.scheduler->StartChild(child, pp.owner);
  if (state->done) return false;
  pp.wait = Wait{};
  pp.wait.kind = Wait::Routine;
  pp.wait.routine = state;
  return true;
}

RoutineScheduler::~RoutineScheduler() {
  for (auto& s : routines_)
    if (s->handle) {
      s->handle.destroy();
      s->handle = {};
    }
}

RoutineHandle RoutineScheduler::Start(Component& owner, Routine r) {
  return RoutineHandle(StartChild(r.Release(), Ref<Component>(&owner)));
}

std::shared_ptr<RoutineState> RoutineScheduler::StartChild(Routine::Handle h, const Ref<Component>& owner) {
  auto s = std::make_shared<RoutineState>();
  if (h) {
    try {
      s->charge.Resize(engine_.nativeBudget(), kRoutineBytes, "a routine");
    } catch (...) {
      h.destroy();  // never started: nothing of it ran
      throw;
    }
  }
  s->handle = h;
  s->owner = owner;
  if (!h) {
    s->done = true;
    return s;
  }
  h.promise().scheduler = this;
  h.promise().owner = owner;
  // Listed before its first run, so that StopAll finds it even if the routine's own code destroys
  // its owner.
  routines_.push_back(s);
  Resume(s);
  return s;
}

// The handle is emptied before the frame is destroyed, because destructors of the routine's locals
// run inside destroy() and may come back to the scheduler.
void RoutineScheduler::Finish(RoutineState& s) {
  s.done = true;
  if (s.handle) {
    auto h = s.handle;
    s.handle = {};
    h.destroy();
  }
}

void RoutineScheduler::Resume(const std::shared_ptr<RoutineState>& s) {
  auto& pr = s->handle.promise();
  pr.wait = Wait{};
  // A coroutine must not be destroyed while it executes, so Stop and StopAll only leave a request
  // while this is set; it is honoured below, once the routine has suspended.
  s->running = true;
  s->handle.resume();
  s->running = false;
  if (pr.error) {
    try {
      std::rethrow_exception(pr.error);
    } catch (const std::exception& e) {
      engine_.log().Error(std::string("Routine failed: ") + e.what());
    } catch (...) {
      engine_.log().Error("Routine failed: unknown error");
    }
    Finish(*s);
    return;
  }
  if (s->handle.done() || s->stopRequested) {
    Finish(*s);
    return;
  }
  // Waits relative to now are fixed at the moment of suspension.
  Wait& w = s->handle.promise().wait;
  // Between frames, the next Step is already the next frame.
  if (w.kind == Wait::Frame) w.frame = engine_.time().frameCount - (engine_.time().inFrame ? 0 : 1);
  // WaitSeconds(2) suspended at time 10 becomes 12.
  if (w.kind == Wait::Seconds) w.until += engine_.time().time;
  if (w.kind == Wait::RealSeconds) w.until += engine_.time().unscaledTime;
}

bool RoutineScheduler::Ready(const Wait& w) const {
  const Time& t = engine_.time();
  switch (w.kind) {
    case Wait::None: return true;
    // At frameCount 7, a wait made inside a frame stores 7 and needs 8; one made between frames
    // stores 6 and accepts 7.
    case Wait::Frame: return t.frameCount > w.frame;
    case Wait::Seconds: return t.time >= w.until;
    case Wait::RealSeconds: return t.unscaledTime >= w.until;
    case Wait::Routine: return !w.routine || w.routine->done;
    case Wait::Op: return !w.op || w.op->isDone;
    case Wait::Until: return !w.predicate || w.predicate();
  }
  return true;
}

void RoutineScheduler::Stop(const RoutineHandle& h) {
  auto& s = h.State();
  if (!s || s->done) return;
  if (s->running)
    s->stopRequested = true;
  else
    Finish(*s);
}

void RoutineScheduler::StopAll(const Component* owner) {
  // Finish can run destructors that start routines and grow the list, hence the index and the
  // copied pointer.
  for (size_t i = 0; i < routines_.size(); ++i) {
    auto s = routines_[i];
    if (s->done || s->owner.Raw() != owner) continue;
    if (s->running)
      s->stopRequested = true;
    else
      Finish(*s);
  }
}

void RoutineScheduler::Tick() {
  // Routines started during this pass have already run to their first wait, so they are left for
  // the next Tick.
  size_t n = routines_.size();
  for (size_t i = 0; i < n && i < routines_.size(); ++i) {
    auto s = routines_[i];
    if (s->done || s->running) continue;
    if (!s->owner) {  // owner destroyed
      Finish(*s);
      continue;
    }
    if (Ready(s->handle.promise().wait)) Resume(s);
  }
  std::erase_if(routines_, [](auto& s) { return s->done; });
}

}  // namespace mg

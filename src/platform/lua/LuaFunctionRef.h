#pragma once
#include <lua.hpp>
#include <memory>
#include <thread>

namespace mg {

class LuaState;
class MainThreadQueue;

// Shared between a LuaState and everything that refers to it; `L` is cleared before the state
// closes, so a late reference finds it gone instead of dangling.
struct LuaCore {
  lua_State* L = nullptr;
  LuaState* state = nullptr;
  std::thread::id thread;
  MainThreadQueue* mainThread = nullptr;
};

// An owning reference to a Lua function, held by a native object (a callback field, a button
// listener). Releases the function when it dies — on the main thread, wherever it dies — and is
// safe to keep after its state has closed: calls then do nothing.
class LuaFunctionRef {
 public:
  LuaFunctionRef() = default;
  // The function at `idx` of the state's stack; nil (or any non-function) gives an empty reference.
  LuaFunctionRef(LuaState& state, int idx);
  // The same, from a running thread of the state (a coroutine or the main thread).
  LuaFunctionRef(LuaState& state, lua_State* L, int idx);
  LuaFunctionRef(const LuaFunctionRef& o);
  LuaFunctionRef(LuaFunctionRef&& o) noexcept;
  LuaFunctionRef& operator=(const LuaFunctionRef& o);
  LuaFunctionRef& operator=(LuaFunctionRef&& o) noexcept;
  ~LuaFunctionRef() { Reset(); }

  // Holds a function and its state is still open.
  bool valid() const { return core_ && core_->L && ref_ != LUA_NOREF; }
  explicit operator bool() const { return valid(); }
  void Reset();
  // Whether both refer to the same Lua function.
  bool operator==(const LuaFunctionRef& o) const;

  // Pushes the function onto L, a thread of `state` (nil when empty, closed or of another state).
  void Push(LuaState& state, lua_State* L) const;
  LuaState* state() const { return valid() ? core_->state : nullptr; }

  // Calls with the arguments, ignoring results. A Lua error comes back as LuaError. Nothing
  // happens when the reference is empty or its state closed.
  template <class... A>
  void Call(const A&... args) const;
  // As Call, but a Lua error is reported through the state (engine log, error handler) and
  // false returned; false also when nothing was called (empty, or the state closed).
  template <class... A>
  bool TryCall(const A&... args) const;
  // Calls and converts the first result to R; LuaError when the call fails or the result does
  // not convert.
  template <class R, class... A>
  R CallR(const A&... args) const;
  // As CallR, reporting errors and returning R{} instead.
  template <class R, class... A>
  R TryCallR(const A&... args) const;

 private:
  std::shared_ptr<LuaCore> core_;
  int ref_ = LUA_NOREF;
};

}  // namespace mg

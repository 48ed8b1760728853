// Function references: a Lua function held from C++ in the registry of its state, released on
// the state's own thread.
#include <thread>

#include "platform/core/MainThreadQueue.h"
#include "platform/lua/LuaState.h"

namespace mg {

// Reads the index on the state's main Lua stack; code running in a coroutine needs the overload
// that takes its own L.
LuaFunctionRef::LuaFunctionRef(LuaState& state, int idx) : LuaFunctionRef(state, state.L(), idx) {}

LuaFunctionRef::LuaFunctionRef(LuaState& state, lua_State* L, int idx) {
  // Leaves core_ null and ref_ at LUA_NOREF, which is the empty reference that valid() tests for.
  if (lua_type(L, idx) != LUA_TFUNCTION) return;
  core_ = state.core();
  // luaL_ref pops the value it stores, so a copy is pushed and the caller's stack stays as it was.
  lua_pushvalue(L, idx);
  // The registry is common to all coroutines of a state, so a slot taken through L can later be
  // read or released through core_->L, even once that coroutine is gone.
  ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
}

// The copy takes a registry slot of its own for the same function. Sharing the number would make
// the first of the two to be destroyed free the slot under the other.
LuaFunctionRef::LuaFunctionRef(const LuaFunctionRef& o) {
  if (!o.valid()) return;
  core_ = o.core_;
  lua_rawgeti(core_->L, LUA_REGISTRYINDEX, o.ref_);
  ref_ = luaL_ref(core_->L, LUA_REGISTRYINDEX);
}

// The source gives up its slot number, otherwise its destructor would release the function the new
// object now holds.
LuaFunctionRef::LuaFunctionRef(LuaFunctionRef&& o) noexcept : core_(std::move(o.core_)), ref_(o.ref_) { o.ref_ = LUA_NOREF; }

LuaFunctionRef& LuaFunctionRef::operator=(const LuaFunctionRef& o) {
  if (this != &o) {
    // The new slot is taken before the old one is let go; the move assignment then releases the
    // old function through Reset.
    LuaFunctionRef copy(o);
    *this = std::move(copy);
  }
  return *this;
}

LuaFunctionRef& LuaFunctionRef::operator=(LuaFunctionRef&& o) noexcept {
  if (this != &o) {
    // Must come before the members are overwritten, as it needs the old core and slot number to
    // release the function held so far.
    Reset();
    core_ = std::move(o.core_);
    ref_ = o.ref_;
    o.ref_ = LUA_NOREF;
  }
  return *this;
}

void LuaFunctionRef::Reset() {
  // Once the state has closed, L is null and the registry went with it, so there is no slot to
  // give back.
  if (core_ && ref_ != LUA_NOREF && core_->L) {
    if (std::this_thread::get_id() == core_->thread) {
      luaL_unref(core_->L, LUA_REGISTRYINDEX, ref_);
    } else if (core_->mainThread) {
      // Released where the state lives.
      core_->mainThread->Post([core = core_, ref = ref_] {
        // The lambda holds its own share of the core, as this object may be gone when it runs. L
        // is tested again because the state can close between the post and the run.
        if (core->L) luaL_unref(core->L, LUA_REGISTRYINDEX, ref);
      });
    }
  }
  core_.reset();
  ref_ = LUA_NOREF;
}

bool LuaFunctionRef::operator==(const LuaFunctionRef& o) const {
  // Two references that hold nothing are equal, even if one was never set and the other outlived
  // its state; an empty one never equals a live one.
  if (!valid() || !o.valid()) return !valid() && !o.valid();
  if (core_ != o.core_) return false;
  lua_State* L = core_->L;
  // Slot numbers can't be compared, since two references to one function sit in different slots,
  // say 7 and 12. The stored values are fetched and compared raw instead.
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
  lua_rawgeti(L, LUA_REGISTRYINDEX, o.ref_);
  bool eq = lua_rawequal(L, -1, -2);
  lua_pop(L, 2);
  return eq;
}

void LuaFunctionRef::Push(LuaState& state, lua_State* L) const {
  // A slot number means something only in the registry it came from: slot 7 of another state could
  // hold an unrelated value, so nil is pushed there instead.
  if (valid() && core_ == state.core())
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
  else
    lua_pushnil(L);
}

}  // namespace mg

#pragma once
#include <cstddef>
#include <lua.hpp>

namespace mg {

// Counts what one Lua state allocates and refuses to grow past a cap while Lua code runs: the
// allocation fails, LuaJIT raises "not enough memory" and the call reports it as a script
// error. Outside calls (start-up, values pushed by C++) nothing is refused, so the binding never
// meets an error it cannot raise.
class LuaMemoryCap {
 public:
  LuaMemoryCap(lua_State* L, size_t capBytes);
  ~LuaMemoryCap() = default;
  LuaMemoryCap(const LuaMemoryCap&) = delete;
  LuaMemoryCap& operator=(const LuaMemoryCap&) = delete;

  // Gives the state its own allocator back. Must run before lua_close: LuaJIT releases its
  // allocator's arena at close only when it still is the state's allocator.
  void Release(lua_State* L) { lua_setallocf(L, inner_, innerUd_); }
  void SetEnforced(bool on) { enforced_ = on; }
  size_t cap() const { return cap_; }
  void SetCap(size_t bytes) { cap_ = bytes; }
  // Bytes in use by blocks allocated since the cap was installed.
  size_t used() const { return used_ > 0 ? size_t(used_) : 0; }

 private:
  static void* Alloc(void* ud, void* ptr, size_t osize, size_t nsize);
  lua_Alloc inner_;
  void* innerUd_;
  size_t cap_;
  long long used_ = 0;  // blocks of the state's own start may be freed here too: signed
  bool enforced_ = false;
};

}  // namespace mg

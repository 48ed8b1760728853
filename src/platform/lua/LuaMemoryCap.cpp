/*
 * Puts a counting allocator in front of the state's own one, which still does the work.
 */
#include "platform/lua/LuaMemoryCap.h"

namespace mg {

LuaMemoryCap::LuaMemoryCap(lua_State* L, size_t capBytes) : cap_(capBytes) {
  inner_ = lua_getallocf(L, &innerUd_);
  lua_setallocf(L, Alloc, this);
}

void* LuaMemoryCap::Alloc(void* ud, void* ptr, size_t osize, size_t nsize) {
  auto* self = static_cast<LuaMemoryCap*>(ud);
  long long old = ptr ? static_cast<long long>(osize) : 0;
  long long grow = static_cast<long long>(nsize) - old;
  if (nsize > 0 && grow > 0 && self->enforced_ && self->used_ + grow > static_cast<long long>(self->cap_)) return nullptr;
  void* p = self->inner_(self->innerUd_, ptr, osize, nsize);
  // Freeing returns null yet succeeds, so it counts as well, while a refused growth leaves the
  // total alone. Resizing 100 bytes to 40 adds -60.
  if (p || nsize == 0) self->used_ += grow;
  return p;
}

}  // namespace mg

#include "platform/lua/LuaNameKeys.h"

namespace mg {

const LuaNameKeys::Entry* LuaNameKeys::Fill(lua_State* L, Entry& e, uint64_t hash, std::string_view name) {
  if (holds_ > 0 || name.size() > UINT32_MAX) return nullptr;
  Part parts[kMaxParts];
  int count = 0;
  for (const char *p = name.data(), *end = p + name.size();; ++count) {
    if (count == kMaxParts) return nullptr;
    const char* dot = lua_detail::FindDot(p, end);
    parts[count] = {LUA_NOREF, uint32_t(p - name.data()), uint32_t(dot - p)};
    if (dot == end) {
      ++count;
      break;
    }
    p = dot + 1;
  }
  // Making the strings allocates, which may run finalizers that call by name: those find no
  // entry made meanwhile.
  Held held(*this);
  for (int i = 0; i < e.parts; ++i) luaL_unref(L, LUA_REGISTRYINDEX, e.part[i].ref);
  e.parts = 0;
  e.name.assign(name);
  for (int i = 0; i < count; ++i) {
    lua_pushlstring(L, name.data() + parts[i].offset, parts[i].size);
    parts[i].ref = luaL_ref(L, LUA_REGISTRYINDEX);
    e.part[i] = parts[i];
  }
  e.hash = hash;
  e.parts = count;
  return &e;
}

}  // namespace mg

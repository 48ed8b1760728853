// The type registry and casts: what the binding knows of each C++ type, the classes a state
// registered (their records in the Lua registry), and the casts between them.
#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "platform/lua/LuaRegistry.h"
#include "platform/lua/LuaState.h"

namespace mg {

namespace lua_detail {

namespace {
// Guards TypesByInfo and NextTypeId. It is not recursive, so code that runs while it is held, such
// as `fill` in NewTypeInfo, must not ask for another type's info or it would deadlock.
std::mutex& TypesMutex() {
  static std::mutex m;
  return m;
}
std::unordered_map<const std::type_info*, LuaTypeInfo*>& TypesByInfo() {
  static std::unordered_map<const std::type_info*, LuaTypeInfo*> map;
  return map;
}
// Ids run from 0 across the whole process, so a state's classes_ vector, indexed by id, can have
// empty slots for types that state never used.
int& NextTypeId() {
  static int id = 0;
  return id;
}
}  // namespace

std::string ShortTypeName(const std::type_info& t) {
  int status = 0;
  char* d = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  // `full` copies the text before the free below; if demangling failed, the mangled name serves
  // instead.
  std::string full = status == 0 && d ? d : t.name();
  std::free(d);
  // Drop namespaces but keep template arguments readable enough for messages.
  size_t cut = full.find('<');
  // Searching backwards from the first '<' skips separators inside template arguments: in
  // "mg::Foo<mg::Bar>" the '<' is at 7, the match at 2, and the result is "Foo<mg::Bar>" rather
  // than "Bar>".
  size_t colon = full.rfind("::", cut == std::string::npos ? std::string::npos : cut);
  return colon == std::string::npos ? full : full.substr(colon + 2);
}

const LuaTypeInfo* NewTypeInfo(const std::type_info& t, void (*fill)(LuaTypeInfo&)) {
  std::lock_guard lock(TypesMutex());
  auto& map = TypesByInfo();
  if (auto it = map.find(&t); it != map.end()) return it->second;
  auto* info = new LuaTypeInfo();  // lives for the process, like the type itself
  info->id = NextTypeId()++;
  info->type = &t;
  info->name = ShortTypeName(t);
  // `fill` runs before the map entry is made, still under the lock, so no other thread can find a
  // half-filled info.
  fill(*info);
  map[&t] = info;
  return info;
}

// Creates nothing: null means NewTypeInfo has not run for this type yet.
const LuaTypeInfo* FindTypeInfo(const std::type_info& t) {
  std::lock_guard lock(TypesMutex());
  auto& map = TypesByInfo();
  auto it = map.find(&t);
  if (it != map.end()) return it->second;
  // Type infos of one type may differ in address across shared objects; compare by name.
  for (auto& [k, v] : map)
    if (*k == t) return v;
  return nullptr;
}

}  // namespace lua_detail

namespace {
// Walks up the declared bases depth first, converting the pointer at each step because a base
// subobject may sit at another address than the derived object. If Image declares Graphic and
// Graphic declares Component, an Image reaches Component through two `up` calls.
void* CastDeclared(void* p, const LuaClassRec& from, const LuaTypeInfo& to) {
  for (auto& b : from.bases) {
    void* q = b.up(p);
    if (b.base->type == &to) return q;
    if (void* r = CastDeclared(q, *b.base, to)) return r;
  }
  return nullptr;
}

bool DeclaresBase(const LuaClassRec& from, const LuaTypeInfo& to) {
  for (auto& b : from.bases)
    if (b.base->type == &to || DeclaresBase(*b.base, to)) return true;
  return false;
}
}  // namespace

// Can be false where LuaCast succeeds, since LuaCast also tries dynamic_cast between engine
// objects with no declared relation.
bool LuaDerives(const LuaBox& b, const LuaTypeInfo& to) { return b.cls == &to || (b.rec && DeclaresBase(*b.rec, to)); }

void* LuaCast(const LuaBox& b, const LuaTypeInfo& to) {
  if (!b.ptr) return nullptr;
  if (b.cls == &to) return b.ptr;
  // An opaque box has no record and goes straight to the dynamic_cast below, which reads the
  // object and so needs it to be alive.
  if (b.rec)
    if (void* q = CastDeclared(b.ptr, *b.rec, to)) return q;
  // Objects whose relation was not declared: ask the language.
  if (b.cls->isObject && to.isObject) return to.castObject(b.cls->toObject(b.ptr));
  return nullptr;
}

using lua_detail::IndexMissing;
using lua_detail::NewIndexMissing;
using lua_detail::NewRef;
using lua_detail::PushClosure;
using lua_detail::RawSetField;

// Makes the record on first use but leaves it unregistered until MarkRegistered. The vector holds
// pointers, so a later resize does not invalidate references already handed out.
LuaClassRec& LuaState::ClassRecord(const LuaTypeInfo& t) {
  if (size_t(t.id) >= classes_.size()) classes_.resize(t.id + 1);
  if (classes_[t.id]) return *classes_[t.id];
  auto rec = std::make_unique<LuaClassRec>();
  rec->type = &t;
  rec->state = this;
  lua_State* L = L_;
  LuaStackGuard guard(L, "a class record");
  int top = lua_gettop(L);
  for (int* r : {&rec->methods, &rec->getters, &rec->setters, &rec->vsetters, &rec->sget, &rec->sset}) {
    lua_newtable(L);
    *r = NewRef(L);
  }
  // The info table refers to the same sget, sset and methods tables as the record, so members
  // added to those later are visible through it. Both class-table makers below receive it as their
  // one argument.
  lua_newtable(L);  // info
  lua_rawgeti(L, LUA_REGISTRYINDEX, rec->sget);
  RawSetField(L, -2, "sget");
  lua_rawgeti(L, LUA_REGISTRYINDEX, rec->sset);
  RawSetField(L, -2, "sset");
  lua_rawgeti(L, LUA_REGISTRYINDEX, rec->methods);
  RawSetField(L, -2, "methods");
  lua_pushlstring(L, t.name.data(), t.name.size());
  RawSetField(L, -2, "name");
  rec->info = NewRef(L);

  lua_rawgeti(L, LUA_REGISTRYINDEX, refs_->lib);
  int lib = lua_gettop(L);

  // Instance metatable.
  lua_newtable(L);
  int meta = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, refs_->shared);
  for (const char* k : {"__eq", "__tostring", "__gc"}) {
    lua_getfield(L, -1, k);
    RawSetField(L, meta, k);
  }
  lua_pop(L, 1);
  int handler = PushTraceback();
  lua_getfield(L, lib, "mkindex");
  lua_rawgeti(L, LUA_REGISTRYINDEX, rec->methods);
  lua_rawgeti(L, LUA_REGISTRYINDEX, rec->getters);
  PushClosure(L, this, IndexMissing);
  // The maker takes the three values pushed above and leaves one result on top, which RawSetField
  // then stores and pops.
  ProtectedCall(handler - 1, handler, 3, 1);
  RawSetField(L, meta, "__index");
  handler = PushTraceback();
  lua_getfield(L, lib, "mknewindex");
  lua_rawgeti(L, LUA_REGISTRYINDEX, rec->setters);
  lua_rawgeti(L, LUA_REGISTRYINDEX, rec->vsetters);
  lua_rawgeti(L, LUA_REGISTRYINDEX, rec->getters);
  lua_pushcclosure(L, NewIndexMissing, 1);
  ProtectedCall(handler - 1, handler, 3, 1);
  RawSetField(L, meta, "__newindex");
  // NewRef pops what it stores, so a copy is pushed and `meta` stays in its slot.
  lua_pushvalue(L, meta);
  rec->meta = NewRef(L);

  // Class table with static members.
  lua_newtable(L);
  int cls = lua_gettop(L);
  lua_newtable(L);
  int cmeta = lua_gettop(L);
  const std::pair<const char*, const char*> makers[] = {{"mkclassindex", "__index"}, {"mkclassnewindex", "__newindex"}};
  for (auto& [maker, field] : makers) {
    handler = PushTraceback();
    lua_getfield(L, lib, maker);
    lua_rawgeti(L, LUA_REGISTRYINDEX, rec->info);
    ProtectedCall(handler - 1, handler, 1, 1);
    RawSetField(L, cmeta, field);
  }
  lua_setmetatable(L, cls);
  lua_pushvalue(L, cls);
  rec->table = NewRef(L);
  // The registry references now keep the tables alive, so the working values can go.
  lua_settop(L, top);
  classes_[t.id] = std::move(rec);
  return *classes_[t.id];
}

bool LuaState::IsRegistered(const LuaTypeInfo& t) const {
  return size_t(t.id) < classes_.size() && classes_[t.id] && classes_[t.id]->registered;
}

void LuaState::MarkRegistered(const LuaTypeInfo& t, const std::string& name) {
  LuaClassRec& rec = ClassRecord(t);
  LuaStackGuard guard(L_, "registering a class");
  rec.registered = true;
  rec.name = name;
  byName_[name] = &t;
  // Cached choices, nulls included, may now be out of date: the new class could be the nearest
  // registered one for a type already seen.
  chosen_.clear();
  // Replaces the C++ name that ClassRecord put in the info table, so it agrees with rec.name.
  lua_rawgeti(L_, LUA_REGISTRYINDEX, rec.info);
  lua_pushlstring(L_, name.data(), name.size());
  RawSetField(L_, -2, "name");
  lua_pop(L_, 1);
}

std::vector<std::pair<std::string, const LuaTypeInfo*>> LuaState::Classes() const {
  std::vector<std::pair<std::string, const LuaTypeInfo*>> out(byName_.begin(), byName_.end());
  std::sort(out.begin(), out.end());
  return out;
}

// Gathers string keys from seven tables. A name found in several of them, such as a property with
// both getter and setter, is reduced to one by the sort and unique below.
std::vector<std::string> LuaState::MemberNames(const LuaTypeInfo& t) {
  std::vector<std::string> out;
  if (!IsRegistered(t)) return out;
  LuaClassRec& rec = ClassRecord(t);
  LuaStackGuard guard(L_, "listing members");
  for (int ref : {rec.methods, rec.getters, rec.setters, rec.vsetters, rec.table, rec.sget, rec.sset}) {
    lua_rawgeti(L_, LUA_REGISTRYINDEX, ref);
    lua_pushnil(L_);
    while (lua_next(L_, -2)) {
      // Drops the value and keeps the key for lua_next. The type test comes first because
      // lua_tostring would turn a number key into a string in place and upset the traversal.
      lua_pop(L_, 1);
      if (lua_type(L_, -1) == LUA_TSTRING) out.emplace_back(lua_tostring(L_, -1));
    }
    lua_pop(L_, 1);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

const std::string& LuaState::ClassName(const LuaTypeInfo& t) const {
  return IsRegistered(t) ? classes_[t.id]->name : t.name;
}

const LuaTypeInfo* LuaState::FindClass(std::string_view name) const {
  auto it = byName_.find(std::string(name));
  return it == byName_.end() ? nullptr : it->second;
}

const LuaTypeInfo* LuaState::ChooseClass(const std::type_info& dynamic, const LuaTypeInfo& staticType) {
  auto recordOf = [this](const LuaTypeInfo& t) -> const LuaClassRec* { return size_t(t.id) < classes_.size() ? classes_[t.id].get() : nullptr; };
  const LuaTypeInfo* viaDynamic;
  if (auto it = chosen_.find(&dynamic); it != chosen_.end()) {
    viaDynamic = it->second;
  } else {
    viaDynamic = nullptr;
    if (const LuaTypeInfo* d = lua_detail::FindTypeInfo(dynamic)) {
      // The most derived registered class along the bases this state declared (breadth first).
      std::vector<const LuaTypeInfo*> queue{d};
      // Loops by index because push_back may reallocate the queue.
      for (size_t i = 0; i < queue.size() && !viaDynamic; ++i) {
        if (IsRegistered(*queue[i])) viaDynamic = queue[i];
        if (const LuaClassRec* rec = recordOf(*queue[i]))
          for (auto& l : rec->bases) queue.push_back(l.base->type);
      }
    }
    // A null is cached too, so a type with no registered class is not searched for again until
    // MarkRegistered clears the cache.
    chosen_[&dynamic] = viaDynamic;
  }
  // The static type wins when it is registered and has viaDynamic among its declared bases, being
  // the more specific of the two: with Image registered and a dynamic type that leads only to
  // Graphic, Image is returned. IsRegistered is tested first, so recordOf cannot be null where it
  // is dereferenced.
  if (viaDynamic && (!IsRegistered(staticType) || viaDynamic == &staticType || !DeclaresBase(*recordOf(staticType), *viaDynamic)))
    return viaDynamic;
  return &staticType;  // registered, or an opaque handle
}

}  // namespace mg

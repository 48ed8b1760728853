#include "platform/lua/LuaState.h"

#include <cxxabi.h>

#include "platform/lua/LuaClass.h"
#include "platform/lua/LuaSandbox.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unordered_map>

#include "platform/assets/Resources.h"
#include "platform/core/Engine.h"
#include "platform/lua/LuaRandom.h"

extern "C" {
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
}

namespace mg {

namespace lua_detail {

extern const char* const kLibrarySource;

namespace {
std::mutex& TypesMutex() {
  static std::mutex m;
  return m;
}
std::unordered_map<const std::type_info*, LuaTypeInfo*>& TypesByInfo() {
  static std::unordered_map<const std::type_info*, LuaTypeInfo*> map;
  return map;
}
int& NextTypeId() {
  static int id = 0;
  return id;
}
}  // namespace

std::string ShortTypeName(const std::type_info& t) {
  int status = 0;
  char* d = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  std::string full = status == 0 && d ? d : t.name();
  std::free(d);
  // Drop namespaces but keep template arguments readable enough for messages.
  size_t cut = full.find('<');
  size_t colon = full.rfind("::", cut == std::string::npos ? std::string::npos : cut);
  return colon == std::string::npos ? full : full.substr(colon + 2);
}

LuaTypeInfo* NewTypeInfo(const std::type_info& t) {
  std::lock_guard lock(TypesMutex());
  auto& map = TypesByInfo();
  if (auto it = map.find(&t); it != map.end()) return it->second;
  auto* info = new LuaTypeInfo();  // lives for the process, like the type itself
  info->id = NextTypeId()++;
  info->type = &t;
  info->name = ShortTypeName(t);
  map[&t] = info;
  return info;
}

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

std::string Article(const std::string& name) {
  bool vowel = !name.empty() && std::strchr("AEIOUaeiou", name[0]);
  return (vowel ? "an " : "a ") + name;
}

std::string Describe(lua_State* L, int idx) {
  if (lua_type(L, idx) == LUA_TNONE) return "no value";
  if (LuaBox* b = ToBox(L, idx)) return b->alive() ? b->cls->name : "destroyed " + b->cls->name;
  return luaL_typename(L, idx);
}

lua_State* StateL(LuaState& s) { return s.L(); }

namespace {
void NewBox(LuaState& s, lua_State* L, void* ptr, const LuaTypeInfo& type, std::shared_ptr<LifeBlock> life, std::shared_ptr<void> keep) {
  void* mem = lua_newuserdata(L, sizeof(LuaBox));
  auto* b = new (mem) LuaBox();
  b->cls = &type;
  b->ptr = ptr;
  b->life = std::move(life);
  b->keep = std::move(keep);
  int meta = s.IsRegistered(type) ? s.ClassRecord(type).meta : s.opaqueMetaRef();
  lua_rawgeti(L, LUA_REGISTRYINDEX, meta);
  lua_setmetatable(L, -2);
}
}  // namespace

void PushObject(LuaState& s, lua_State* L, Object* o, const LuaTypeInfo& staticType) {
  if (!o || !o->Alive()) return lua_pushnil(L);
  // One Lua value per live object: equal objects are the same value, and usable as table keys.
  lua_rawgeti(L, LUA_REGISTRYINDEX, s.cacheRef());
  lua_pushlightuserdata(L, o);
  lua_rawget(L, -2);
  if (LuaBox* b = ToBox(L, -1); b && b->life.get() == o->Life().get()) {
    lua_remove(L, -2);
    return;
  }
  lua_pop(L, 1);
  const LuaTypeInfo* cls = s.ChooseClass(typeid(*o), staticType);
  NewBox(s, L, cls->fromObject(o), *cls, o->Life(), nullptr);
  lua_pushlightuserdata(L, o);
  lua_pushvalue(L, -2);
  lua_rawset(L, -4);
  lua_remove(L, -2);
}

void PushBox(LuaState& s, lua_State* L, void* ptr, const LuaTypeInfo& type, std::shared_ptr<LifeBlock> life, std::shared_ptr<void> keep) {
  if (!ptr) return lua_pushnil(L);
  NewBox(s, L, ptr, type, std::move(life), std::move(keep));
}

namespace {
bool GetNum(lua_State* L, int idx, const char* k, float& out, bool optional, float def) {
  lua_pushstring(L, k);
  lua_rawget(L, idx);
  int t = lua_type(L, -1);
  bool ok = t == LUA_TNUMBER || (optional && t == LUA_TNIL);
  out = t == LUA_TNUMBER ? float(lua_tonumber(L, -1)) : def;
  lua_pop(L, 1);
  return ok;
}
}  // namespace

// Fields of a fresh table (no metatable yet) set with one call each.
void PushVec2(LuaState& s, lua_State* L, Vec2 v) {
  lua_createtable(L, 0, 2);
  lua_pushnumber(L, v.x);
  lua_setfield(L, -2, "x");
  lua_pushnumber(L, v.y);
  lua_setfield(L, -2, "y");
  lua_rawgeti(L, LUA_REGISTRYINDEX, s.vec2Ref());
  lua_setmetatable(L, -2);
}

void PushVec3(LuaState& s, lua_State* L, Vec3 v) {
  lua_createtable(L, 0, 3);
  lua_pushnumber(L, v.x);
  lua_setfield(L, -2, "x");
  lua_pushnumber(L, v.y);
  lua_setfield(L, -2, "y");
  lua_pushnumber(L, v.z);
  lua_setfield(L, -2, "z");
  lua_rawgeti(L, LUA_REGISTRYINDEX, s.vec3Ref());
  lua_setmetatable(L, -2);
}

void PushColor(LuaState& s, lua_State* L, Color c) {
  lua_createtable(L, 0, 4);
  lua_pushnumber(L, c.r);
  lua_setfield(L, -2, "r");
  lua_pushnumber(L, c.g);
  lua_setfield(L, -2, "g");
  lua_pushnumber(L, c.b);
  lua_setfield(L, -2, "b");
  lua_pushnumber(L, c.a);
  lua_setfield(L, -2, "a");
  lua_rawgeti(L, LUA_REGISTRYINDEX, s.colorRef());
  lua_setmetatable(L, -2);
}

bool ReadVec2(lua_State* L, int idx, Vec2& out) {
  if (lua_type(L, idx) != LUA_TTABLE) return false;
  idx = idx < 0 && idx > LUA_REGISTRYINDEX ? lua_gettop(L) + idx + 1 : idx;
  return GetNum(L, idx, "x", out.x, false, 0) && GetNum(L, idx, "y", out.y, false, 0);
}

bool ReadVec3(lua_State* L, int idx, Vec3& out) {
  if (lua_type(L, idx) != LUA_TTABLE) return false;
  idx = idx < 0 && idx > LUA_REGISTRYINDEX ? lua_gettop(L) + idx + 1 : idx;
  return GetNum(L, idx, "x", out.x, false, 0) && GetNum(L, idx, "y", out.y, false, 0) && GetNum(L, idx, "z", out.z, true, 0);
}

bool ReadColor(lua_State* L, int idx, Color& out) {
  if (lua_type(L, idx) != LUA_TTABLE) return false;
  idx = idx < 0 && idx > LUA_REGISTRYINDEX ? lua_gettop(L) + idx + 1 : idx;
  return GetNum(L, idx, "r", out.r, false, 0) && GetNum(L, idx, "g", out.g, false, 0) && GetNum(L, idx, "b", out.b, false, 0) &&
         GetNum(L, idx, "a", out.a, true, 1);
}

}  // namespace lua_detail

namespace {
void* CastDeclared(void* p, const LuaTypeInfo& from, const LuaTypeInfo& to) {
  if (&from == &to) return p;
  for (auto& b : from.bases)
    if (void* q = CastDeclared(b.up(p), *b.base, to)) return q;
  return nullptr;
}
}  // namespace

bool LuaDerives(const LuaTypeInfo& from, const LuaTypeInfo& to) {
  if (&from == &to) return true;
  for (auto& b : from.bases)
    if (LuaDerives(*b.base, to)) return true;
  return false;
}

void* LuaCast(void* p, const LuaTypeInfo& from, const LuaTypeInfo& to) {
  if (!p) return nullptr;
  if (void* q = CastDeclared(p, from, to)) return q;
  // Objects whose relation was not declared: ask the language.
  if (from.isObject && to.isObject) return to.castObject(from.toObject(p));
  return nullptr;
}

namespace {

using lua_detail::ToBox;

LuaState* Self(lua_State* L) { return static_cast<LuaState*>(lua_touserdata(L, lua_upvalueindex(1))); }

void PushClosure(lua_State* L, LuaState* s, lua_CFunction f) {
  lua_pushlightuserdata(L, s);
  lua_pushcclosure(L, f, 1);
}

int Traceback(lua_State* L) {
  if (lua_type(L, 1) != LUA_TSTRING) {
    if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
      lua_replace(L, 1);
    } else {
      lua_settop(L, 1);
      lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
      lua_replace(L, 1);
    }
  }
  luaL_traceback(L, L, lua_tostring(L, 1), 1);
  return 1;
}

int Panic(lua_State* L) {
  const char* msg = lua_tostring(L, -1);
  throw LuaError(std::string("unprotected Lua error: ") + (msg ? msg : "?"));
}

int BoxGc(lua_State* L) {
  if (LuaBox* b = ToBox(L, 1)) b->~LuaBox();
  return 0;
}

Object* Identity(const LuaBox* b) { return b->cls->isObject ? b->cls->toObject(b->ptr) : nullptr; }

int BoxEq(lua_State* L) {
  LuaBox* a = ToBox(L, 1);
  LuaBox* b = ToBox(L, 2);
  if (!a || !b) {
    lua_pushboolean(L, 0);
    return 1;
  }
  bool la = a->alive(), lb = b->alive();
  bool eq;
  if (!la || !lb)
    eq = !la && !lb;  // both destroyed read as the same absent object
  else if (a->cls->isObject && b->cls->isObject)
    eq = Identity(a) == Identity(b);
  else
    eq = a->ptr == b->ptr;
  lua_pushboolean(L, eq);
  return 1;
}

int BoxToString(lua_State* L) {
  LuaState* s = Self(L);
  LuaBox* b = ToBox(L, 1);
  if (!b || !b->alive()) {
    lua_pushliteral(L, "null");
    return 1;
  }
  std::string text = b->cls->name;
  if (!s->IsRegistered(*b->cls)) {
    text += " handle";
  } else if (b->cls->isObject) {
    Object* o = Identity(b);
    if (auto* e = dynamic_cast<Entity*>(o))
      text += " (" + e->name() + ")";
    else if (auto* c = dynamic_cast<Component*>(o))
      text += " (" + c->entity().name() + ")";
  }
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

const char* KeyText(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING ? lua_tostring(L, idx) : luaL_typename(L, idx); }

int IndexMissing(lua_State* L) {
  LuaBox* b = ToBox(L, 1);
  const char* cls = b ? b->cls->name.c_str() : luaL_typename(L, 1);
  if (b && !b->alive()) return luaL_error(L, "cannot read '%s' of a destroyed %s", KeyText(L, 2), cls);
  return luaL_error(L, "%s has no member '%s'", cls, KeyText(L, 2));
}

int NewIndexMissing(lua_State* L) {
  LuaBox* b = ToBox(L, 1);
  const char* cls = b ? b->cls->name.c_str() : luaL_typename(L, 1);
  if (b && !b->alive()) return luaL_error(L, "cannot set '%s' of a destroyed %s", KeyText(L, 2), cls);
  lua_pushvalue(L, 2);
  lua_gettable(L, lua_upvalueindex(1));  // the class's getters
  if (!lua_isnil(L, -1)) return luaL_error(L, "%s.%s is read-only", cls, KeyText(L, 2));
  return luaL_error(L, "%s has no member '%s'", cls, KeyText(L, 2));
}

int OpaqueIndex(lua_State* L) {
  LuaBox* b = ToBox(L, 1);
  const char* cls = b ? b->cls->name.c_str() : "?";
  if (b && !b->alive()) return luaL_error(L, "cannot read '%s' of a destroyed %s", KeyText(L, 2), cls);
  return luaL_error(L, "%s is an opaque handle: it can only be passed back, it has no member '%s'", cls, KeyText(L, 2));
}

int OpaqueNewIndex(lua_State* L) {
  LuaBox* b = ToBox(L, 1);
  const char* cls = b ? b->cls->name.c_str() : "?";
  return luaL_error(L, "%s is an opaque handle: it can only be passed back, it has no member '%s'", cls, KeyText(L, 2));
}

int BoundGc(lua_State* L) {
  void* p = lua_touserdata(L, 1);
  if (p) static_cast<lua_detail::LuaFnMeta*>(p)->destroy(static_cast<lua_detail::LuaFnMeta*>(p));
  return 0;
}

int ReportFromLua(lua_State* L) {
  size_t n = 0;
  const char* msg = lua_tolstring(L, 1, &n);
  std::string text = msg ? std::string(msg, n) : std::string("(error object is a ") + luaL_typename(L, 1) + " value)";
  Self(L)->ReportError(text);
  return 0;
}

// print(...) goes to the engine log, one line per call.
int Print(lua_State* L) {
  int n = lua_gettop(L);
  luaL_Buffer buf;
  lua_getglobal(L, "tostring");
  luaL_buffinit(L, &buf);
  for (int i = 1; i <= n; ++i) {
    lua_pushvalue(L, n + 1);
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    if (!lua_isstring(L, -1)) return luaL_error(L, "'tostring' must return a string to 'print'");
    if (i > 1) luaL_addchar(&buf, '\t');
    luaL_addvalue(&buf);
  }
  luaL_pushresult(&buf);
  size_t len = 0;
  const char* s = lua_tolstring(L, -1, &len);
  Self(L)->engine().log().Info(std::string_view(s, len));
  return 0;
}

int IsAlive(lua_State* L) {
  if (LuaBox* b = ToBox(L, 1))
    lua_pushboolean(L, b->alive());
  else
    lua_pushboolean(L, !lua_isnoneornil(L, 1));
  return 1;
}

int IsNull(lua_State* L) {
  IsAlive(L);
  lua_pushboolean(L, !lua_toboolean(L, -1));
  return 1;
}

// package.loaders entry: the module name with dots as folders, found like a script file.
int Searcher(lua_State* L) {
  LuaState* s = Self(L);
  size_t n = 0;
  const char* raw = luaL_checklstring(L, 1, &n);
  int status = 0;
  {
    std::string name(raw, n);
    for (char& c : name)
      if (c == '.') c = '/';
    if (!LuaSandbox::AllowedScriptName(name)) {
      lua_pushfstring(L, "\n\tmodule name '%s' refused: scripts are found by relative name only", raw);
      return 1;
    }
    auto script = s->FindScript(name);
    if (!script) {
      std::string file = name.size() >= 4 && name.compare(name.size() - 4, 4, ".lua") == 0 ? name : name + ".lua";
      std::string text = "\n\tno file '" + s->DownloadDir() + file + "'\n\tno resource 'Lua/" + file + "'";
      for (auto& dir : s->searchPaths()) text += "\n\tno file '" + dir + (dir.empty() || dir.back() == '/' ? "" : "/") + file + "'";
      lua_pushlstring(L, text.data(), text.size());
      return 1;
    }
    std::string chunk = "@" + script->name;
    status = luaL_loadbufferx(L, script->source.data(), script->source.size(), chunk.c_str(), "t");
    if (status != 0) {
      std::string where = script->origin;
      lua_pushfstring(L, "error loading module '%s' from '%s':\n\t%s", raw, where.c_str(), lua_tostring(L, -1));
    }
  }
  if (status != 0) return lua_error(L);
  return 1;
}

int OpenLibs(lua_State* L) {
  LuaSandbox::Open(L, Searcher, lua_touserdata(L, 1));
  return 0;
}

// loadfile(name) and dofile(name) through the script lookup: game files only, text only.
int LoadScript(lua_State* L) {
  LuaState* s = Self(L);
  size_t n = 0;
  const char* raw = luaL_checklstring(L, 1, &n);
  std::string name(raw, n);
  int status = 0;
  {
    std::optional<LuaState::Script> script;
    if (LuaSandbox::AllowedScriptName(name)) script = s->FindScript(name);
    if (!script) {
      lua_pushnil(L);
      lua_pushfstring(L, "cannot find file '%s' (scripts are found by relative name only)", raw);
      return 2;
    }
    std::string chunk = "@" + script->name;
    status = luaL_loadbufferx(L, script->source.data(), script->source.size(), chunk.c_str(), "t");
  }
  if (status != 0) {
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
  }
  return 1;
}

int DoScript(lua_State* L) {
  lua_settop(L, 1);
  int top = lua_gettop(L);
  LoadScript(L);
  if (lua_isnil(L, top + 1)) return lua_error(L);
  lua_settop(L, top + 1);
  lua_call(L, 0, LUA_MULTRET);
  return lua_gettop(L) - top;
}

int GcStepProtected(lua_State* L) {
  lua_gc(L, LUA_GCSTEP, int(lua_tointeger(L, 1)));
  return 0;
}

int ProtectedGet(lua_State* L) {
  lua_gettable(L, 1);
  return 1;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void SplitError(const std::string& text, std::string& message, std::string& traceback) {
  size_t pos = text.find("\nstack traceback:");
  if (pos == std::string::npos) {
    message = text;
    traceback.clear();
  } else {
    message = text.substr(0, pos);
    traceback = text.substr(pos + 1);
  }
}

int NewRef(lua_State* L) { return luaL_ref(L, LUA_REGISTRYINDEX); }

void RawSetField(lua_State* L, int table, const char* key) {  // table[key] = top (popped)
  table = table < 0 ? lua_gettop(L) + table + 1 : table;
  lua_pushstring(L, key);
  lua_insert(L, -2);
  lua_rawset(L, table);
}

}  // namespace

LuaState::LuaState(Engine& engine) : engine_(engine) {
  L_ = luaL_newstate();
  if (!L_) throw std::runtime_error("cannot create a Lua state");
  lua_atpanic(L_, Panic);
  memory_ = std::make_unique<LuaMemoryCap>(L_, engine.limits().luaMemoryCap);
  watchdog_ = std::make_unique<LuaWatchdog>(L_, engine.limits().luaTimeBudget);
  core_ = std::make_shared<LuaCore>();
  core_->L = L_;
  core_->state = this;
  core_->thread = std::this_thread::get_id();
  core_->mainThread = &engine.mainThread();
  try {
    Start();
    watchdog_->Install();
  } catch (...) {
    core_->L = nullptr;
    core_->state = nullptr;
    watchdog_.reset();
    memory_->Release(L_);
    lua_close(L_);
    throw;
  }
}

void LuaState::Start() {
  lua_pushcfunction(L_, OpenLibs);
  lua_pushlightuserdata(L_, this);
  if (lua_pcall(L_, 1, 0, 0) != 0) {
    std::string msg = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "?";
    throw LuaError("cannot open the Lua libraries: " + msg);
  }

  lua_pushcfunction(L_, Traceback);
  traceback_ = NewRef(L_);

  // Metamethods every box shares (so __eq works across classes).
  lua_newtable(L_);
  lua_pushcfunction(L_, BoxEq);
  RawSetField(L_, -2, "__eq");
  PushClosure(L_, this, BoxToString);
  RawSetField(L_, -2, "__tostring");
  lua_pushcfunction(L_, BoxGc);
  RawSetField(L_, -2, "__gc");
  shared_ = NewRef(L_);

  lua_newtable(L_);  // object cache: weak values
  lua_newtable(L_);
  lua_pushliteral(L_, "v");
  RawSetField(L_, -2, "__mode");
  lua_setmetatable(L_, -2);
  cacheRef_ = NewRef(L_);

  lua_newtable(L_);  // opaque handles
  lua_pushcfunction(L_, BoxEq);
  RawSetField(L_, -2, "__eq");
  PushClosure(L_, this, BoxToString);
  RawSetField(L_, -2, "__tostring");
  lua_pushcfunction(L_, BoxGc);
  RawSetField(L_, -2, "__gc");
  lua_pushcfunction(L_, OpaqueIndex);
  RawSetField(L_, -2, "__index");
  lua_pushcfunction(L_, OpaqueNewIndex);
  RawSetField(L_, -2, "__newindex");
  opaqueMeta_ = NewRef(L_);

  lua_newtable(L_);  // bound C++ callables
  lua_pushcfunction(L_, BoundGc);
  RawSetField(L_, -2, "__gc");
  boundMeta_ = NewRef(L_);

  LoadLibrary();
  InstallLuaRandom(*this);

  PushClosure(L_, this, Print);
  lua_setfield(L_, LUA_GLOBALSINDEX, "print");
  PushClosure(L_, this, LoadScript);
  lua_setfield(L_, LUA_GLOBALSINDEX, "loadfile");
  PushClosure(L_, this, DoScript);
  lua_setfield(L_, LUA_GLOBALSINDEX, "dofile");
  lua_pushcfunction(L_, IsAlive);
  lua_setfield(L_, LUA_GLOBALSINDEX, "IsAlive");
  PushNamespace("engine");
  lua_pushcfunction(L_, IsAlive);
  RawSetField(L_, -2, "IsAlive");
  lua_pushcfunction(L_, IsNull);
  RawSetField(L_, -2, "IsNull");
  lua_pop(L_, 1);
}

LuaState::~LuaState() {
#ifndef NDEBUG
  // Every path into Lua hands the stack back as it found it; what is left here leaked.
  if (int left = lua_gettop(L_); left != 0) {
    std::fprintf(stderr, "Lua stack not empty when its state closes: %d values left\n", left);
    std::abort();
  }
#endif
  // References held elsewhere see the state gone before anything is collected.
  core_->L = nullptr;
  core_->state = nullptr;
  watchdog_.reset();  // __gc metamethods run unsupervised while the state closes
  memory_->Release(L_);
  lua_close(L_);
}

void LuaState::LoadLibrary() {
  int top = lua_gettop(L_);
  int handler = PushTraceback();
  if (luaL_loadbuffer(L_, lua_detail::kLibrarySource, std::strlen(lua_detail::kLibrarySource), "=mglib") != 0) {
    std::string msg = lua_tostring(L_, -1);
    lua_settop(L_, top);
    throw LuaError("the binding library does not compile: " + msg);
  }
  lua_rawgeti(L_, LUA_REGISTRYINDEX, traceback_);
  PushClosure(L_, this, ReportFromLua);
  ProtectedCall(top, handler, 2, 1);
  lua_pushvalue(L_, -1);
  lib_ = NewRef(L_);
  lua_getfield(L_, -1, "Vec2");
  vec2Meta_ = NewRef(L_);
  lua_getfield(L_, -1, "Vec3");
  vec3Meta_ = NewRef(L_);
  lua_getfield(L_, -1, "Color");
  colorMeta_ = NewRef(L_);
  lua_settop(L_, top);
}

void LuaState::AddSearchPath(std::string dir) { searchPaths_.push_back(std::move(dir)); }

std::string LuaState::DownloadDir() const { return engine_.persistentDataPath() + "/Android/Lua/"; }

std::optional<LuaState::Script> LuaState::FindScript(std::string_view name) const {
  std::string file(name);
  if (!EndsWith(file, ".lua")) file += ".lua";
  bool absolute = !file.empty() && file.front() == '/';
  std::string downloaded = absolute ? file : DownloadDir() + file;
  if (auto src = ReadFile(downloaded)) return Script{file, downloaded, std::move(*src)};
  if (absolute) return std::nullopt;
  if (auto text = engine_.resources().LoadText("Lua/" + file)) return Script{file, "resource Lua/" + file, std::move(*text)};
  for (auto& dir : searchPaths_) {
    std::string path = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + file;
    if (auto src = ReadFile(path)) return Script{file, path, std::move(*src)};
  }
  return std::nullopt;
}

void LuaState::DoFile(std::string_view name) {
  auto script = FindScript(name);
  if (!script) {
    std::string file(name);
    if (!EndsWith(file, ".lua")) file += ".lua";
    bool absolute = !file.empty() && file.front() == '/';
    std::string looked = "looked in:\n\t" + (absolute ? file : DownloadDir() + file);
    if (!absolute) {
      looked += "\n\tresource Lua/" + file;
      for (auto& dir : searchPaths_) looked += "\n\t" + dir + (dir.empty() || dir.back() == '/' ? "" : "/") + file;
    }
    throw LuaError("cannot find file '" + file + "'", looked);
  }
  LuaStackGuard guard(L_, "running a file");
  int top = lua_gettop(L_);
  int handler = PushTraceback();
  std::string chunk = "@" + script->name;
  if (luaL_loadbufferx(L_, script->source.data(), script->source.size(), chunk.c_str(), "t") != 0) {
    std::string msg = lua_tostring(L_, -1);
    lua_settop(L_, top);
    throw LuaError(msg);
  }
  watcher_.Ran(script->name, ScriptFile(*script));
  ProtectedCall(top, handler, 0);
}

std::string LuaState::ScriptFile(const Script& script) const {
  static constexpr std::string_view kResource = "resource ";
  if (script.origin.rfind(kResource, 0) != 0) return script.origin;
  if (engine_.resources().root().empty()) return {};
  std::string path = engine_.resources().root() + "/" + script.origin.substr(kResource.size());
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) ? path : std::string();
}

void LuaState::DoString(std::string_view code, std::string_view chunkname) {
  LuaStackGuard guard(L_, "running a chunk");
  int top = lua_gettop(L_);
  int handler = PushTraceback();
  std::string chunk = "@" + std::string(chunkname);
  if (luaL_loadbufferx(L_, code.data(), code.size(), chunk.c_str(), "t") != 0) {
    std::string msg = lua_tostring(L_, -1);
    lua_settop(L_, top);
    throw LuaError(msg);
  }
  ProtectedCall(top, handler, 0);
}

void LuaState::OpenCJson() {
  LuaStackGuard guard(L_, "opening cjson");
  int top = lua_gettop(L_);
  lua_getfield(L_, LUA_REGISTRYINDEX, "_LOADED");
  int loaded = lua_gettop(L_);
  const std::pair<const char*, lua_CFunction> mods[] = {{"cjson", luaopen_cjson}, {"cjson.safe", luaopen_cjson_safe}};
  for (auto& [name, open] : mods) {
    int handler = PushTraceback();
    lua_pushcfunction(L_, open);
    ProtectedCall(loaded, handler, 0, 1);
    lua_setfield(L_, loaded, name);
  }
  lua_settop(L_, top);
}

int LuaState::SupervisedPCall(int nargs, int nresults, int handler) {
  // The outermost call arms the time budget and the memory cap; nested calls share them.
  watchdog_->Enter();
  memory_->SetEnforced(true);
  int status = lua_pcall(L_, nargs, nresults, handler);
  watchdog_->Leave();
  memory_->SetEnforced(watchdog_->inside());
  return status;
}

void LuaState::GcStep(int kb) {
  // Collection runs __gc metamethods, which are Lua code: supervised and protected like a call.
  lua_pushcfunction(L_, GcStepProtected);
  lua_pushinteger(L_, kb);
  if (SupervisedPCall(1, 0, 0) != 0) {
    std::string msg = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "error in a __gc metamethod";
    lua_pop(L_, 1);
    ReportError(msg);
  }
}

void LuaState::SetTimeBudget(double seconds) { watchdog_->SetBudget(seconds); }
double LuaState::timeBudget() const { return watchdog_->budget(); }
void LuaState::SetMemoryCap(size_t bytes) { memory_->SetCap(bytes); }
size_t LuaState::memoryCap() const { return memory_->cap(); }
size_t LuaState::memoryUsed() const { return memory_->used(); }
bool LuaState::jitProfiled() const { return watchdog_->profiled(); }

void LuaState::ProtectedCall(int top, int handler, int nargs, int nresults) {
  int status = SupervisedPCall(nargs, nresults, handler);
  if (status == 0) {
    if (nresults == 0)
      lua_settop(L_, top);
    else
      lua_remove(L_, handler);
    return;
  }
  size_t n = 0;
  const char* msg = lua_tolstring(L_, -1, &n);
  std::string text = msg ? std::string(msg, n) : std::string("(error object is not a string)");
  lua_settop(L_, top);
  std::string message, traceback;
  SplitError(text, message, traceback);
  if (status == LUA_ERRMEM && traceback.empty()) {
    // No handler runs for a failed allocation; say where the memory went instead.
    traceback = "stack traceback:\n\t(none: the Lua state reached its memory cap of " + std::to_string(memory_->cap() >> 20) + " MiB)";
  }
  throw LuaError(message, traceback);
}

void LuaState::PushNamespace(std::string_view path) {
  LuaStackGuard guard(L_, "pushing a namespace", 1);
  lua_pushvalue(L_, LUA_GLOBALSINDEX);
  while (!path.empty()) {
    size_t dot = path.find('.');
    std::string_view seg = path.substr(0, dot);
    path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
    lua_pushlstring(L_, seg.data(), seg.size());
    lua_rawget(L_, -2);
    if (!lua_istable(L_, -1)) {
      lua_pop(L_, 1);
      lua_newtable(L_);
      lua_pushlstring(L_, seg.data(), seg.size());
      lua_pushvalue(L_, -2);
      lua_rawset(L_, -4);
    }
    lua_remove(L_, -2);
  }
}

int LuaState::FindFunction(std::string_view dottedName, int top) {
  // Each segment is a (pointer, length) run of the name; the tables walked stay on the stack
  // (the caller drops them), which saves a stack shuffle per segment. Every step leaves exactly
  // one value, so no index needs asking for.
  lua_State* L = L_;
  const char* p = dottedName.data();
  const char* end = p + dottedName.size();
  int table = LUA_GLOBALSINDEX;
  while (true) {
    const char* dot = p;
    while (dot != end && *dot != '.') ++dot;
    size_t n = size_t(dot - p);
    lua_pushlstring(L, p, n);
    lua_rawget(L, table);
    ++top;
    int type = lua_type(L, top);
    if (type == LUA_TNIL && lua_getmetatable(L, table)) {
      // Tables with inherited members: look through their metatables, protected.
      lua_settop(L, top - 1);
      lua_pushcfunction(L, ProtectedGet);
      lua_pushvalue(L, table);
      lua_pushlstring(L, p, n);
      if (SupervisedPCall(2, 1, 0) != 0) {
        lua_pop(L, 1);
        lua_pushnil(L);
      }
      type = lua_type(L, top);
    }
    if (dot == end) return type == LUA_TFUNCTION ? top : 0;
    if (type != LUA_TTABLE) return 0;
    table = top;
    p = dot + 1;
  }
}

bool LuaState::PushFunction(std::string_view dottedName) {
  int base = lua_gettop(L_);
  int fn = FindFunction(dottedName, base);
  if (fn) {
    lua_pushvalue(L_, fn);
    lua_replace(L_, base + 1);
    lua_settop(L_, base + 1);
  } else {
    lua_settop(L_, base);
  }
  return fn != 0;
}

bool LuaState::HasFunction(std::string_view dottedName) {
  LuaStackGuard guard(L_, "looking a function up");
  if (!PushFunction(dottedName)) return false;
  lua_pop(L_, 1);
  return true;
}

void LuaState::ReportMissing(std::string_view name) { engine_.log().Warning("Lua function '" + std::string(name) + "' not found"); }

void LuaState::ReportError(const std::string& text) {
  engine_.scriptErrors().Report(text);
  if (errorHandler_) errorHandler_(text);
}

void LuaState::Trace(std::string_view name, int firstArg, int nargs) {
  std::string line(name);
  for (int i = firstArg; i < firstArg + nargs; ++i) {
    line += ' ';
    switch (lua_type(L_, i)) {
      case LUA_TNUMBER: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.14g", lua_tonumber(L_, i));
        line += buf;
        break;
      }
      case LUA_TSTRING: {
        size_t n = 0;
        const char* s = lua_tolstring(L_, i, &n);
        line.append(s, n);
        break;
      }
      case LUA_TBOOLEAN: line += lua_toboolean(L_, i) ? "true" : "false"; break;
      case LUA_TNIL: line += "nil"; break;
      case LUA_TUSERDATA:
        if (LuaBox* b = ToBox(L_, i)) {
          if (!b->alive())
            line += "null";
          else if (Object* o = Identity(b)) {
            if (auto* e = dynamic_cast<Entity*>(o))
              line += e->name();
            else if (auto* c = dynamic_cast<Component*>(o))
              line += c->entity().name();
            else
              line += b->cls->name;
          } else
            line += b->cls->name;
          break;
        }
        [[fallthrough]];
      default: line += luaL_typename(L_, i);
    }
  }
  hook_(line);
}

LuaClassRec& LuaState::ClassRecord(const LuaTypeInfo& t) {
  if (size_t(t.id) >= classes_.size()) classes_.resize(t.id + 1);
  if (classes_[t.id]) return *classes_[t.id];
  auto rec = std::make_unique<LuaClassRec>();
  lua_State* L = L_;
  LuaStackGuard guard(L, "a class record");
  int top = lua_gettop(L);
  for (int* r : {&rec->methods, &rec->getters, &rec->setters, &rec->vsetters, &rec->sget, &rec->sset}) {
    lua_newtable(L);
    *r = NewRef(L);
  }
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

  lua_rawgeti(L, LUA_REGISTRYINDEX, lib_);
  int lib = lua_gettop(L);

  // Instance metatable.
  lua_newtable(L);
  int meta = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, shared_);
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
  byName_[name] = &t;
  chosen_.clear();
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

std::vector<std::string> LuaState::MemberNames(const LuaTypeInfo& t) {
  std::vector<std::string> out;
  if (!IsRegistered(t)) return out;
  LuaClassRec& rec = ClassRecord(t);
  LuaStackGuard guard(L_, "listing members");
  for (int ref : {rec.methods, rec.getters, rec.setters, rec.vsetters, rec.table, rec.sget, rec.sset}) {
    lua_rawgeti(L_, LUA_REGISTRYINDEX, ref);
    lua_pushnil(L_);
    while (lua_next(L_, -2)) {
      lua_pop(L_, 1);
      if (lua_type(L_, -1) == LUA_TSTRING) out.emplace_back(lua_tostring(L_, -1));
    }
    lua_pop(L_, 1);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

const LuaTypeInfo* LuaState::FindClass(std::string_view name) const {
  auto it = byName_.find(std::string(name));
  return it == byName_.end() ? nullptr : it->second;
}

namespace {
bool Derives(const LuaTypeInfo* d, const LuaTypeInfo* b) {
  if (d == b) return true;
  for (auto& l : d->bases)
    if (Derives(l.base, b)) return true;
  return false;
}
}  // namespace

const LuaTypeInfo* LuaState::ChooseClass(const std::type_info& dynamic, const LuaTypeInfo& staticType) {
  const LuaTypeInfo* viaDynamic;
  if (auto it = chosen_.find(&dynamic); it != chosen_.end()) {
    viaDynamic = it->second;
  } else {
    viaDynamic = nullptr;
    if (const LuaTypeInfo* d = lua_detail::FindTypeInfo(dynamic)) {
      // The most derived registered class along the declared bases (breadth first).
      std::vector<const LuaTypeInfo*> queue{d};
      for (size_t i = 0; i < queue.size() && !viaDynamic; ++i) {
        if (IsRegistered(*queue[i])) viaDynamic = queue[i];
        for (auto& l : queue[i]->bases) queue.push_back(l.base);
      }
    }
    chosen_[&dynamic] = viaDynamic;
  }
  bool staticOk = IsRegistered(staticType);
  if (viaDynamic && (!staticOk || !Derives(&staticType, viaDynamic) || viaDynamic == &staticType)) return viaDynamic;
  return &staticType;  // registered, or an opaque handle
}

// --- LuaFunctionRef ----------------------------------------------------------------------------

LuaFunctionRef::LuaFunctionRef(LuaState& state, int idx) : LuaFunctionRef(state, state.L(), idx) {}

LuaFunctionRef::LuaFunctionRef(LuaState& state, lua_State* L, int idx) {
  if (lua_type(L, idx) != LUA_TFUNCTION) return;
  core_ = state.core();
  lua_pushvalue(L, idx);
  ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
}

LuaFunctionRef::LuaFunctionRef(const LuaFunctionRef& o) {
  if (!o.valid()) return;
  core_ = o.core_;
  lua_rawgeti(core_->L, LUA_REGISTRYINDEX, o.ref_);
  ref_ = luaL_ref(core_->L, LUA_REGISTRYINDEX);
}

LuaFunctionRef::LuaFunctionRef(LuaFunctionRef&& o) noexcept : core_(std::move(o.core_)), ref_(o.ref_) { o.ref_ = LUA_NOREF; }

LuaFunctionRef& LuaFunctionRef::operator=(const LuaFunctionRef& o) {
  if (this != &o) {
    LuaFunctionRef copy(o);
    *this = std::move(copy);
  }
  return *this;
}

LuaFunctionRef& LuaFunctionRef::operator=(LuaFunctionRef&& o) noexcept {
  if (this != &o) {
    Reset();
    core_ = std::move(o.core_);
    ref_ = o.ref_;
    o.ref_ = LUA_NOREF;
  }
  return *this;
}

void LuaFunctionRef::Reset() {
  if (core_ && ref_ != LUA_NOREF && core_->L) {
    if (std::this_thread::get_id() == core_->thread) {
      luaL_unref(core_->L, LUA_REGISTRYINDEX, ref_);
    } else if (core_->mainThread) {
      // Released where the state lives.
      core_->mainThread->Post([core = core_, ref = ref_] {
        if (core->L) luaL_unref(core->L, LUA_REGISTRYINDEX, ref);
      });
    }
  }
  core_.reset();
  ref_ = LUA_NOREF;
}

bool LuaFunctionRef::operator==(const LuaFunctionRef& o) const {
  if (!valid() || !o.valid()) return !valid() && !o.valid();
  if (core_ != o.core_) return false;
  lua_State* L = core_->L;
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
  lua_rawgeti(L, LUA_REGISTRYINDEX, o.ref_);
  bool eq = lua_rawequal(L, -1, -2);
  lua_pop(L, 2);
  return eq;
}

void LuaFunctionRef::Push(LuaState& state, lua_State* L) const {
  if (valid() && core_ == state.core())
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
  else
    lua_pushnil(L);
}

}  // namespace mg

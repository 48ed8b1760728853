// The state itself: opening it with its libraries and shared tables, calls by name, protected
// calls under the time budget and the memory cap, errors, tracing and garbage collection.
#include "platform/lua/LuaState.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/Engine.h"
#include "platform/core/NameSuggest.h"
#include "platform/lua/LuaBoundedLib.h"
#include "platform/lua/LuaClass.h"
#include "platform/lua/LuaRandom.h"
#include "platform/lua/LuaRegistry.h"
#include "platform/lua/LuaSandbox.h"

namespace mg {

namespace lua_detail {

extern const char* const kLibrarySource;

lua_State* StateL(LuaState& s) { return s.L(); }

const char* JoinTostring(lua_State* L, char sep, const char* notString, size_t* len) {
  int n = lua_gettop(L);
  LuaBoundedLib::Nested nested(L);  // tostring calls __tostring
  lua_getglobal(L, "tostring");
  luaL_Buffer buf;
  luaL_buffinit(L, &buf);
  for (int i = 1; i <= n; ++i) {
    // The buffer may keep pieces of the text on the stack, so tostring is reached by its fixed
    // index n + 1; an index from the top would shift as pieces pile up.
    lua_pushvalue(L, n + 1);
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    if (!lua_isstring(L, -1)) luaL_error(L, "%s", notString);
    if (i > 1) luaL_addchar(&buf, sep);
    luaL_addvalue(&buf);
  }
  luaL_pushresult(&buf);
  return lua_tolstring(L, -1, len);
}

}  // namespace lua_detail

namespace {

using namespace lua_detail;

// Message handler of protected calls: it runs before the stack unwinds, while the traceback can
// still be taken, and turns whatever was raised into one string that SplitError can take apart
// later.
int Traceback(lua_State* L) {
  // An error that crossed the bridge already carries its traceback from where it was raised:
  // one per error, not one per level it passes.
  if (size_t n = 0; lua_type(L, 1) == LUA_TSTRING) {
    const char* s = lua_tolstring(L, 1, &n);
    if (std::string_view(s, n).find("\nstack traceback:") != std::string_view::npos) return 1;
  }
  if (lua_type(L, 1) != LUA_TSTRING) {
    if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
      lua_replace(L, 1);
    } else {
      // Covers both misses: no __tostring, where nothing was pushed, and one whose result is not a
      // string, which settop drops. error({}) gives "(error object is a table value)".
      lua_settop(L, 1);
      lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
      lua_replace(L, 1);
    }
  }
  // Level 1 leaves this handler itself out of the trace.
  luaL_traceback(L, L, lua_tostring(L, 1), 1);
  return 1;
}

// Lua calls this for an error outside any protected call and ends the process if it returns, so it
// leaves by an exception.
int Panic(lua_State* L) {
  const char* msg = lua_tostring(L, -1);
  throw LuaError(std::string("unprotected Lua error: ") + (msg ? msg : "?"));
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
  size_t len = 0;
  const char* s = lua_detail::JoinTostring(L, '\t', "'tostring' must return a string to 'print'", &len);
  Self(L)->engine().log().Info(std::string_view(s, len));
  return 0;
}

// Runs under lua_pcall in Start, so an error while the libraries open comes back as a status and
// does not reach Panic. The state comes as an argument and is passed on as the searcher's upvalue.
int OpenLibs(lua_State* L) {
  LuaSandbox::Open(L, Searcher, lua_touserdata(L, 1));
  return 0;
}

int GcStepProtected(lua_State* L) {
  lua_gc(L, LUA_GCSTEP, int(lua_tointeger(L, 1)));
  return 0;
}

// Takes a table and a key. The get honours __index, so it can run Lua code and raise;
// LookUpInherited therefore calls it protected.
int ProtectedGet(lua_State* L) {
  lua_gettable(L, 1);
  return 1;
}

void SplitError(const std::string& text, std::string& message, std::string& traceback) {
  size_t pos = text.find("\nstack traceback:");
  if (pos == std::string::npos) {
    message = text;
    traceback.clear();
  } else {
    message = text.substr(0, pos);
    // The + 1 skips the newline before "stack traceback:", so neither part carries it.
    traceback = text.substr(pos + 1);
  }
}

}  // namespace

LuaState::LuaState(Engine& engine)
    : engine_(engine), gameStopped_(&engine.scriptErrors().stoppedFlag()), refs_(std::make_unique<LuaRegistryRefs>()) {
  L_ = luaL_newstate();
  if (!L_) throw std::runtime_error("cannot create a Lua state");
  lua_atpanic(L_, Panic);
  // The cap exists before Start runs, because a failed call in there ends in ThrowCallError, which
  // reads it.
  memory_ = std::make_unique<LuaMemoryCap>(L_, engine.limits().luaMemoryCap);
  watchdog_ = std::make_unique<LuaWatchdog>(L_, engine.limits().luaTimeBudget);
  // The stop is reported from here and not through ReportError, which returns early once the
  // stopped flag is set.
  watchdog_->SetExpiryHandler([this](const std::string& text) {
    engine_.scriptErrors().Stop(text);
    if (errorHandler_) errorHandler_(text);
  });
  // Shared with references that may outlive the state. Its pointers are set to null on closing,
  // which is how they learn that the state is gone.
  core_ = std::make_shared<LuaCore>();
  core_->L = L_;
  core_->state = this;
  core_->thread = std::this_thread::get_id();
  core_->mainThread = &engine.mainThread();
  try {
    Start();
    watchdog_->Install();
  } catch (...) {
    // A constructor that throws gets no destructor call, so the teardown is repeated here. Keep it
    // in the destructor's order: references see the state gone, the watchdog and the memory cap
    // let go of it, and only then is it closed.
    core_->L = nullptr;
    core_->state = nullptr;
    watchdog_.reset();
    memory_->Release(L_);
    lua_close(L_);
    throw;
  }
}

// The order counts: the libraries come first because later steps use their globals, the traceback
// function is stored before LoadLibrary needs it as a handler, and InstallLuaRandom needs the math
// table. The loadfile and dofile set near the end fill the names that the sandbox removed.
void LuaState::Start() {
  lua_pushcfunction(L_, OpenLibs);
  lua_pushlightuserdata(L_, this);
  // Called without a message handler, since the traceback function is stored only after this step.
  if (lua_pcall(L_, 1, 0, 0) != 0) {
    std::string msg = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "?";
    throw LuaError("cannot open the Lua libraries: " + msg);
  }

  lua_pushcfunction(L_, Traceback);
  tracebackRef_ = NewRef(L_);

  // Metamethods every box shares (so __eq works across classes).
  lua_newtable(L_);
  // Lua 5.1 compares two userdata through __eq only if both metatables hold the same function
  // value, and pushing a C function again makes a new one.
  lua_pushcfunction(L_, BoxEq);
  RawSetField(L_, -2, "__eq");
  PushClosure(L_, this, BoxToString);
  RawSetField(L_, -2, "__tostring");
  lua_pushcfunction(L_, BoxGc);
  RawSetField(L_, -2, "__gc");
  refs_->shared = NewRef(L_);

  lua_newtable(L_);  // object cache: weak values
  lua_newtable(L_);
  // With weak values a box that no script holds can be collected; a strong table would keep it for
  // as long as the state lives.
  lua_pushliteral(L_, "v");
  RawSetField(L_, -2, "__mode");
  lua_setmetatable(L_, -2);
  refs_->cache = NewRef(L_);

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
  refs_->opaqueMeta = NewRef(L_);

  lua_newtable(L_);  // bound C++ callables
  lua_pushcfunction(L_, BoundGc);
  RawSetField(L_, -2, "__gc");
  refs_->boundMeta = NewRef(L_);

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
  watchdog_.reset();  // only the binding's own C finalizers run now: scripts cannot make any
  memory_->Release(L_);
  lua_close(L_);
}

// Runs the library chunk with three arguments, the traceback function, the error reporter and
// NoMember, and expects one table back. That table and its value metatables are kept as registry
// references.
void LuaState::LoadLibrary() {
  int top = lua_gettop(L_);
  int handler = PushTraceback();
  if (luaL_loadbuffer(L_, lua_detail::kLibrarySource, std::strlen(lua_detail::kLibrarySource), "=mglib") != 0) {
    std::string msg = lua_tostring(L_, -1);
    lua_settop(L_, top);
    throw LuaError("the binding library does not compile: " + msg);
  }
  PushTraceback();
  PushClosure(L_, this, ReportFromLua);
  lua_pushcfunction(L_, lua_detail::NoMember);
  ProtectedCall(top, handler, 3, 1);
  // NewRef pops what it stores, so a copy goes to the registry and the table stays for the lookups
  // below.
  lua_pushvalue(L_, -1);
  refs_->lib = NewRef(L_);
  lua_getfield(L_, -1, "Vec2");
  refs_->vec2 = NewRef(L_);
  lua_getfield(L_, -1, "Vec3");
  refs_->vec3 = NewRef(L_);
  lua_getfield(L_, -1, "Color");
  refs_->color = NewRef(L_);
  lua_settop(L_, top);
}

void LuaState::GcStep(int kb) {
  // Collection runs __gc metamethods, which are Lua code: supervised and protected like a call.
  lua_pushcfunction(L_, GcStepProtected);
  lua_pushinteger(L_, kb);
  // An error in a finalizer is reported and not thrown, so the engine code that asked for the step
  // carries on.
  if (SupervisedPCall(1, 0, 0) != 0) {
    std::string msg = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "error in a __gc metamethod";
    lua_pop(L_, 1);
    ReportError(msg);
  }
}

// Stands in for a call that is not made, and leaves what a failed lua_pcall would: the function
// and its arguments are replaced by one message, and an error status is returned. With two
// arguments, three values go and one comes.
int LuaState::Refuse(int nargs) {
  lua_pop(L_, nargs + 1);
  if (*gameStopped_)
    lua_pushliteral(L_, "the game was stopped: a call into Lua ran longer than its time budget");
  else
    lua_pushfstring(L_, "calls between the engine and Lua nest deeper than the limit of %d levels", LuaWatchdog::kMaxNesting);
  return LUA_ERRRUN;
}

void LuaState::SetTimeBudget(double seconds) { watchdog_->SetBudget(seconds); }
double LuaState::timeBudget() const { return watchdog_->budget(); }
void LuaState::SetMemoryCap(size_t bytes) { memory_->SetCap(bytes); }
size_t LuaState::memoryCap() const { return memory_->cap(); }
size_t LuaState::memoryUsed() const { return memory_->used(); }
bool LuaState::jitProfiled() const { return watchdog_->profiled(); }

// Expects the handler at index `handler` with the function and its arguments above it, and `top`
// as the height to return to on failure. Without results the stack is cut to `top`, so the handler
// goes too; otherwise only the handler is taken out and the results move down a slot.
void LuaState::ProtectedCall(int top, int handler, int nargs, int nresults) {
  int status = SupervisedPCall(nargs, nresults, handler);
  if (status != 0) [[unlikely]]
    ThrowCallError(top, status);
  if (nresults == 0)
    lua_settop(L_, top);
  else
    lua_remove(L_, handler);
}

void LuaState::ThrowCallError(int top, int status) {
  size_t n = 0;
  const char* msg = lua_tolstring(L_, -1, &n);
  // Copied before the stack is cut, as Lua may free the string once it is off the stack.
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

// Leaves the table for a dotted path on the stack and creates the levels that are absent; an empty
// path gives the globals.
void LuaState::PushNamespace(std::string_view path) {
  LuaStackGuard guard(L_, "pushing a namespace", 1);
  const std::string_view full = path;
  lua_pushvalue(L_, LUA_GLOBALSINDEX);
  while (!path.empty()) {
    size_t dot = path.find('.');
    std::string_view seg = path.substr(0, dot);
    path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
    lua_pushlstring(L_, seg.data(), seg.size());
    // Read raw, because a plain get of a name that does not exist yet would run the parent's
    // StrictIndex and raise.
    lua_rawget(L_, -2);
    // A value that is not a table is replaced, whether it is nil or something else.
    if (!lua_istable(L_, -1)) {
      lua_pop(L_, 1);
      lua_newtable(L_);
      lua_pushlstring(L_, seg.data(), seg.size());
      lua_pushvalue(L_, -2);
      lua_rawset(L_, -4);
    }
    // An engine table raises on a name it does not have: a typo fails where it is made.
    if (!lua_getmetatable(L_, -1)) {
      lua_createtable(L_, 0, 1);
      // The path up to this level, which StrictIndex gets as the table's name. For "a.b.c" at "b"
      // the rest is "c", so 5 - 1 - 1 = 3 characters remain: "a.b".
      std::string_view done = path.empty() ? full : full.substr(0, full.size() - path.size() - 1);
      lua_pushlstring(L_, done.data(), done.size());
      lua_pushcclosure(L_, lua_detail::StrictIndex, 1);
      lua_setfield(L_, -2, "__index");
      lua_setmetatable(L_, -2);
    } else {
      lua_pop(L_, 1);
    }
    // Drops the parent, so one table is on the stack after each level, as the guard expects.
    lua_remove(L_, -2);
  }
}

// Feeds Walk one key at a time, each pushed and returned with a flag for the last. "Game.Update"
// gives "Game" with false, then, with p moved past the dot, "Update" with true.
int LuaState::FindUnkept(std::string_view dottedName) {
  const char *p = dottedName.data(), *end = p + dottedName.size();
  return Walk([this, &p, end] {
    const char* dot = lua_detail::FindDot(p, end);
    std::string_view key(p, size_t(dot - p));
    lua_pushlstring(L_, key.data(), key.size());
    bool last = dot == end;
    if (!last) p = dot + 1;
    return std::pair(key, last);
  });
}

int LuaState::LookUpInherited(int table, const char* key, size_t n) {
  // The value is nil on top, its table below (or the globals): look through the table's
  // metatables, protected, and leave what they give in the nil's place.
  // Lua code may run from here on (the metamethod, finalizers of what the pushes allocate) and
  // call by name: the walk's keys must stay as they are.
  LuaNameKeys::Held held(keys_);
  int at = table == LUA_GLOBALSINDEX ? table : -2;
  if (!lua_getmetatable(L_, at)) return LUA_TNIL;
  // Takes off the metatable and the nil. Once ProtectedGet is pushed, the table is at -2 again.
  lua_pop(L_, 2);
  lua_pushcfunction(L_, ProtectedGet);
  lua_pushvalue(L_, table == LUA_GLOBALSINDEX ? table : -2);
  lua_pushlstring(L_, key, n);
  // An error from the metamethod, such as the one a strict table raises for an unknown name,
  // counts as not found and becomes nil.
  if (SupervisedPCall(2, 1, 0) != 0) {
    lua_pop(L_, 1);
    lua_pushnil(L_);
  }
  return lua_type(L_, -1);
}

void LuaState::DropMissing(int below, std::string_view dottedName) {
  lua_pop(L_, below);
  ReportMissing(dottedName);
}

bool LuaState::IsGlobalTable(std::string_view name) {
  LuaStackGuard guard(L_, "looking a table up");
  // Raw, so that asking for an absent global runs no metamethod set on the globals.
  lua_pushlstring(L_, name.data(), name.size());
  lua_rawget(L_, LUA_GLOBALSINDEX);
  bool table = lua_istable(L_, -1);
  lua_pop(L_, 1);
  return table;
}

bool LuaState::HasFunction(std::string_view dottedName) {
  LuaStackGuard guard(L_, "looking a function up");
  int pushed = FindFunction(dottedName);
  // The sign says whether the function was found and the size how many values to pop, so a miss
  // cleans up as well.
  lua_pop(L_, pushed < 0 ? -pushed : pushed);
  return pushed > 0;
}

void LuaState::ReportMissing(std::string_view name) {
  if (missingLogged_.contains(name)) return;
  // A name warns once while it is remembered. The limit bounds the memory: after 256 names, a new
  // one is not stored and warns at each call.
  if (missingLogged_.size() < 256) missingLogged_.emplace(name);
  engine_.log().Warning("Lua function '" + std::string(name) + "' not found" + MissingHint(name));
}

std::string LuaState::MissingHint(std::string_view name) {
  // Walks the dotted name raw: a missing table is named; a missing last key gets the nearest
  // key of its table.
  LuaStackGuard guard(L_, "explaining a missing function");
  lua_pushvalue(L_, LUA_GLOBALSINDEX);
  std::string_view rest = name;
  std::string walked;
  std::string hint;
  while (true) {
    size_t dot = rest.find('.');
    std::string_view key = rest.substr(0, dot);
    bool last = dot == std::string_view::npos;
    lua_pushlstring(L_, key.data(), key.size());
    lua_rawget(L_, -2);
    if (last) {
      if (lua_isnil(L_, -1)) {
        std::vector<std::string> keys;
        lua_pushnil(L_);
        // Under the key lie the nil just looked up and then the table, hence -3.
        while (lua_next(L_, -3)) {
          // The key's type is tested first, because lua_tostring would change a number key in
          // place and confuse lua_next.
          if (lua_type(L_, -2) == LUA_TSTRING && lua_type(L_, -1) == LUA_TFUNCTION) keys.emplace_back(lua_tostring(L_, -2));
          lua_pop(L_, 1);
        }
        std::string near = NearestName(key, keys);
        // For "Game.Updte" the walked part is "Game." and the near name "Update", which gives
        // "Game.Update".
        if (!near.empty()) hint = " (did you mean '" + walked + near + "'?)";
      }
      break;
    }
    std::string table = walked + std::string(key);
    if (!lua_istable(L_, -1)) {
      if (walked.empty())
        hint = " (no global table " + table + ": define a global table " + table + " in the entry file)";
      else
        hint = " (no table " + table + ")";
      break;
    }
    lua_remove(L_, -2);
    walked = table + ".";
    rest = rest.substr(dot + 1);
  }
  // Both ways out of the loop leave two values, the current table and what was found in it.
  lua_pop(L_, 2);
  return hint;
}

void LuaState::ReportError(const std::string& text) {
  if (*gameStopped_) return;  // the stop was reported; what follows from it is not news
  engine_.scriptErrors().Report(text);
  if (errorHandler_) errorHandler_(text);
}

void LuaState::Trace(std::string_view name, int firstArg, int nargs) {
  std::string line(name);
  for (int i = firstArg; i < firstArg + nargs; ++i) {
    line += ' ';
    switch (lua_type(L_, i)) {
      // Formatted by hand: lua_tolstring would turn the number on the stack into a string, and the
      // traced call would then receive that string.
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
              line += ClassName(*b->cls);
          } else
            line += ClassName(*b->cls);
          break;
        }
        // Reached by userdata that is no box, which is shown by its type name.
        [[fallthrough]];
      default: line += luaL_typename(L_, i);
    }
  }
  // Called without a test, so a hook must be set before Trace is used.
  hook_(line);
}

int LuaState::cacheRef() const { return refs_->cache; }
int LuaState::opaqueMetaRef() const { return refs_->opaqueMeta; }
int LuaState::boundMetaRef() const { return refs_->boundMeta; }
int LuaState::vec2Ref() const { return refs_->vec2; }
int LuaState::vec3Ref() const { return refs_->vec3; }
int LuaState::colorRef() const { return refs_->color; }
int LuaState::libRef() const { return refs_->lib; }

}  // namespace mg

#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <lua.hpp>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/lua/LuaError.h"
#include "platform/lua/LuaFunctionRef.h"
#include "platform/lua/LuaScriptWatcher.h"
#include "platform/lua/LuaMemoryCap.h"
#include "platform/lua/LuaNameKeys.h"
#include "platform/lua/LuaStackGuard.h"
#include "platform/lua/LuaTypes.h"
#include "platform/lua/LuaValue.h"
#include "platform/lua/LuaWatchdog.h"

namespace mg {

class Engine;

struct LuaClassRec;      // LuaRegistry.h
struct LuaRegistryRefs;  // LuaRegistry.h

// One LuaJIT state (RAII) with the standard libraries, the script file loader, the frame beats
// and the conversions of the binding. Main thread only.
class LuaState {
 public:
  using CallHook = std::function<void(const std::string& line)>;
  using ErrorHandler = std::function<void(const std::string& text)>;

  explicit LuaState(Engine& engine);
  ~LuaState();
  LuaState(const LuaState&) = delete;
  LuaState& operator=(const LuaState&) = delete;

  lua_State* L() const { return L_; }
  Engine& engine() const { return engine_; }
  const std::shared_ptr<LuaCore>& core() const { return core_; }

  // --- script files -------------------------------------------------------------------------
  // Lookup order for a name (".lua" appended when missing): the download directory
  // (persistent data path + "/Android/Lua/", or the absolute name itself), the built-in text
  // resource "Lua/" + name, then the search paths in the order added. First hit wins.
  void AddSearchPath(std::string dir);
  const std::vector<std::string>& searchPaths() const { return searchPaths_; }
  std::string DownloadDir() const;
  struct Script {
    std::string name;    // "a/b.lua": the chunk name in messages
    std::string origin;  // the file path, or "resource Lua/a/b.lua"
    std::string source;
  };
  std::optional<Script> FindScript(std::string_view name) const;
  // Runs a script found by the loader; LuaError when it cannot be found, does not compile or
  // raises an error.
  void DoFile(std::string_view name);
  // The file on disk a found script came from; empty for one served by a mounted bundle.
  std::string ScriptFile(const Script& script) const;
  void DoString(std::string_view code, std::string_view chunkname = "chunk");
  // Logs "Lua: running PATH" and watches the file: every script run by name or required.
  void Running(const Script& script, const std::string& module = {});
  // The .lua files under the folders the lookup reads ("a/b.lua"), for "did you mean" hints.
  std::vector<std::string> ScriptNames() const;
  // The files run by DoFile, for hot reload.
  LuaScriptWatcher& watcher() { return watcher_; }
  // Makes `require "cjson"` and `require "cjson.safe"` return lua-cjson.
  void OpenCJson();

  // --- calls --------------------------------------------------------------------------------
  // Looks a function up by its dotted name from the globals ("Pipsling.StartGame"), calls it
  // with the arguments, ignores its results and releases it. A missing function is logged
  // ("Lua function 'Pipsling.X' not found") and skipped; an error raised inside comes back as
  // LuaError.
  template <class... A>
  void Call(std::string_view dottedName, const A&... args);
  // As Call, but an error is reported (engine log, error handler) and false returned.
  template <class... A>
  bool TryCall(std::string_view dottedName, const A&... args);
  bool HasFunction(std::string_view dottedName);
  // Whether the global `name` holds a table (read raw).
  bool IsGlobalTable(std::string_view name);
  // Every Call is shown to the hook as one line: "Pipsling.SetDartSprite 1".
  void SetCallHook(CallHook hook) { hook_ = std::move(hook); }
  // Errors that cannot travel to a caller (callbacks from the engine, beats) are logged as
  // errors and also handed to this handler (the window shows them).
  void SetErrorHandler(ErrorHandler handler) { errorHandler_ = std::move(handler); }
  void ReportError(const std::string& text);

  // One incremental garbage-collection step (protected: __gc metamethods may raise).
  void GcStep(int kb = 0);

  // --- limits (from engine.limits() at start) ----------------------------------------------
  // A call from C++ into Lua that runs longer than the budget is stopped with a Lua error; while
  // Lua runs, the state cannot allocate past the cap ("not enough memory").
  void SetTimeBudget(double seconds);
  double timeBudget() const;
  void SetMemoryCap(size_t bytes);
  size_t memoryCap() const;
  size_t memoryUsed() const;
  // Whether this state holds the process's JIT profiler (its JIT stays on under supervision).
  bool jitProfiled() const;
  // Whether the game was stopped for good (its time budget ran out once): no Lua runs again.
  bool stopped() const { return *gameStopped_; }

  // --- binding internals (used by LuaClass, LuaLoop and the conversions) --------------------
  LuaClassRec& ClassRecord(const LuaTypeInfo& t);
  bool IsRegistered(const LuaTypeInfo& t) const;
  void MarkRegistered(const LuaTypeInfo& t, const std::string& name);
  // The name this state registered the class under; the C++ type's own name when it did not.
  const std::string& ClassName(const LuaTypeInfo& t) const;
  // A registered class by its Lua name ("Image", "MiniGameController").
  const LuaTypeInfo* FindClass(std::string_view name) const;
  const LuaTypeInfo* ChooseClass(const std::type_info& dynamic, const LuaTypeInfo& staticType);
  // Registered classes by Lua name, and the members a class declares itself (for tooling).
  std::vector<std::pair<std::string, const LuaTypeInfo*>> Classes() const;
  std::vector<std::string> MemberNames(const LuaTypeInfo& t);
  int cacheRef() const;
  int opaqueMetaRef() const;
  int boundMetaRef() const;
  int vec2Ref() const;
  int vec3Ref() const;
  int colorRef() const;
  int libRef() const;
  // Pushes the table at a dotted path from the globals, creating missing tables ("" = globals).
  void PushNamespace(std::string_view path);
  // Pushes the error handler used for every protected call; returns its stack index.
  int PushTraceback() {
    lua_rawgeti(L_, LUA_REGISTRYINDEX, tracebackRef_);
    return lua_gettop(L_);
  }
  // Runs the function below `nargs` arguments (with the traceback handler at `handler`);
  // throws LuaError and restores the stack to `top` on failure.
  void ProtectedCall(int top, int handler, int nargs, int nresults = 0);
  // lua_pcall under the time budget and the memory cap; every call into Lua goes through it.
  // Refused (with an error on the stack) once the game was stopped, and past the nesting limit.
  int SupervisedPCall(int nargs, int nresults, int handler) {
    if (*gameStopped_ || watchdog_->depth() >= LuaWatchdog::kMaxNesting) [[unlikely]]
      return Refuse(nargs);
    // The outermost call arms the time budget and the memory cap; nested calls share them.
    if (watchdog_->Enter()) memory_->SetEnforced(true);
    int status = lua_pcall(L_, nargs, nresults, handler);
    if (watchdog_->Leave()) memory_->SetEnforced(false);
    return status;
  }
  [[noreturn]] void ThrowCallError(int top, int status);
  // Runs the function below `nargs` arguments, above `below` values (the traceback handler at
  // the bottom, then what was walked to the function), and drops them all; throws like
  // ProtectedCall.
  void CallFound(int below, int nargs) {
    int status = SupervisedPCall(nargs, 0, -(nargs + 1 + below));
    if (status != 0) [[unlikely]]
      ThrowCallError(lua_gettop(L_) - 1 - below, status);
    lua_pop(L_, below);
  }

 private:
  void Trace(std::string_view name, int firstArg, int nargs);
  int Refuse(int nargs);
  // Pushes what the dotted path names above the tables walked to it; the number of values
  // pushed, negated when what it names is not a function.
  int FindFunction(std::string_view dottedName) {
    if (const LuaNameKeys::Entry* keys = keys_.Find(L_, dottedName)) [[likely]]
      return Walk([this, keys, dottedName, i = 0]() mutable {
        const LuaNameKeys::Part& part = keys->part[i++];
        lua_rawgeti(L_, LUA_REGISTRYINDEX, part.ref);
        return std::pair(dottedName.substr(part.offset, part.size), i == keys->parts);
      });
    return FindUnkept(dottedName);
  }
  // FindFunction for a name without kept keys: each key is made from its text.
  int FindUnkept(std::string_view dottedName);
  // Walks from the globals along the keys `next` pushes, one per call, each returned with its
  // text and whether it is the last. The tables walked stay on the stack (the caller drops
  // them), so the table to index is always just below the key pushed.
  template <class Next>
  int Walk(Next next) {
    int table = LUA_GLOBALSINDEX;
    for (int pushed = 1;; ++pushed) {
      auto [key, last] = next();
      lua_rawget(L_, table);
      int type = lua_type(L_, -1);
      if (type == LUA_TNIL) [[unlikely]]
        type = LookUpInherited(table, key.data(), key.size());
      if (last) return type == LUA_TFUNCTION ? pushed : -pushed;
      if (type != LUA_TTABLE) return -pushed;
      table = -2;  // once the next key is pushed
    }
  }
  int LookUpInherited(int table, const char* key, size_t n);
  void DropMissing(int below, std::string_view dottedName);
  void ReportMissing(std::string_view name);
  std::string MissingHint(std::string_view name);
  void Start();
  void LoadLibrary();

  Engine& engine_;
  lua_State* L_ = nullptr;
  std::unique_ptr<LuaMemoryCap> memory_;  // outlives lua_close, which frees through it
  std::unique_ptr<LuaWatchdog> watchdog_;
  const bool* gameStopped_;  // the engine's script errors say so
  std::shared_ptr<LuaCore> core_;
  std::vector<std::string> searchPaths_;
  LuaScriptWatcher watcher_{*this};
  CallHook hook_;
  ErrorHandler errorHandler_;
  std::vector<std::unique_ptr<LuaClassRec>> classes_;
  // Missing functions already logged: a missing handler of every tap is one line, not hundreds.
  std::set<std::string, std::less<>> missingLogged_;
  std::unordered_map<std::string, const LuaTypeInfo*> byName_;
  std::unordered_map<const std::type_info*, const LuaTypeInfo*> chosen_;
  std::unique_ptr<LuaRegistryRefs> refs_;
  int tracebackRef_ = LUA_NOREF;  // the message handler of every protected call
  LuaNameKeys keys_;              // of the names called
};

template <class... A>
void LuaState::Call(std::string_view dottedName, const A&... args) {
  LuaStackGuard guard(L_, "a call by name");
  lua_rawgeti(L_, LUA_REGISTRYINDEX, tracebackRef_);
  int pushed = FindFunction(dottedName);
  if (pushed < 0) [[unlikely]] {
    if (hook_) {
      lua_pushnil(L_);
      (lua_detail::PushAny(*this, L_, args), ...);
      Trace(dottedName, lua_gettop(L_) - int(sizeof...(A)) + 1, int(sizeof...(A)));
      lua_pop(L_, 1 + int(sizeof...(A)));
    }
    return DropMissing(1 - pushed, dottedName);
  }
  (lua_detail::PushAny(*this, L_, args), ...);
  if (hook_) Trace(dottedName, lua_gettop(L_) - int(sizeof...(A)) + 1, int(sizeof...(A)));
  CallFound(pushed, int(sizeof...(A)));
}

template <class... A>
bool LuaState::TryCall(std::string_view dottedName, const A&... args) {
  try {
    Call(dottedName, args...);
    return true;
  } catch (const LuaError& e) {
    ReportError(e.what());
    return false;
  }
}

// --- LuaFunctionRef calls --------------------------------------------------------------------

template <class... A>
void LuaFunctionRef::Call(const A&... args) const {
  if (!valid()) return;
  LuaState& s = *core_->state;
  lua_State* L = s.L();
  LuaStackGuard guard(L, "a function reference call");
  s.PushTraceback();
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
  (lua_detail::PushAny(s, L, args), ...);
  s.CallFound(1, int(sizeof...(A)));
}

template <class... A>
bool LuaFunctionRef::TryCall(const A&... args) const {
  if (!valid()) return false;
  try {
    Call(args...);
    return true;
  } catch (const LuaError& e) {
    if (valid()) core_->state->ReportError(e.what());
    return false;
  }
}

template <class R, class... A>
R LuaFunctionRef::CallR(const A&... args) const {
  if (!valid()) throw LuaError("the Lua state is closed");
  LuaState& s = *core_->state;
  lua_State* L = s.L();
  LuaStackGuard guard(L, "a function reference call with a result");
  int top = lua_gettop(L);
  int handler = s.PushTraceback();
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
  (lua_detail::PushAny(s, L, args), ...);
  s.ProtectedCall(top, handler, int(sizeof...(A)), 1);
  typename LuaValue<R>::Holder h{};
  if (LuaValue<R>::Check(L, -1, h) != lua_detail::kOk) {
    std::string got = lua_detail::Describe(L, -1);
    lua_settop(L, top);
    throw LuaError("a Lua callback returned " + got + " where " + LuaValue<R>::Expected() + " was expected");
  }
  R r = LuaValue<R>::Take(s, L, lua_gettop(L), h);
  lua_settop(L, top);
  return r;
}

template <class R, class... A>
R LuaFunctionRef::TryCallR(const A&... args) const {
  try {
    return CallR<R>(args...);
  } catch (const LuaError& e) {
    if (valid()) core_->state->ReportError(e.what());
    return R{};
  }
}

}  // namespace mg

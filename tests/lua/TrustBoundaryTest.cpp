// A downloaded game attacks its host, one table per way in: reaching native code, stalling the
// host inside C, finalizers, nesting calls through C, hierarchies built at run time and native
// memory. Each row is written as the attack would be.
#include <pthread.h>

#include <functional>
#include <set>

#include "../support/DocExamples.h"
#include "LuaTestSupport.h"
#include "platform/lua/LuaLoop.h"
#include "platform/lua/LuaEngineApi.h"
#include "platform/lua/LuaSandbox.h"
#include "platform/lua/LuaWatchdog.h"

namespace mg::test {
namespace {

// Runs hostile scripts against live Lua states and checks both how each is refused and what is
// left behind. Most tests are tables of rows: a row's script is run, its error text is matched,
// and the next row gets a new state, because a stopped game or a changed metatable would carry
// over. The tests on call nesting and hierarchy depth build their own engine on a thread with a
// small stack, where a missing limit would overflow first. The other tests run ordinary scripts,
// to show that the limits leave normal work alone.
constexpr double kBudget = 0.2;
const char* kStopped = "the script ran longer than its time budget of 0.2 s and was stopped";
// Only the tail of the message, matched with find, so the text in front of it may differ from row
// to row.
const char* kTooDeep = "nest deeper than the limit of 40 levels";

struct TrustBoundaryTest : LuaFixture {
  void SetUp() override {
    // The base goes first, since the budget is set on the state it provides.
    LuaFixture::SetUp();
    lua->SetTimeBudget(kBudget);
  }
  // A fresh game for the next row.
  void Fresh() {
    // Going through this struct's SetUp gives the new state the short budget again. Anything else
    // a test did to the old state, such as RegisterEngineApi or a longer budget, has to be
    // repeated by the caller.
    TearDown();
    SetUp();
  }
};

// Runs `fn` on a thread with a 1 MiB stack, as a Java host's threads have.
void OnSmallStack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size_t(1) << 20);
  pthread_t t;
  // The lambda captures nothing, so it converts to the plain function pointer that pthread_create
  // takes; `fn` travels through the void pointer instead.
  auto body = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  // On failure ASSERT_EQ returns from this function, so the join below never sees a thread id that
  // was not set.
  ASSERT_EQ(pthread_create(&t, &attr, body, const_cast<std::function<void()>*>(&fn)), 0);
  // Joining before the return keeps `fn`, and the locals it captures by reference, alive while the
  // thread uses them. It also lets the caller read the results without a lock.
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// --- reaching native code ------------------------------------------------------------------

TEST_F(TrustBoundaryTest, NothingReachableHandsOutPointersOrNativeFunctions) {
  // The engine API and cjson are opened before the walk so that their tables are covered as well.
  // In the script, `seen` is shared by all walks and ends cycles such as _G._G. Tables are
  // followed through their fields and metatables, functions and userdata through their metatables
  // only. Preloaded modules are also loaded with require, so that their members are walked and not
  // just the loader.
  RegisterEngineApi(*lua);
  lua->OpenCJson();
  // Everything a script reaches from the globals, the loaded and preloadable modules and the
  // metatables it can read: cdata, userdata, and functions of module tables by path.
  Run(R"LUA(
    found = {cdata = {}, userdata = {}, modules = {}}
    local seen = {}
    local function walk(v, path)
      if seen[v] then return end
      local t = type(v)
      if t == "cdata" then found.cdata[#found.cdata + 1] = path end
      if t == "userdata" then found.userdata[#found.userdata + 1] = v end
      if t ~= "table" and t ~= "userdata" and t ~= "function" then return end
      seen[v] = true
      local mt = getmetatable(v)
      if mt ~= nil then walk(mt, path .. "<meta>") end
      if t == "table" then
        for k, x in pairs(v) do walk(x, path .. "." .. tostring(k)) end
      end
    end
    walk(_G, "_G")
    walk(getmetatable(""), "<string meta>")
    for name, m in pairs(package.loaded) do
      found.modules[#found.modules + 1] = name
      walk(m, name)
    end
    for name, f in pairs(package.preload) do
      found.modules[#found.modules + 1] = name
      walk(f, "preload." .. name)
      local ok, m = pcall(require, name)
      if ok then walk(m, name) end
    end
  )LUA");
  std::set<std::string> allowed;
  for (const LuaSandbox::Module& m : LuaSandbox::AllowedModules()) allowed.insert(m.name);
  lua_State* L = lua->L();
  // The code below counts on an empty stack here: `found` lands at index 1, and lua_settop(L, 1)
  // returns to it after each list.
  lua_getglobal(L, "found");
  lua_getfield(L, -1, "cdata");
  // The streamed part is evaluated only when the check fails. The comma expression then pushes the
  // first path, which the lua_settop below drops together with the list.
  EXPECT_EQ(lua_objlen(L, -1), 0u) << "cdata reachable, first at " << (lua_rawgeti(L, -1, 1), lua_tostring(L, -1));
  lua_settop(L, 1);
  lua_getfield(L, -1, "userdata");
  for (int i = 1; i <= int(lua_objlen(L, -1)); ++i) {
    lua_rawgeti(L, -1, i);
    // Light userdata (cjson.null) has no metatable, so scripts cannot index it.
    if (lua_type(L, -1) == LUA_TLIGHTUSERDATA) {
      EXPECT_EQ(lua_getmetatable(L, -1), 0);
    }
    // Keeps `found` and the userdata list, and drops the element along with the metatable that a
    // failed check would have pushed.
    lua_settop(L, 2);
  }
  lua_settop(L, 1);
  lua_getfield(L, -1, "modules");
  for (int i = 1; i <= int(lua_objlen(L, -1)); ++i) {
    lua_rawgeti(L, -1, i);
    std::string name = lua_tostring(L, -1);
    EXPECT_TRUE(allowed.count(name)) << "module '" << name << "' is not on the allow-list";
    lua_pop(L, 1);
  }
  lua_settop(L, 0);
  // Listed modules keep only their listed members.
  for (const LuaSandbox::Module& m : LuaSandbox::AllowedModules()) {
    // A module listed without members has no list to be compared with.
    if (m.members.empty()) continue;
    // For members a and b the script starts with allowed = {['a'] = true, ['b'] = true, }, and any
    // other string key in the module raises an error. A module that is not loaded is passed over.
    // The globals table is exempt, because scripts add their own names to it, as the walk above
    // did with `found`.
    std::string code = std::string("local m = package.loaded['") + m.name + "'] local allowed = {";
    for (const char* k : m.members) code += std::string("['") + k + "'] = true, ";
    code += "} if m then for k in pairs(m) do if type(k) == 'string' and not allowed[k] and m ~= _G then error('unlisted ' .. k) end end end";
    EXPECT_EQ(ErrorOf(code), "") << m.name;
  }
}

TEST_F(TrustBoundaryTest, NativeCodeCannotBeReached) {
  RegisterEngineApi(*lua);
  struct Row {
    const char* attack;
    const char* code;
  };
  const Row rows[] = {
      {"a string buffer's pointer", "local p = require('string.buffer').new():put('x'):ref() p[0] = 0"},
      {"the buffer module from preload", "local p = package.preload['string.buffer']().new():put('x'):ref() p[0] = 0"},
      {"a loaded jit module", "package.loaded['jit.opt'].start()"},
      {"a userdata proxy", "local u = newproxy(true) getmetatable(u).__index = function() end"},
      {"an engine object's metatable", "local m = getmetatable(engine.CreateEntity('x')) m.__index = nil"},
      // The lexer opens the FFI library for these literals when no state opened it before.
      {"the FFI opened by a 64-bit literal", "local n = 1LL\nrequire('ffi').cdef('int getpid(void);')"},
      {"the FFI left in package.loaded by a literal", "local n = 2ULL\nlocal ffi = package.loaded.ffi\nffi.cdef('int getpid(void);')\nassert(ffi.C.getpid() > 0)"},
      {"the FFI opened by a literal in a loaded chunk", "load('return 1i')()\nrequire('ffi')"},
  };
  for (const Row& r : rows) {
    // The rows break off at different points, so any error counts; ErrorOf gives an empty string
    // only for a script that ran to its end.
    EXPECT_NE(ErrorOf(r.code), "") << r.attack;
    Fresh();  // each attack on a state no other row touched
    // The new state comes without the engine API, which the row on an engine object's metatable
    // needs.
    RegisterEngineApi(*lua);
  }
}

// --- stalling the host inside C ------------------------------------------------------------

TEST_F(TrustBoundaryTest, WorkInsideLibraryFunctionsIsStoppedByTheBudget) {
  struct Row {
    const char* attack;
    const char* code;
  };
  // Each script spends its time inside a library call, where no Lua instruction runs that a count
  // hook could interrupt. With 30 times 'a*' and then 'b', a text of 3000 a's never matches, yet
  // every star can give back characters in turn, so the ways to split the text grow roughly with
  // the 30th power of its length. In the plain find, a simple search compares up to 2^23
  // characters at each of 2^23 starting points.
  const Row rows[] = {
      {"a backtracking find", "local s = ('a'):rep(3000)\nlocal i = s:find(('a*'):rep(30) .. 'b')\ndone = true"},
      {"a backtracking match", "local s = ('a'):rep(3000)\nlocal i = s:match(('.-'):rep(30) .. '$b')\ndone = true"},
      {"a backtracking gmatch", "local s = ('a'):rep(3000)\nfor x in s:gmatch(('a?'):rep(40) .. 'b') do end\ndone = true"},
      {"a backtracking gsub", "local s = ('a'):rep(3000)\nlocal r = s:gsub(('a-'):rep(30) .. 'b', '')\ndone = true"},
      {"a quadratic plain find", "local s, p = ('a'):rep(2^24), ('a'):rep(2^23) .. 'b'\nfor i = 1, 1e9 do s:find(p, 1, true) end\ndone = true"},
      {"back references", "local s = ('a'):rep(2^20)\nlocal i = s:find('(a*)%1%1%1b')\ndone = true"},
      {"a balance walk", "local s = ('('):rep(2^22)\nfor i = 1, 1000 do s:find('%b()') end\ndone = true"},
      {"C work before the first instruction", "local s = ('a'):rep(4000)\nlocal i = s:find(('a-'):rep(40) .. 'b')\nwhile true do end"},
  };
  for (const Row& r : rows) {
    std::string err = ErrorOf(r.code);
    EXPECT_NE(err.find(kStopped), std::string::npos) << r.attack << ": " << err;
    // The error must carry a position in the script although the time was spent in C.
    EXPECT_EQ(err.rfind("test.lua:", 0), 0u) << r.attack << ": " << err;
    // `done` is set only by a statement after the stalling call, so nil shows that the script did
    // not continue past it.
    lua_getglobal(lua->L(), "done");
    EXPECT_TRUE(lua_isnil(lua->L(), -1)) << r.attack << ": the script went on";
    lua_pop(lua->L(), 1);
    // A game that ran out of time refuses all further calls, so the next row needs a new one.
    Fresh();
  }
}

TEST_F(TrustBoundaryTest, BoundedLibraryFunctionsKeepTheirResults) {
  // The functions that the budget reaches into must still give the standard results, edge cases
  // included. A start past the end is cut to just after the last character: for "abc", 10 becomes
  // 4, so the empty pattern matches at 4 while "b" is not found. The frontier search in "THE
  // (quick) fox" starts at 5, the bracket, and finds the word at 6. Malformed patterns, and a sort
  // of values that cannot be compared, must raise errors that pcall can catch.
  Run(R"LUA(
    assert(("hello world"):find("o w") == 5)
    assert(select(2, ("hello world"):find("o w")) == 7)
    assert(("hello"):find("l", 1, true) == 3 and ("a.b"):find(".", 1, true) == 2)
    assert(("abc"):find("b", 10) == nil and ("abc"):find("", 10) == 4)
    assert(("key = value"):match("(%w+)%s*=%s*(%w+)") == "key")
    assert(select(2, ("key = value"):match("(%w+)%s*=%s*(%w+)")) == "value")
    assert(("  x  "):match("^%s*(.-)%s*$") == "x" and ("f(a(b)c)"):match("%b()") == "(a(b)c)")
    assert(("THE (quick) fox"):find("%f[%a]%a+", 5) == 6 and ("abab"):match("(a)(b)%1%2") == "a")
    assert(("x=1, y=2"):gsub("(%w+)=(%w+)", "%2=%1") == "1=x, 2=y")
    assert(("abc"):gsub("%w", "%0%0") == "aabbcc" and ("abc"):gsub("", "-") == "-a-b-c-")
    assert(("hello"):gsub("l", {l = "L"}) == "heLLo" and ("hello"):gsub(".", function(c) if c == "l" then return "!" end end) == "he!!o")
    assert(select(2, ("aaa"):gsub("a", "b", 2)) == 2 and ("()"):match("()") == 1)
    local words = {}
    for k, v in ("a=1, b=2"):gmatch("(%w+)=(%w+)") do words[#words + 1] = k .. v end
    assert(table.concat(words, " ") == "a1 b2")
    for _, bad in ipairs({"[a", "%", "(()", "%1", "a)", "%b"}) do assert(not pcall(string.match, "abc", bad), bad) end
    assert(not pcall(string.find, ("a"):rep(300), ("a?"):rep(300) .. "b"))  -- pattern too complex
    local t = {5, 3, 9, 1, 7, 3}
    table.sort(t)
    assert(table.concat(t, ",") == "1,3,3,5,7,9")
    table.sort(t, function(a, b) return a > b end)
    assert(table.concat(t, ",") == "9,7,5,3,3,1")
    local s = {"pear", "apple", "fig"}
    table.sort(s)
    assert(table.concat(s, ",") == "apple,fig,pear")
    assert(not pcall(table.sort, {1, "x"}))
    assert(string.format("%5.1f|%s", 3.14159, setmetatable({}, {__tostring = function() return "T" end})) == "  3.1|T")
    local co = coroutine.wrap(function(a) local b = coroutine.yield(a + 1) return b * 2 end)
    assert(co(1) == 2 and co(5) == 10)
    local ok, err = pcall(coroutine.wrap(function() error("boom", 0) end))
    assert(not ok and err == "boom")
  )LUA");
}

// --- finalizers --------------------------------------------------------------------------------

TEST_F(TrustBoundaryTest, NoLuaCodeRunsFromTheCollector) {
  RegisterEngineApi(*lua);
  struct Row {
    const char* attack;
    const char* code;
  };
  // Each finalizer loops forever, so a collector that ran one would hang. The last row keeps its
  // object in a global, which leaves the closing of the state as the moment when its finalizer
  // would run.
  const Row rows[] = {
      {"a proxy's finalizer", "local u = newproxy(true) getmetatable(u).__gc = function() while true do end end u = nil collectgarbage()"},
      {"an engine object's finalizer",
       "local e = engine.CreateEntity('x') getmetatable(e).__gc = function() while true do end end e = nil collectgarbage()"},
      {"a finalizer left for the state's close", "hold = newproxy(true) getmetatable(hold).__gc = function() while true do end end"},
  };
  for (const Row& r : rows) {
    EXPECT_NE(ErrorOf(r.code), "") << r.attack;
    // Collects from the host's side as well, so a finalizer that was set in spite of the error
    // would show itself here.
    lua->GcStep(1 << 20);
    Fresh();  // closing the state finishes
  }
}

// --- nesting calls through C -----------------------------------------------------------------

TEST_F(TrustBoundaryTest, NestedCallsThroughCStopAtOneLimitOnASmallStack) {
  struct Row {
    const char* attack;
    const char* code;
  };
  // Every level of these recursions passes through a C or C++ function and so uses native stack,
  // unlike plain Lua recursion. In the first row f calls gsub, gsub calls f with 'a', and f calls
  // gsub again, until the limit of 40 refuses. Rows whose call returns the error as a value, such
  // as load and coroutine.resume, raise it again with level 0, which adds no further position to
  // the message.
  const Row rows[] = {
      {"gsub in a replacement", "local function f(s) return (s:gsub('.', f)) end\nf('abc')"},
      {"sort in a comparator", "local function c(a, b) table.sort({3, 2, 1}, c) return a < b end\ntable.sort({3, 2, 1}, c)"},
      {"load in a reader", "local function r() local f, e = load(r) if not f then error(e, 0) end end\nlocal f, e = load(r)\nerror(e, 0)"},
      {"wrapped coroutines", "local function f() return coroutine.wrap(f)() end\nf()"},
      {"resumed coroutines", "local function f() local ok, e = coroutine.resume(coroutine.create(f)) if not ok then error(e, 0) end end\nf()"},
      {"format through __tostring", "local m = setmetatable({}, {__tostring = function(x) return string.format('%s', x) end})\ntostring(m)"},
      {"print through __tostring", "local m = setmetatable({}, {__tostring = function(x) print(x) return '' end})\nprint(m)"},
      {"a log line through __tostring", "local m = setmetatable({}, {__tostring = function(x) LuaLog.Log(x) return '' end})\nLuaLog.Log(m)"},
      {"a bridge call that calls back", "function again() hooks.call('again') end\nagain()"},
      {"a button that clicks itself",
       "local b = engine.CreateEntity('b'):AddComponent('Button')\nb:AddListener(function() b:Click() end)\nb:Click()\nerror(last or 'no error', 0)"},
  };
  for (const Row& r : rows) {
    std::string err, reported;
    bool ranOut = false;
    // The engine and the state are made, used and destroyed on the small thread, so opening and
    // closing them has to fit its stack too. The state is declared after the engine it refers to
    // and is therefore destroyed first.
    OnSmallStack([&] {
      EngineOptions o;
      o.persistentDataPath = data.str();
      Engine e(o);
      LuaState s(e);
      RegisterEngineApi(s);
      // A native function that calls a Lua global by name: again() calls hooks.call, which calls
      // again() through s.Call, so each round crosses the bridge twice.
      LuaNamespace(s, "hooks").Function("call", [&s](const std::string& name) { s.Call(name); }, {"name"});
      s.SetErrorHandler([&](const std::string& text) {
        if (reported.empty()) reported = text;
        // Leaves the text in the global `last`, which the button row raises once its outer Click
        // has returned; that row gets its error from the handler and not from Click.
        lua_pushlstring(s.L(), text.data(), text.size());
        lua_setglobal(s.L(), "last");
      });
      try {
        s.DoString(r.code, "test.lua");
      } catch (const LuaError& ex) {
        // what() is taken rather than message() because the traceback is counted below.
        err = ex.what();
      }
      // Read before the state goes out of scope. This state has the engine's default budget, and a
      // stop would mean that the clock ended the recursion and not the depth limit.
      ranOut = s.stopped();
    });
    EXPECT_NE(err.find(kTooDeep), std::string::npos) << r.attack << ": " << err;
    EXPECT_FALSE(ranOut) << r.attack;
    // One traceback per error, however many levels it went through.
    EXPECT_EQ(Count(err, "stack traceback:"), 1u) << r.attack << ": " << err;
  }
}


// --- hierarchies built at run time ---------------------------------------------------------------

TEST_F(TrustBoundaryTest, RunTimeHierarchiesStopAtTheSceneDepthLimit) {
  struct Row {
    const char* attack;
    const char* code;
  };
  // The loops of 100000 must be refused after about 100 rounds. The last two rows need a check
  // that adds the height of the moved or copied tree to the depth of its new parent. With a root
  // at level 0, p sits at level 60; b would land at 61 and its deepest child at 121, although
  // neither tree is over the limit of 100 by itself.
  const Row rows[] = {
      {"nested CreateEntity", "local p for i = 1, 100000 do p = engine.CreateEntity('n', p and p.transform) end\nlocal _ = p.transform.path"},
      {"a SetParent chain", "local p for i = 1, 100000 do local e = engine.CreateEntity('n') if p then e.transform:SetParent(p.transform) end p = e end"},
      {"a deep tree moved under another",
       "local a, b = engine.CreateEntity('a'), engine.CreateEntity('b')\nlocal p, q = a, b\nfor i = 1, 60 do p = engine.CreateEntity('x', p.transform) q = engine.CreateEntity('y', q.transform) end\nb.transform.parent = p.transform"},
      {"Instantiate under a deep object",
       "local root = engine.CreateEntity('r')\nlocal p = root\nfor i = 1, 60 do p = engine.CreateEntity('x', p.transform) end\nlocal q = p\nfor i = 1, 60 do q = engine.Instantiate(root, q.transform) end"},
  };
  for (const Row& r : rows) {
    std::string err;
    OnSmallStack([&] {
      EngineOptions o;
      o.persistentDataPath = data.str();
      Engine e(o);
      LuaState s(e);
      RegisterEngineApi(s);
      try {
        s.DoString(r.code, "test.lua");
      } catch (const LuaError& ex) {
        err = ex.message();
      }
    });
    EXPECT_NE(err.find("deeper than 100 levels"), std::string::npos) << r.attack << ": " << err;
    // The position at the start shows that the refusal reached the script as an ordinary Lua error
    // at the line that asked for too much.
    EXPECT_EQ(err.rfind("test.lua:", 0), 0u) << r.attack << ": " << err;
  }
}

TEST_F(TrustBoundaryTest, EveryWalkIsSafeAtTheDepthLimitOnASmallStack) {
  std::string err;
  OnSmallStack([&] {
    EngineOptions o;
    o.persistentDataPath = data.str();
    Engine e(o);
    LuaState s(e);
    RegisterEngineApi(s);
    try {
      // A root with 100 objects nested below it is the deepest chain that is accepted. Each later
      // statement makes the engine go along that chain: building and resolving the path, working
      // out world position and scale, searching the children, copying and destroying. The copy is
      // kept in the global `deep` because the second chunk cannot see this chunk's locals.
      s.DoString(R"LUA(
        local root = engine.CreateEntity('root')
        local p = root
        for i = 1, 100 do p = engine.CreateEntity('n', p.transform) end
        p:AddComponent('TextLabel').text = 'deep'
        p.transform.position = engine.Vec3(1, 2, 3)
        local path = p.transform.path
        assert(engine.Find(path) == p, 'found by path')
        local _ = p.transform.position.x + p.transform.lossyScale.x
        assert(root:GetComponentInChildren('TextLabel') ~= nil)
        local copy = engine.Instantiate(root)
        engine.Destroy(root)
        deep = copy
      )LUA", "test.lua");
      // Destroyed objects go in the next step, so stepping here makes the teardown of the deep
      // tree run on the small stack too.
      e.Step(1.0 / 60);
      s.DoString("engine.Destroy(deep)", "test.lua");
      e.Step(1.0 / 60);
    } catch (const LuaError& ex) {
      err = ex.what();
    }
  });
  EXPECT_EQ(err, "");
}

// --- native memory ----------------------------------------------------------------------------

TEST_F(TrustBoundaryTest, NativeMemoryIsHeldToTheGamesBudget) {
  struct Row {
    const char* attack;
    const char* code;
    const char* refused;
  };
  // `refused` is a part of the message that tells which request was turned down. The label text
  // has 100 * 1024 * 1024 = 104857600 bytes, more than the whole 64 MiB, so the first label
  // already fails. Names and tags of 1 MiB each pass at first and are refused once their sum nears
  // the limit, after about 64 rounds.
  const Row rows[] = {
      {"one long text in many labels",
       "local s = ('x'):rep(100 * 1024 * 1024)\nfor i = 1, 30 do engine.CreateEntity('t'):AddComponent('TextLabel').text = s end", "a text of 104857600 bytes"},
      {"objects without end", "for i = 1, 1e7 do engine.CreateEntity('o') end", "objects, the limit"},
      {"long names", "local n = ('n'):rep(1024 * 1024)\nfor i = 1, 1e4 do engine.CreateEntity(n) end", "native memory budget of 64 MiB"},
      {"components without end", "local e = engine.CreateEntity('o')\nfor i = 1, 1e7 do e:AddComponent('TextLabel') end", "a component"},
      {"long tags", "local t = ('t'):rep(1024 * 1024)\nfor i = 1, 1e4 do engine.CreateEntity('o').tag = t end", "a tag of 1048576 bytes"},
      {"tweens without end", "for i = 1, 1e7 do tween.Value(0, 1, 1000, function() end) end", "a tween"},
  };
  for (const Row& r : rows) {
    // The engine is already running, so the new limit goes to its budget object as well as into
    // its limits. Both are set again for every row, before the script runs.
    engine->limits().nativeMemory = size_t(64) << 20;
    engine->nativeBudget().SetLimit(size_t(64) << 20);
    lua->SetTimeBudget(60);  // the limits stop these, not the clock
    RegisterEngineApi(*lua);
    std::string err = ErrorOf(r.code);
    EXPECT_NE(err.find(r.refused), std::string::npos) << r.attack << ": " << err;
    EXPECT_EQ(err.rfind("test.lua:", 0), 0u) << r.attack << ": " << err;
    // A refused request must not stay charged, or the total would end above the limit.
    EXPECT_LE(engine->nativeBudget().used(), size_t(64) << 20);
    Fresh();
  }
  // What goes gives its bytes back.
  RegisterEngineApi(*lua);
  // Measured after the API is registered, so that whatever registration charges is not mistaken
  // for a leak.
  size_t before = engine->nativeBudget().used();
  Run("local e = engine.CreateEntity('t') e:AddComponent('TextLabel').text = ('x'):rep(1e6) engine.Destroy(e)");
  // Destroy does not give the bytes back at once: the million characters, and something for the
  // objects around them, stay charged until the Step below.
  EXPECT_GT(engine->nativeBudget().used(), before + 1000000);
  Step();
  EXPECT_EQ(engine->nativeBudget().used(), before);
  EXPECT_EQ(Engine().limits().nativeMemory, size_t(256) << 20);
}

// --- long work split over frames ----------------------------------------------------------------

// The routine docs/making-a-game.md shows ("Long work"): a build far past one call's budget done
// a slice per frame, and the game never stopped.
TEST_F(TrustBoundaryTest, LongWorkSplitOverFramesAsTheDocsShowStaysInTheBudget) {
  // There is no break in the loop, so the last example that yields is the one used. If none does,
  // `code` stays empty and the assertion below reports it.
  std::string code;
  for (const DocExample& ex : DocExamples(std::string(MG_SOURCE_DIR) + "/docs/making-a-game.md", "```lua"))
    if (ex.code.find("coroutine.yield()") != std::string::npos) code = ex.code;
  ASSERT_NE(code, "") << "the example is in the docs";
  RegisterEngineApi(*lua);
  // The loop component drives the script's frame updates, without which the coroutine would not be
  // resumed by Step.
  engine->CreateEntity("Host")->AddComponent<LuaLoop>()->Bind(*lua);
  Run(code);
  Step(45);
  // The budget is still 0.2 s for each call, so the build must keep every slice under it. The 45
  // frames must also be enough for it to reach the brick looked up below.
  EXPECT_FALSE(lua->stopped());
  EXPECT_EQ(engine->scriptErrors().count(), 0) << engine->scriptErrors().last();
  EXPECT_NE(engine->Find("Brick 40,20"), nullptr);
}

// --- os.clock ----------------------------------------------------------------------------------

TEST_F(TrustBoundaryTest, OsClockKeepsFineStepsUnderTheProfiler) {
  ASSERT_TRUE(lua->jitProfiled());
  // The script needs far more than the fixture's 0.2 s for its 2e8 rounds.
  lua->SetTimeBudget(10);
  // The smallest step os.clock takes while the script is watched.
  Run(R"LUA(
    local x = 0
    for i = 1, 2e8 do x = x + i % 7 end  -- long enough for the profiler's timer to tick
    local smallest = 1
    for i = 1, 20 do
      local a = os.clock()
      local b = a
      repeat b = os.clock() until b ~= a
      if b - a < smallest then smallest = b - a end
    end
    step = smallest
  )LUA");
  lua_getglobal(lua->L(), "step");
  // The limit is half a millisecond, so a clock that moved only in ticks of 1 ms or more would
  // fail. Taking the smallest of 20 steps keeps one sample delayed by the system from spoiling the
  // result.
  EXPECT_LT(lua_tonumber(lua->L(), -1), 0.0005);
  lua_pop(lua->L(), 1);
}

}  // namespace
}  // namespace mg::test

// LuaState: the file loader, require, cjson, calls by dotted name, errors and the call trace.
#include "LuaTestSupport.h"
#include "platform/lua/LuaEngineApi.h"

namespace mg::test {
namespace {

struct StateTest : LuaFixture {
  TempDir search1, search2;
  // Lies in the persistent data folder given to the engine; the loader looks here before the
  // resources.
  std::filesystem::path download() const { return data.path / "Android" / "Lua"; }
  std::filesystem::path resources() const { return game.path / "Resources" / "Lua"; }
};

TEST_F(StateTest, LoaderOrderDownloadThenResourceThenSearchPaths) {
  lua->AddSearchPath(search1.str());
  // The trailing slash checks that a search path works with or without one.
  lua->AddSearchPath(search2.str() + "/");
  WriteText(download() / "Order.lua", "which = 'download'");
  WriteText(resources() / "Order.lua", "which = 'resource'");
  WriteText(search1.path / "Order.lua", "which = 'search1'");
  WriteText(search2.path / "Order.lua", "which = 'search2'");
  // Clears the global first, so a file that sets nothing gives "?" and not the answer of the call
  // before. lua_tostring gives null for nil, which a std::string cannot be built from.
  auto which = [&](const char* name) {
    lua->DoString("which = nil");
    lua->DoFile(name);
    lua_getglobal(lua->L(), "which");
    std::string w = lua_tostring(lua->L(), -1) ? lua_tostring(lua->L(), -1) : "?";
    lua_pop(lua->L(), 1);
    return w;
  };
  EXPECT_EQ(which("Order"), "download");
  EXPECT_EQ(which("Order.lua"), "download");
  // Four files carry the same name; taking away the current winner uncovers the next place in the
  // order.
  std::filesystem::remove(download() / "Order.lua");
  EXPECT_EQ(which("Order"), "resource");
  std::filesystem::remove(resources() / "Order.lua");
  EXPECT_EQ(which("Order"), "search1");
  std::filesystem::remove(search1.path / "Order.lua");
  EXPECT_EQ(which("Order"), "search2");
  WriteText(search1.path / "abs.lua", "which = 'absolute'");
  EXPECT_EQ(which((search1.str() + "/abs.lua").c_str()), "absolute");
  // The .lua ending is added to an absolute path too when it is missing.
  EXPECT_EQ(which((search1.str() + "/abs").c_str()), "absolute");
}

TEST_F(StateTest, RequireUsesTheLoaderWithDotsAsFolders) {
  lua->AddSearchPath(search1.str());
  // The file counts its own runs: loads staying at 1 after two requires shows that the second one
  // returned the stored table.
  WriteText(search1.path / "mods" / "util.lua", "loads = (loads or 0) + 1\nreturn {twice = function(x) return 2 * x end}");
  WriteText(download() / "mods" / "dl.lua", "return 'from download'");
  Run(R"LUA(
    local util = require "mods.util"
    assert(util.twice(21) == 42)
    assert(require("mods.util") == util and loads == 1)
    assert(require "mods.dl" == "from download")
  )LUA");
}

TEST_F(StateTest, MissingFilesFail) {
  lua->AddSearchPath(search1.str());
  try {
    lua->DoFile("Nope");
    FAIL() << "no error";
  } catch (const LuaError& e) {
    EXPECT_EQ(e.message(), "cannot find file 'Nope.lua'");
    // The places are listed in the order of the loader, one to a line, and the resource is named
    // by its path inside the resources root.
    EXPECT_EQ(e.traceback(), "looked in:\n\t" + data.str() + "/Android/Lua/Nope.lua\n\tresource Lua/Nope.lua\n\t" + search1.str() + "/Nope.lua");
  }
  std::string err = ErrorOf("require 'no.such'");
  EXPECT_NE(err.find("module 'no.such' not found"), std::string::npos) << err;
  EXPECT_NE(err.find("no file '" + data.str() + "/Android/Lua/no/such.lua'"), std::string::npos) << err;
  EXPECT_NE(err.find("no resource 'Lua/no/such.lua'"), std::string::npos) << err;
  WriteText(search1.path / "Broken.lua", "x = = 1");
  try {
    lua->DoFile("Broken");
    FAIL() << "no error";
  } catch (const LuaError& e) {
    // The error names the script relative to its search path, without the temporary folder, so the
    // text is the same from run to run.
    EXPECT_EQ(e.message(), "Broken.lua:1: unexpected symbol near '='");
  }
}

TEST_F(StateTest, CJsonAfterOpenCJson) {
  lua->OpenCJson();
  // cjson.decode raises on bad text, while cjson.safe returns nil and a message.
  Run(R"LUA(
    local cjson = require "cjson"
    assert(cjson.encode({a = 1}) == '{"a":1}')
    assert(cjson.decode('[1,2]')[2] == 2)
    local safe = require "cjson.safe"
    local v, err = safe.decode("{bad")
    assert(v == nil and type(err) == "string")
    assert(not pcall(cjson.decode, "{bad"))
  )LUA");
}

TEST_F(StateTest, CallWithZeroToSixArguments) {
  LuaClass<Entity>(*lua, "Entity", "engine").Property("name", &Entity::name);
  Entity* e = engine->CreateEntity("Root");
  // Record notes the argument count before the values, so a nullptr in last place still shows up
  // as a fourth argument: "4,1,two,true,nil". An entity arrives as userdata and is written by its
  // name. Call must drop the returned text, or the stack check at the end fails.
  Run(R"LUA(
    Game = {calls = {}}
    function Game.Record(...)
      local parts = {tostring(select('#', ...))}
      for i = 1, select('#', ...) do
        local v = select(i, ...)
        parts[#parts + 1] = type(v) == "userdata" and v.name or tostring(v)
      end
      Game.calls[#Game.calls + 1] = table.concat(parts, ",")
      return "ignored"
    end
  )LUA");
  lua->Call("Game.Record");
  lua->Call("Game.Record", 1);
  lua->Call("Game.Record", 1, "two");
  lua->Call("Game.Record", 1, "two", true);
  lua->Call("Game.Record", 1, "two", true, nullptr);
  lua->Call("Game.Record", 1, "two", true, nullptr, e);
  lua->Call("Game.Record", 1, "two", true, nullptr, e, 6.5);
  lua->Call("Game.Record", 1, "two", true, nullptr, e, 6.5, std::string("seven"));
  Run(R"LUA(
    local want = {"0", "1,1", "2,1,two", "3,1,two,true", "4,1,two,true,nil", "5,1,two,true,nil,Root",
                  "6,1,two,true,nil,Root,6.5", "7,1,two,true,nil,Root,6.5,seven"}
    for i, w in ipairs(want) do assert(Game.calls[i] == w, tostring(Game.calls[i])) end
  )LUA");
  EXPECT_EQ(lua_gettop(lua->L()), 0);
}

TEST_F(StateTest, CallPassesFunctionsAndComponents) {
  LuaClass<Component>(*lua, "Component", "engine").Property("name", &Component::name);
  // Transform registers no name of its own here; t.name is found through its base class.
  LuaClass<Transform>(*lua, "Transform", "engine").Base<Component>();
  Run("function twice(x) return 2 * x end; function Apply(f, t) result = f(21) .. t.name end");
  lua_getglobal(lua->L(), "twice");
  LuaFunctionRef f(*lua, -1);
  lua_pop(lua->L(), 1);
  // The reference arrives in Lua as something callable, so f(21) gives 42, and joined with the
  // name it makes "42Pad".
  lua->Call("Apply", f, &engine->CreateEntity("Pad")->transform());
  Run("assert(result == '42Pad', result)");
}

TEST_F(StateTest, MissingFunctionsAreLoggedAndSkipped) {
  // DartShoot is the near name that the hint for DartShot should find. notATable is a number, so
  // it cannot be walked into and is reported like a missing table.
  Run("Pipsling = {DartShoot = function() end}; notATable = 5");
  // Each line says what is missing: a table, or a function next to a near name.
  const std::pair<const char*, const char*> cases[] = {
      {"Pipsling.X", ""},
      {"Nope.StartGame", " (no global table Nope: define a global table Nope in the entry file)"},
      {"notATable.x", " (no global table notATable: define a global table notATable in the entry file)"},
      {"Pipsling", ""},
      {"Pipsling.DartShot", " (did you mean 'Pipsling.DartShoot'?)"},
  };
  for (auto [name, hint] : cases) {
    lua->Call(name, 1);
    EXPECT_TRUE(log->Contains(std::string("Lua function '") + name + "' not found" + hint)) << name;
  }
  // One line per missing name: a handler missing on every tap does not flood the log.
  lua->Call("Pipsling.X");
  // The loop has already reported this name once, so the second call must add no line.
  EXPECT_EQ(log->Count("Lua function 'Pipsling.X' not found"), 1);
  EXPECT_FALSE(lua->HasFunction("Pipsling.X"));
  EXPECT_EQ(lua_gettop(lua->L()), 0);
  // Inherited functions are found through metatables.
  Run("Base = {Hello = function() hello = true end}; Derived = setmetatable({}, {__index = Base})");
  lua->Call("Derived.Hello");
  Run("assert(hello)");
}

TEST_F(StateTest, DottedNamesWalkEveryLevelAndMetatable) {
  // Loud raises from __index, and that has to count as not found rather than escape from
  // HasFunction or Call. Chain finds its function two metatables deep, and FromGlobalsMeta lives
  // behind the metatable of the globals table.
  Run(R"LUA(
    hits = {}
    local function hit(name) return function(...) hits[#hits + 1] = name .. ":" .. select("#", ...) end end
    Deep = {Level_Two_Longer = {Three = hit("deep")}}
    Five = {b = {c = {d = {e = hit("five")}}}}
    Loud = setmetatable({}, {__index = function(_, k) error("no " .. k) end})
    Chain = setmetatable({}, {__index = setmetatable({}, {__index = {Found = hit("chain")}})})
    setmetatable(_G, {__index = {FromGlobalsMeta = hit("globals")}})
  )LUA");
  struct Case {
    const char* name;
    bool found;
  } cases[] = {
      {"Deep.Level_Two_Longer.Three", true}, {"Deep.Level_Two_Longer.Missing", false}, {"Deep.Level_Two_Longer", false},
      {"Chain.Found", true},                 {"FromGlobalsMeta", true},                {"Loud.Anything", false},
      {"Deep..Three", false},                {"", false},                              {"Deep.Level_Two_Longer.Three.", false},
      {"Five.b.c.d.e", true},                {"Five.b.c.d.x", false},
  };
  for (const Case& c : cases) {
    // HasFunction looks the name up without calling it: hits ends with one entry for each found
    // name, and that entry comes from Call with its two arguments. Empty parts, as in
    // "Deep..Three" or after a trailing dot, give not found.
    EXPECT_EQ(lua->HasFunction(c.name), c.found) << c.name;
    lua->Call(c.name, 1, 2);
    EXPECT_EQ(lua_gettop(lua->L()), 0) << c.name;
  }
  Run("assert(table.concat(hits, ' ') == 'deep:2 chain:2 globals:2 five:2', table.concat(hits, ' '))");
}

// The keys of called names are kept by their text, in a fixed number of slots.
TEST_F(StateTest, CallsByNameFindTheNameTheyAreGiven) {
  Run(R"LUA(
    calls = {}
    for i = 1, 300 do _G["N" .. i] = {f = function() calls[#calls + 1] = i end} end
  )LUA");
  // One buffer rewritten in place: the same address and length, another name each time.
  std::string name = "N100.f";
  for (const char* text : {"N100.f", "N200.f", "N100.f", "N201.f"}) {
    // The names are six characters long, so the text changes inside the same storage. A lookup
    // that went by address and length would call the function of the name before.
    name.replace(0, name.size(), text);
    lua->Call(name);
  }
  // More names than slots, twice round: each call reaches its own function.
  for (int round = 0; round < 2; ++round)
    for (int i = 1; i <= 300; ++i) lua->Call("N" + std::to_string(i) + ".f");
  Run(R"LUA(
    local want = {100, 200, 100, 201}
    for r = 1, 2 do for i = 1, 300 do want[#want + 1] = i end end
    assert(#calls == #want, #calls)
    for i, v in ipairs(want) do assert(calls[i] == v, i) end
  )LUA");
}

// A metamethod met while walking a name may call other names; the walk then goes on with the
// keys it started with.
TEST_F(StateTest, ACallByNameWithinALookupLeavesTheOuterWalkIntact) {
  // The empty namespace name makes churn a global. Its 300 calls by name go through the key slots
  // while the outer lookup is still in progress.
  LuaNamespace(*lua, "").Function("churn", [this] {
    for (int i = 1; i <= 300; ++i) lua->Call("N" + std::to_string(i) + ".f");
  });
  // Looking up Sub in Lazy runs churn, and Fn is looked up afterwards in the returned table. Lazy
  // does not store Sub, so each of the three rounds runs churn again: 3 * 300 = 900.
  Run(R"LUA(
    count = 0
    for i = 1, 300 do _G["N" .. i] = {f = function() count = count + 1 end} end
    Lazy = setmetatable({}, {__index = function(t, k) churn(); return {Fn = function() reached = k end} end})
  )LUA");
  for (int i = 0; i < 3; ++i) {
    Run("reached = nil");
    lua->Call("Lazy.Sub.Fn");
    Run("assert(reached == 'Sub', tostring(reached))");
    EXPECT_EQ(lua_gettop(lua->L()), 0);
  }
  Run("assert(count == 900, count)");
}

TEST_F(StateTest, RuntimeErrorsComeBackWithFileLineAndTraceback) {
  lua->AddSearchPath(search1.str());
  WriteText(search1.path / "Boom.lua", "Game = {}\nfunction Game.Fail()\n  local t = nil\n  return t.x\nend\n");
  lua->DoFile("Boom");
  try {
    lua->Call("Game.Fail");
    FAIL() << "no error";
  } catch (const LuaError& e) {
    // message() is the error line alone; what() carries the traceback too.
    EXPECT_EQ(e.message(), "Boom.lua:4: attempt to index local 't' (a nil value)");
    std::string what = e.what();
    EXPECT_NE(what.find("stack traceback:"), std::string::npos) << what;
    EXPECT_NE(what.find("Boom.lua:4: in function"), std::string::npos) << what;
  }
  EXPECT_EQ(lua_gettop(lua->L()), 0);
  // TryCall logs the same failure and returns false instead of throwing. The log text begins with
  // the message, and the traceback follows it.
  EXPECT_FALSE(lua->TryCall("Game.Fail"));
  EXPECT_EQ(log->Lines().back().severity, Severity::Error);
  EXPECT_EQ(log->Lines().back().text.rfind("Boom.lua:4: attempt to index local 't' (a nil value)\nstack traceback:", 0), 0u);
  // error() with a table value
  EXPECT_EQ(ErrorOf("error({})"), "(error object is a table value)");
}

TEST_F(StateTest, CallHookShowsNameAndArguments) {
  LuaClass<Entity>(*lua, "Entity", "engine");
  std::vector<std::string> lines;
  lua->SetCallHook([&](const std::string& l) { lines.push_back(l); });
  Run("Pipsling = {SetDartSprite = function() end}");
  Entity* e = engine->CreateEntity("GameRoot");
  lua->Call("Pipsling.SetDartSprite", 1);
  // UpdateScore does not exist, yet the hook still gets its line: it sees the call whether or not
  // a function is found. Entities are shown by name and nullptr as nil.
  lua->Call("Pipsling.UpdateScore", e, 12, 2.5, "s", false, nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{"Pipsling.SetDartSprite 1", "Pipsling.UpdateScore GameRoot 12 2.5 s false nil"}));
}

TEST_F(StateTest, PrintGoesToTheLog) {
  Run("print('hello', 1, nil, true)");
  EXPECT_TRUE(log->Contains("hello\t1\tnil\ttrue"));
}

// print and the LuaLog functions join their arguments the same way, each with its separator and
// its message for a tostring that gives no string.
TEST_F(StateTest, PrintAndLuaLogJoinThroughTostring) {
  RegisterBindingTools(*lua);
  struct Row {
    const char* call;
    const char* line;   // logged by a call with the arguments below
    const char* error;  // raised when tostring returns no string
  };
  const Row rows[] = {
      {"print", "a\t2\tT\tnil", "test.lua:3: 'tostring' must return a string to 'print'"},
      {"LuaLog.Log", "a 2 T nil", "test.lua:3: 'tostring' must return a string"},
      {"LuaLog.Warning", "a 2 T nil", "test.lua:3: 'tostring' must return a string"},
  };
  for (const Row& r : rows) {
    std::string call = r.call;
    // The third value reaches the log through its __tostring, and the last nil is written too.
    Run(call + "('a', 2, setmetatable({}, {__tostring = function() return 'T' end}), nil)");
    EXPECT_TRUE(log->Contains(r.line)) << r.call;
    EXPECT_EQ(ErrorOf("local tostring0 = tostring\ntostring = function() return true end\nlocal ok, e = pcall(function() " + call +
                      "('x') end)\ntostring = tostring0\nerror(e, 0)"),
              r.error)
        << r.call;
  }
}

TEST_F(StateTest, ErrorsInsideCallbacksReachTheErrorHandler) {
  std::vector<std::string> shown;
  lua->SetErrorHandler([&](const std::string& t) { shown.push_back(t); });
  Run("function fails() error('bad callback') end");
  lua_getglobal(lua->L(), "fails");
  LuaFunctionRef f(*lua, -1);
  lua_pop(lua->L(), 1);
  // TryCall hands the error to the handler, with its traceback, and returns false; Call throws it
  // to its caller instead.
  EXPECT_FALSE(f.TryCall());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("test.lua:1: bad callback\nstack traceback:", 0), 0u) << shown[0];
  EXPECT_THROW(f.Call(), LuaError);
}

TEST_F(StateTest, CoroutinesCanCallTheBinding) {
  LuaClass<Entity>(*lua, "Entity", "engine").Property("name", &Entity::name);
  Entity* e = engine->CreateEntity("Co");
  lua_detail::PushAny(*lua, e);
  lua_setglobal(lua->L(), "co_entity");
  // A coroutine has its own Lua stack, so the property getter must work on the stack that calls it
  // and not on the main one. Reading the name again after the yield checks this across a resume.
  Run(R"LUA(
    local co = coroutine.create(function()
      local n = co_entity.name
      coroutine.yield(n)
      return co_entity.name .. "!"
    end)
    local ok1, a = coroutine.resume(co)
    local ok2, b = coroutine.resume(co)
    assert(ok1 and ok2 and a == "Co" and b == "Co!", tostring(a) .. tostring(b))
  )LUA");
}

}  // namespace
}  // namespace mg::test

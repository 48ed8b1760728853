// What a game's Lua state can reach: no process, file, native-library or FFI access, no
// bytecode, no JIT control.
#include "LuaTestSupport.h"

namespace mg::test {
namespace {

struct SandboxTest : LuaFixture {
  // Bytecode made by a plain LuaJIT state, as an attacker would ship it.
  static std::string Bytecode(const char* code) {
    // A separate state is needed because string.dump is absent from the fixture's own.
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_loadstring(L, code);
    lua_getglobal(L, "string");
    lua_getfield(L, -1, "dump");
    // The stack holds the loaded function, the string table and dump, so -3 is the function. The
    // call then replaces dump and its argument with the bytecode string.
    lua_pushvalue(L, -3);
    lua_call(L, 1, 1);
    size_t n = 0;
    const char* p = lua_tolstring(L, -1, &n);
    // Copied by length, since bytecode can hold zero bytes, and before lua_close frees the string.
    std::string out(p, n);
    lua_close(L);
    return out;
  }
};

TEST_F(SandboxTest, DangerousLibrariesAreAbsent) {
  const char* absent[] = {"io", "ffi", "jit", "os.execute", "os.remove", "os.rename", "os.exit", "os.getenv", "os.tmpname",
                          "os.setlocale", "package.loadlib", "package.cpath", "package.path", "package.searchpath",
                          "string.dump", "debug.getinfo", "debug.sethook", "debug.getregistry", "debug.setupvalue",
                          "debug.getlocal", "debug.setmetatable", "package.preload.ffi", "package.loaded.jit",
                          "package.loaded.io", "package.loaded.ffi", "package.loaders[3]", "('').dump"};
  // Each expression runs in its own chunk, and an empty result means the assert held. Indexing a
  // missing parent table would raise an error as well, so os, debug and package must exist for
  // this to pass. ('').dump takes the way through the string metatable.
  for (const char* expr : absent) EXPECT_EQ(ErrorOf(std::string("assert(") + expr + " == nil, 'present')"), "") << expr;
  for (const char* mod : {"ffi", "jit", "jit.util", "jit.profile", "io", "/etc/passwd", "../../x"})
    EXPECT_EQ(ErrorOf(std::string("assert(not pcall(require, '") + mod + "'), 'loaded')"), "") << mod;
}

TEST_F(SandboxTest, WhatAGameNeedsIsThere) {
  // pcall(error) returns false and a nil error value, hence two results. The reader given to load
  // hands out "return " and "5", then nothing, which ends the text: the chunk is "return 5".
  Run(R"LUA(
    assert(type(os.time()) == "number" and type(os.clock()) == "number")
    assert(os.date("%Y", 0) == "1970" and os.difftime(5, 3) == 2)
    assert(debug.traceback("x"):find("stack traceback", 1, true))
    assert(require("os") == os and require("debug") == debug and require("string") == string)
    assert(bit.band(6, 3) == 2 and math.floor(2.5) == 2 and table.concat({1, 2}, ",") == "1,2")
    assert(coroutine.wrap(function() coroutine.yield(4) end)() == 4)
    assert(select("#", pcall(error)) == 2 and newproxy == nil)
    assert(loadstring("return 1 + 1")() == 2 and load("return 3")() == 3)
    local parts = {"return ", "5"}
    assert(load(function() return table.remove(parts, 1) end)() == 5)
  )LUA");
  lua->OpenCJson();
  Run("assert(require('cjson').encode({1}) == '[1]' and require('cjson.safe').decode('x') == nil)");
}

TEST_F(SandboxTest, BytecodeIsRefusedEverywhere) {
  std::string bc = Bytecode("return 42");
  lua_pushlstring(lua->L(), bc.data(), bc.size());
  lua_setglobal(lua->L(), "bc");
  // Asking for mode "b" makes no difference to the refusal. The last case has load pull its input
  // from a callback, where sent ends the input after one piece.
  Run(R"LUA(
    for _, f in ipairs({load, loadstring}) do
      local fn, err = f(bc)
      assert(fn == nil and err:find("wrong mode", 1, true), tostring(err))
      fn, err = f(bc, "x", "b")
      assert(fn == nil, "mode b is not honoured")
    end
    local sent = false
    local fn, err = load(function() if sent then return nil end sent = true return bc end)
    assert(fn == nil and err:find("wrong mode", 1, true), tostring(err))
  )LUA");
  // The .lua name does not help: the content is refused whether require, dofile, loadfile or
  // DoFile reads it. loadfile hands back nil and the message, while the others raise.
  WriteText(data.path / "Android" / "Lua" / "Packed.lua", bc);
  EXPECT_NE(ErrorOf("require 'Packed'").find("wrong mode"), std::string::npos);
  EXPECT_NE(ErrorOf("dofile 'Packed'").find("wrong mode"), std::string::npos);
  Run("local f, err = loadfile('Packed'); assert(f == nil and err:find('wrong mode', 1, true), err)");
  try {
    lua->DoFile("Packed");
    FAIL() << "bytecode ran";
  } catch (const LuaError& e) {
    EXPECT_NE(std::string(e.what()).find("wrong mode"), std::string::npos) << e.what();
  }
}

TEST_F(SandboxTest, DofileAndLoadfileReadOnlyGameScripts) {
  WriteText(data.path / "Android" / "Lua" / "Util.lua", "return 7");
  // The refused names are an absolute path, one that climbs from the start and one that climbs
  // from inside. dofile without a name fails too, where standard Lua would read standard input.
  Run(R"LUA(
    assert(dofile("Util") == 7 and loadfile("Util.lua")() == 7)
    for _, name in ipairs({"/etc/passwd", "../../../../etc/passwd", "a/../../x"}) do
      local f, err = loadfile(name)
      assert(f == nil and err:find("relative name only", 1, true), name)
      assert(not pcall(dofile, name), name)
    end
    assert(not pcall(dofile))
  )LUA");
}

}  // namespace
}  // namespace mg::test

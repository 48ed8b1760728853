#pragma once
#include <cstddef>

namespace mg {

// What one game may take of the machine. Every Lua state, image and scene of the game is held
// to these; docs/host-integration.md lists them with the fixed limits beside them.
struct EngineLimits {
  double luaTimeBudget = 2.0;                  // seconds one call into Lua may run
  size_t luaMemoryCap = size_t(256) << 20;     // bytes one Lua state may allocate
  size_t textureBudget = size_t(256) << 20;    // decoded texture bytes of all loaded sprites
  size_t nativeMemory = size_t(256) << 20;     // bytes of objects, components and their text
};

// Fixed limits of the object tree, the same for scene files and for objects made at run time.
constexpr int kMaxHierarchyDepth = 100;  // levels below a root object
constexpr int kMaxEntities = 100000;     // objects alive at once
constexpr size_t kComponentBytes = 256;  // what one component counts against the native budget
constexpr size_t kTweenBytes = 512;      // one tween with its callbacks
constexpr size_t kRoutineBytes = 1024;   // one routine with its frame
constexpr size_t kTimerBytes = 256;      // one timer task of a script

}  // namespace mg

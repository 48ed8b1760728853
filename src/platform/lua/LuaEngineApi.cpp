// The entry point of the engine's Lua face: the binding's own tools (LuaLog, LuaProfiler), the
// log functions the core face shares, and the registration of every engine module's face.
#include "platform/lua/LuaEngineApi.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/lua/LuaClass.h"
#include "platform/lua/LuaRegistry.h"

namespace mg {

namespace {

// Tags for classes with static members only.
struct ProfilerApi {};

// The LuaProfiler functions share one of these: a finished sample is added into samples under its
// name, while one that has begun but not ended waits in open.
struct ProfileData {
  struct Sample {
    int calls = 0;
    double total = 0;  // milliseconds
  };
  std::map<std::string, Sample> samples;
  // A stack with the innermost sample last, so samples can nest and an end needs no name.
  std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> open;
};

}  // namespace

namespace lua_detail {

// The severity is a template argument so that each level is a plain C function Lua can register.
// The engine is found from the calling lua_State, so the functions carry no data of their own.
template <Severity S>
int LogArgs(lua_State* L) {
  // The length goes along with the text, so a zero byte inside a message does not cut it short.
  size_t len = 0;
  const char* text = JoinTostring(L, ' ', "'tostring' must return a string", &len);
  lua_detail::StateOf(L).engine().log().Write(S, std::string_view(text, len));
  return 0;
}
int LogInfo(lua_State* L) { return LogArgs<Severity::Info>(L); }
int LogWarning(lua_State* L) { return LogArgs<Severity::Warning>(L); }
int LogError(lua_State* L) { return LogArgs<Severity::Error>(L); }

}  // namespace lua_detail

void RegisterBindingTools(LuaState& lua) {
  LuaNamespace(lua, "LuaLog").Raw("Log", lua_detail::LogInfo).Raw("Warning", lua_detail::LogWarning).Raw("Error", lua_detail::LogError);

  // Each closure below holds a share of this data, so it lives as long as any of them does. A
  // second call of this function makes separate data, which keeps the samples of different states
  // apart.
  auto prof = std::make_shared<ProfileData>();
  // Report keeps this as a plain pointer, so the engine's log has to outlive the registered
  // function.
  Log* log = &lua.engine().log();
  // Times are inclusive: if "frame" runs for 10 ms and "ai" runs for 4 ms inside it, the totals
  // are 10 and 4, not 6 and 4. GetCount and GetTotal look a name up before indexing the map, so
  // asking about an unknown name gives 0 without adding it to the report.
  LuaClass<ProfilerApi>(lua, "LuaProfiler")
      .StaticMethod("BeginSample", [prof](const std::string& name) { prof->open.emplace_back(name, std::chrono::steady_clock::now()); }, {"name"})
      .StaticMethod("EndSample",
                    [prof] {
                      // back() and pop_back() are undefined on an empty vector, so an end without
                      // a begin has to stop here.
                      if (prof->open.empty()) throw std::runtime_error("no sample is open");
                      // Copies the entry rather than binding a reference, as the next line
                      // destroys it.
                      auto [name, start] = prof->open.back();
                      prof->open.pop_back();
                      // The first end of a name creates its entry with zero calls and zero time; a
                      // sample that is still open does not show up in the counts.
                      auto& s = prof->samples[name];
                      ++s.calls;
                      s.total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                    })
      .StaticMethod("GetCount", [prof](const std::string& name) { return prof->samples.count(name) ? prof->samples[name].calls : 0; }, {"name"})
      .StaticMethod("GetTotal", [prof](const std::string& name) { return prof->samples.count(name) ? prof->samples[name].total : 0.0; }, {"name"})
      .StaticMethod("Report",
                    [prof, log] {
                      // The map is ordered by name, so the lines come out alphabetically, not by
                      // cost.
                      for (auto& [name, s] : prof->samples) {
                        char buf[64];
                        std::snprintf(buf, sizeof buf, "%.3f", s.total);
                        log->Info("LuaProfiler: " + name + " calls=" + std::to_string(s.calls) + " total=" + buf + " ms");
                      }
                    })
      .StaticMethod("Clear", [prof] {
        prof->samples.clear();
        // Samples still open are dropped too, so the EndSample of one begun before Clear finds
        // nothing of its own to close.
        prof->open.clear();
      });
}

void RegisterEngineTypes(LuaState& lua) {
  RegisterCoreApi(lua);
  RegisterAssetsApi(lua);
  RegisterUiApi(lua);
  RegisterAudioApi(lua);
  RegisterPhysicsApi(lua);
}

void RegisterEngineApi(LuaState& lua) {
  RegisterBindingTools(lua);
  RegisterEngineTypes(lua);
  RegisterTweenApi(lua);
}

}  // namespace mg

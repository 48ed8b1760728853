#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace mg {

class LuaState;

// Hot reload: remembers the script files a state ran by name (its entry files) and runs a file
// again in the same state when it changed on disk, so the functions it defines are replaced
// while the scene keeps running. A new version that does not compile is reported as a script
// error and the old one keeps running. Main thread only.
class LuaScriptWatcher {
 public:
  explicit LuaScriptWatcher(LuaState& state) : state_(state) {}

  // A script that the state ran; `path` is its file on disk (empty when it has none), `module`
  // the name it was required by ("lib.helper"; empty for a file run by name). A required
  // module that returns a table gets the new version's fields in the table it returned before,
  // so the scripts holding it see the new functions.
  void Ran(const std::string& name, const std::string& path, const std::string& module = {});
  // Runs again every remembered file whose modification time changed; returns how many ran.
  int ReloadChanged();
  size_t watched() const { return files_.size(); }

 private:
  struct File {
    std::string name;
    std::string path;
    std::string module;
    std::filesystem::file_time_type mtime;
  };
  LuaState& state_;
  std::vector<File> files_;
};

}  // namespace mg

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

  // A script that the state ran; `path` is its file on disk (empty when it has none).
  void Ran(const std::string& name, const std::string& path);
  // Runs again every remembered file whose modification time changed; returns how many ran.
  int ReloadChanged();
  size_t watched() const { return files_.size(); }

 private:
  struct File {
    std::string name;
    std::string path;
    std::filesystem::file_time_type mtime;
  };
  LuaState& state_;
  std::vector<File> files_;
};

}  // namespace mg

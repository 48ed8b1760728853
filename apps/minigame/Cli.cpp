#include "Cli.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

namespace mg::cli {

bool Args::Flag(const std::string& name) {
  for (auto it = words_.begin(); it != words_.end(); ++it)
    if (*it == name) {
      words_.erase(it);
      return true;
    }
  return false;
}

std::optional<std::string> Args::Value(const std::string& name) {
  for (auto it = words_.begin(); it != words_.end(); ++it)
    if (*it == name) {
      if (it + 1 == words_.end()) throw UsageError(name + " needs a value");
      std::string v = *(it + 1);
      words_.erase(it, it + 2);
      return v;
    }
  return std::nullopt;
}

std::optional<double> Args::Number(const std::string& name, double min, double max) {
  auto v = Value(name);
  if (!v) return std::nullopt;
  char* end = nullptr;
  double d = std::strtod(v->c_str(), &end);
  if (v->empty() || *end || d < min || d > max)
    throw UsageError(name + " takes a number from " + std::to_string(int(min)) + " to " + std::to_string(int(max)) + ", not '" + *v + "'");
  return d;
}

std::optional<std::vector<std::string>> Args::Values(const std::string& name, size_t count) {
  for (auto it = words_.begin(); it != words_.end(); ++it)
    if (*it == name) {
      if (size_t(words_.end() - it) <= count) throw UsageError(name + " needs " + std::to_string(count) + " values");
      std::vector<std::string> v(it + 1, it + 1 + count);
      words_.erase(it, it + 1 + count);
      return v;
    }
  return std::nullopt;
}

namespace {
// "-5" and "-.5" are values; "--" ends the options.
bool IsOption(const std::string& w) {
  return w.size() > 1 && w[0] == '-' && !std::isdigit(static_cast<unsigned char>(w[1])) && w[1] != '.';
}
}  // namespace

std::optional<std::string> Args::Front() {
  if (words_.empty() || IsOption(words_[0])) return std::nullopt;
  std::string w = words_.front();
  words_.erase(words_.begin());
  return w;
}

std::vector<std::string> Args::Rest() {
  std::vector<std::string> out;
  for (size_t i = 0; i < words_.size(); ++i) {
    if (words_[i] == "--") {
      out.insert(out.end(), words_.begin() + i + 1, words_.end());
      break;
    }
    if (IsOption(words_[i])) throw UsageError("unknown option " + words_[i]);
    out.push_back(words_[i]);
  }
  return out;
}

namespace {
const char* kUsage =
    "usage: minigame COMMAND [OPTIONS]\n"
    "\n"
    "commands:\n"
    "  play     run a mini-game in a window, or headless\n"
    "  launch   act as the host: hand the module a launch configuration directory\n"
    "  pack     build the scene bundle, the Lua bundle and config.txt of a game\n"
    "  check    check a game folder: scenes, prefabs, scripts and what they name\n"
    "  api      write the Lua API's type definitions for editors (--lua-defs OUT_DIR)\n"
    "  prefs    read and write the settings store\n"
    "  new      write a minimal working game to start from\n"
    "\n"
    "Run 'minigame COMMAND --help' for the options of a command.\n";
}  // namespace

int Run(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  std::map<std::string, std::function<int(Args)>> commands = {{"play", Play}, {"launch", Launch}, {"pack", Pack}, {"prefs", Prefs}, {"new", New},
                                                               {"check", Check}, {"api", Api}};
  if (words.empty() || words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
    std::fputs(kUsage, words.empty() ? stderr : stdout);
    return words.empty() ? 2 : 0;
  }
  auto it = commands.find(words[0]);
  if (it == commands.end()) {
    std::fprintf(stderr, "minigame: unknown command '%s' (try 'minigame --help')\n", words[0].c_str());
    return 2;
  }
  try {
    return it->second(Args(std::vector<std::string>(words.begin() + 1, words.end())));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "minigame %s: %s\n", words[0].c_str(), e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "minigame %s: %s\n", words[0].c_str(), e.what());
    return 1;
  }
}

}  // namespace mg::cli

#pragma once
#include <stdexcept>

namespace mg {

// An error of a game's script (it fails to load, or raises). Caught by the engine like any
// error, but counted and shown to the game's author (ScriptErrors).
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace mg

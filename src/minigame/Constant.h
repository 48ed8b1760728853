#pragma once

namespace mg {

class Engine;

// The off-screen local X left of the screen used by panel slides: -1080 - |W - 1080|, with W
// the asking engine's screen width in pixels.
class Constant {
 public:
  static int ScreenWidth(const Engine& engine);
  static int Compute(int screenWidthPixels);
};

}  // namespace mg

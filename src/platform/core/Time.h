#pragma once

namespace mg {

// Frame clock values, as seen by components during a frame.
struct Time {
  double deltaTime = 0;          // scaled seconds of this frame
  double unscaledDeltaTime = 0;  // real seconds of this frame
  double fixedDeltaTime = 0.02;  // physics step
  double time = 0;               // scaled seconds since start
  double unscaledTime = 0;
  double timeScale = 1;
  long long frameCount = 0;      // frames completed before this one
  int targetFrameRate = 60;
  double maximumDeltaTime = 1.0 / 3;  // a stall never becomes one huge step
  bool inFrame = false;              // inside Engine::Step
};

}  // namespace mg

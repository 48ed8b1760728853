#pragma once
#include <memory>
#include <string>

namespace mg {

class Engine;

struct PresentOptions {
  bool headless = false;          // never open a window
  std::string screenshotPath;     // PNG of the last frame, written by Finish
  double screenshotEvery = 0;     // seconds of play between screenshots into screenshotDir
  std::string screenshotDir;
  std::string title = "minigame";
};

// Shows the engine's frames: a window when a display is available (and not headless), or an
// off-screen surface for screenshots. Feeds window input into the engine.
class Presenter {
 public:
  virtual ~Presenter() = default;
  static std::unique_ptr<Presenter> Create(Engine& engine, const PresentOptions& options);
  // Pumps window events into the engine's input; false once the window was closed.
  virtual bool BeginFrame() = 0;
  // Draws the frame (when a window or a screenshot needs it).
  virtual void EndFrame() = 0;
  // Writes the last-frame screenshot if one was asked for; throws on a write failure.
  virtual void Finish() = 0;
  virtual bool windowed() const = 0;
  // Shows a script error on the panel at the top of the window and of screenshots (the log
  // carries the text too); an empty text clears the panel.
  virtual void ShowError(const std::string& text) = 0;
};

}  // namespace mg

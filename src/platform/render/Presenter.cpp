#include "platform/render/Presenter.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/assets/Sprite.h"
#include "platform/core/Engine.h"
#include "platform/render/Canvas.h"

namespace mg {

namespace {

constexpr int kWindowWidth = 540, kWindowHeight = 960;
constexpr int kShotWidth = 540, kShotHeight = 960;  // half the canvas: legible and small

// A window when one could be opened, else nothing on screen; screenshots are always drawn by an
// off-screen software renderer at a fixed size, so they do not depend on the window.
class SdlPresenter final : public Presenter {
 public:
  SdlPresenter(Engine& engine, const PresentOptions& o) : engine_(engine), options_(o) {
    if (!options_.screenshotDir.empty() && options_.screenshotEvery > 0) {
      std::error_code ec;
      std::filesystem::create_directories(options_.screenshotDir, ec);
      if (ec) throw std::runtime_error(options_.screenshotDir + ": cannot create the screenshot folder (" + ec.message() + ")");
    }
    if (!options_.headless) OpenWindow();
  }

  ~SdlPresenter() override {
    canvas_.reset();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  bool BeginFrame() override {
    if (!window_) return true;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) Handle(ev);
    return !closed_;
  }

  void EndFrame() override {
    if (window_) {
      canvas_->Draw(engine_, error_);
      SDL_RenderPresent(renderer_);
    }
    if (options_.screenshotEvery > 0 && !options_.screenshotDir.empty() &&
        engine_.time().time >= options_.screenshotEvery * (shots_ + 1)) {
      char name[32];
      std::snprintf(name, sizeof name, "shot_%04d.png", ++shots_);
      Shot((std::filesystem::path(options_.screenshotDir) / name).string());
      // A long frame writes one picture, not a burst.
      shots_ = std::max(shots_, static_cast<int>(std::floor(engine_.time().time / options_.screenshotEvery)));
    }
  }

  void Finish() override {
    if (!options_.screenshotPath.empty() && !finished_) Shot(options_.screenshotPath);
    finished_ = true;
  }

  bool windowed() const override { return window_ != nullptr; }

  void ShowError(const std::string& text) override {
    error_ = text;
  }

 private:
  void OpenWindow() {
    // A display means an X11 or Wayland session (or a driver named explicitly); SDL's off-screen
    // and dummy drivers show nothing, so they count as none.
    const char* driver = SDL_getenv("SDL_VIDEODRIVER");
    if (!driver && !SDL_getenv("DISPLAY") && !SDL_getenv("WAYLAND_DISPLAY")) return;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      engine_.log().Info(std::string("no display, running headless (") + SDL_GetError() + ")");
      return;
    }
    video_ = true;
    for (const char* none : {"offscreen", "dummy", "evdev"})
      if (SDL_strcasecmp(SDL_GetCurrentVideoDriver(), none) == 0) return;
    int w = kWindowWidth, h = kWindowHeight;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0 && h > usable.h * 9 / 10)
      h = usable.h * 9 / 10, w = h * 9 / 16;
    window_ = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    // No vsync: the host loop paces frames to the engine's target frame rate.
    if (window_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (window_ && !renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
      engine_.log().Info(std::string("cannot open a window, running headless (") + SDL_GetError() + ")");
      if (window_) SDL_DestroyWindow(window_), window_ = nullptr;
      return;
    }
    canvas_ = std::make_unique<CanvasRenderer>(renderer_);
  }

  // Window pixels (event coordinates) to canvas units; the output may be larger on HiDPI screens.
  Vec2 ToCanvas(float x, float y) const {
    int ow = 0, oh = 0, ww = 0, wh = 0;
    SDL_GetRendererOutputSize(renderer_, &ow, &oh);
    SDL_GetWindowSize(window_, &ww, &wh);
    float kx = ww > 0 ? float(ow) / ww : 1, ky = wh > 0 ? float(oh) / wh : 1;
    return Letterbox::Fit(ow, oh).ToCanvas({x * kx, y * ky});
  }

  void Handle(const SDL_Event& ev) {
    Input& in = engine_.input();
    int ww = 0, wh = 0;
    switch (ev.type) {
      case SDL_QUIT:
        closed_ = true;
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        // Touches arrive as finger events too; their synthesized mouse copies are skipped.
        if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT) break;
        Pointer(ev.type == SDL_MOUSEBUTTONDOWN ? 1 : -1, ToCanvas(float(ev.button.x), float(ev.button.y)));
        break;
      case SDL_MOUSEMOTION:
        if (ev.motion.which != SDL_TOUCH_MOUSEID) in.PointerMove(ToCanvas(float(ev.motion.x), float(ev.motion.y)));
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERUP:
      case SDL_FINGERMOTION: {
        if (ev.type == SDL_FINGERDOWN && !finger_) finger_ = true, fingerId_ = ev.tfinger.fingerId;
        if (!finger_ || ev.tfinger.fingerId != fingerId_) break;
        SDL_GetWindowSize(window_, &ww, &wh);
        Vec2 p = ToCanvas(ev.tfinger.x * ww, ev.tfinger.y * wh);
        if (ev.type == SDL_FINGERMOTION) {
          in.PointerMove(p);
        } else {
          if (ev.type == SDL_FINGERUP) finger_ = false;
          Pointer(ev.type == SDL_FINGERDOWN ? 1 : -1, p);
        }
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        if (ev.key.repeat) break;
        std::string name = SDL_GetKeyName(ev.key.keysym.sym);
        if (name.empty()) break;
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ev.type == SDL_KEYDOWN)
          in.KeyDown(name);
        else
          in.KeyUp(name);
        break;
      }
      default:
        break;
    }
  }

  // dir 1: down, -1: up. A press on the error panel dismisses it instead of reaching the game.
  void Pointer(int dir, Vec2 p) {
    Input& in = engine_.input();
    if (dir > 0 && !error_.empty() && p.y > kCanvasHeight / 2 - canvas_->errorPanelHeight()) {
      error_.clear();
      swallowUp_ = true;
      return;
    }
    if (dir < 0 && swallowUp_) {
      swallowUp_ = false;
      return;
    }
    if (dir > 0)
      in.PointerDown(p);
    else
      in.PointerUp(p);
  }

  void Shot(const std::string& path) {
    if (!offscreen_) offscreen_ = std::make_unique<OffscreenCanvas>(kShotWidth, kShotHeight);
    offscreen_->Render(engine_, error_);
    WritePng(*offscreen_->Pixels(), path);
  }

  Engine& engine_;
  PresentOptions options_;
  bool video_ = false, closed_ = false, finished_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<CanvasRenderer> canvas_;
  std::unique_ptr<OffscreenCanvas> offscreen_;
  std::string error_;
  int shots_ = 0;
  bool finger_ = false, swallowUp_ = false;
  SDL_FingerID fingerId_ = 0;
};

}  // namespace

std::unique_ptr<Presenter> Presenter::Create(Engine& engine, const PresentOptions& options) {
  return std::make_unique<SdlPresenter>(engine, options);
}

}  // namespace mg

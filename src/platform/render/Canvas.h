#pragma once
#include <memory>
#include <string>

#include "platform/core/Math.h"

struct SDL_Renderer;
struct SDL_Surface;

namespace mg {

class Engine;
struct Texture;

// Canvas space: 1080 x 1920 units, origin at the centre, y up.
constexpr float kCanvasWidth = 1080, kCanvasHeight = 1920;

// The canvas fitted into an output of w x h pixels, keeping its aspect (black bars around).
struct Letterbox {
  float scale = 1, left = 0, top = 0;  // pixels per unit; pixel offset of the canvas' top-left corner
  static Letterbox Fit(int w, int h);
  Vec2 ToPixel(Vec2 c) const { return {left + (c.x + kCanvasWidth / 2) * scale, top + (kCanvasHeight / 2 - c.y) * scale}; }
  Vec2 ToCanvas(Vec2 px) const { return {(px.x - left) / scale - kCanvasWidth / 2, kCanvasHeight / 2 - (px.y - top) / scale}; }
};

// Draws the engine's active scenes into an SDL renderer: every enabled Image and TextLabel in
// drawing order, then the error panel if there is one. Keeps the renderer's texture caches
// (sprite textures by Texture::id, rendered texts), so one instance belongs to one renderer.
class CanvasRenderer {
 public:
  explicit CanvasRenderer(SDL_Renderer* renderer);
  ~CanvasRenderer();
  CanvasRenderer(const CanvasRenderer&) = delete;
  CanvasRenderer& operator=(const CanvasRenderer&) = delete;

  // Clears the output and draws one frame (does not present).
  void Draw(Engine& engine, const std::string& error = {});
  // Height in canvas units of the error panel drawn by the last Draw (0: none).
  float errorPanelHeight() const;
  size_t cachedTextures() const;
  size_t cachedTexts() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A software renderer on an off-screen surface: screenshots, tests and headless benchmarks.
// Needs no display and no SDL video subsystem.
class OffscreenCanvas {
 public:
  OffscreenCanvas(int width, int height);
  ~OffscreenCanvas();
  OffscreenCanvas(const OffscreenCanvas&) = delete;
  OffscreenCanvas& operator=(const OffscreenCanvas&) = delete;

  void Render(Engine& engine, const std::string& error = {});
  // The pixels of the last Render, RGBA8.
  std::shared_ptr<Texture> Pixels() const;
  CanvasRenderer& renderer() { return *canvas_; }

 private:
  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<CanvasRenderer> canvas_;
};

}  // namespace mg

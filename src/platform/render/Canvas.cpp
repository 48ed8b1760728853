/*
 * Draws a frame by walking the engine's active entities and turning each enabled image or label
 * into textured or solid quads. Draw fits the canvas into the output, builds the canvas-to-pixel
 * matrix and records the scale and clip rectangle that the drawing helpers read. Sprite pixels go
 * through Upload and strings through Text, two caches that hold SDL textures between frames, and
 * Quad issues the SDL calls for both. Evict trims the caches after drawing, when no entry is in
 * use. The off-screen variant runs the same path on a software surface and can read the result
 * back.
 */
#include "platform/render/Canvas.h"

#include <SDL.h>

#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "platform/assets/Sprite.h"
#include "platform/core/Engine.h"
#include "platform/render/FontCache.h"
#include "platform/render/Shaders.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLabel.h"

namespace mg {

// The smaller ratio wins, so the whole canvas fits: 1000 x 960 gives min(0.926, 0.5) = 0.5, left =
// (1000 - 540) / 2 = 230 and top = 0. The lower bound keeps the scale above zero for an empty
// output, because ToCanvas divides by it.
Letterbox Letterbox::Fit(int w, int h) {
  Letterbox l;
  l.scale = std::max(std::min(w / kCanvasWidth, h / kCanvasHeight), 1e-6f);
  l.left = (w - kCanvasWidth * l.scale) / 2;
  l.top = (h - kCanvasHeight * l.scale) / 2;
  return l;
}

namespace {

constexpr int kEvictAfterFrames = 60;     // a text texture unused this long is dropped
constexpr int kMaxTextPixels = 512;       // font size cap in output pixels
constexpr Color kBackground{0.12f, 0.12f, 0.15f, 1};
constexpr const char* kMotionShader = "Custom/MotionEffect";
constexpr int kTrailCopies = 8;         // faded copies of the sprite along the trail
constexpr float kTrailOpacity = 0.75f;  // of the nearest copy at full strength

SDL_Color ToSdl(Color c) {
  auto u = [](float v) { return static_cast<Uint8>(std::lround(Clamp01(v) * 255)); };
  return {u(c.r), u(c.g), u(c.b), u(c.a)};
}

}  // namespace

// Owns the cached SDL textures but not the renderer, which must outlive it: destroying an SDL
// renderer also frees its textures, and the destructor here would then touch dead pointers.
struct CanvasRenderer::Impl {
  SDL_Renderer* r;
  std::shared_ptr<FontCache> fonts = FontCache::Get();
  uint64_t frame = 0;
  float panelHeight = 0;

  struct TextureEntry {
    // Weak, so the cache does not keep a sprite's texture alive; Evict drops the entry once the
    // source is gone.
    std::weak_ptr<Texture> source;
    SDL_Texture* tex;  // null when the upload failed
  };
  std::unordered_map<uint64_t, TextureEntry> textures;
  struct TextEntry {
    SDL_Texture* tex;
    int w, h;
    uint64_t lastUsed;
  };
  std::unordered_map<std::string, TextEntry> texts;
  // Scratch buffer for Text, a member so that its capacity is reused from one lookup to the next.
  std::string key;
  // Property ids of the motion shader, from the engine's table (looked up once).
  Shaders* shaderIds = nullptr;
  int moveDirId = 0, tintId = 0, alphaId = 0;
  float lastScale = 1;  // pixels per canvas unit of the frame being drawn
  SDL_Rect clip{};       // the canvas in output pixels, of the frame being drawn

  ~Impl() {
    for (auto& [id, e] : textures)
      if (e.tex) SDL_DestroyTexture(e.tex);
    for (auto& [k, e] : texts) SDL_DestroyTexture(e.tex);
  }

  // A failed upload is stored as null too, so it is logged once and not tried again every frame
  // while the entry lives.
  SDL_Texture* Upload(Log& log, const std::shared_ptr<Texture>& t) {
    auto it = textures.find(t->id);
    if (it != textures.end()) return it->second.tex;
    SDL_Texture* tex = nullptr;
    try {
      EnsurePixels(*t);
    } catch (const std::exception& e) {
      log.Error(std::string("render: ") + e.what());
    }
    // The buffer must cover the full image before SDL reads it row by row; widening to size_t
    // first keeps the product from overflowing int.
    if (t->width > 0 && t->height > 0 && t->rgba.size() >= size_t(t->width) * t->height * 4) {
      // ARGB8888 is the software renderer's fast blending path and native to the GPU ones.
      std::vector<Uint32> argb(size_t(t->width) * t->height);
      tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, t->width, t->height);
      if (tex && SDL_ConvertPixels(t->width, t->height, SDL_PIXELFORMAT_RGBA32, t->rgba.data(), t->width * 4,
                                   SDL_PIXELFORMAT_ARGB8888, argb.data(), t->width * 4) == 0 &&
          SDL_UpdateTexture(tex, nullptr, argb.data(), t->width * 4) == 0) {
        SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(tex, SDL_ScaleModeLinear);
      } else if (tex) {
        SDL_DestroyTexture(tex), tex = nullptr;
      }
    }
    if (!tex) log.Warning("render: cannot upload texture " + t->name + " (" + SDL_GetError() + ")");
    textures.emplace(t->id, TextureEntry{t, tex});
    return tex;
  }

  // The returned pointer stays valid when later inserts rehash the map, and ends only when Evict
  // erases the entry. A failed render is not cached, so the next call tries again.
  const TextEntry* Text(Log& log, const std::string& text, int px, bool bold, TextAlign align, int wrapPx) {
    // Size, weight and alignment share one number: 28 px bold is 28 * 8 + 4 = 228 plus the
    // alignment, which must stay below 4 to keep keys distinct. Colour is left out because it is
    // applied when drawing.
    key.assign(text).append(1, '\0').append(std::to_string(px * 8 + bold * 4 + static_cast<int>(align)));
    key.append(1, ':').append(std::to_string(wrapPx));
    auto it = texts.find(key);
    if (it == texts.end()) {
      SDL_Surface* s = fonts->Render(log, text, px, bold, align, wrapPx);
      if (!s) return nullptr;
      SDL_Texture* tex = SDL_CreateTextureFromSurface(r, s);
      TextEntry e{tex, s->w, s->h, frame};
      SDL_FreeSurface(s);
      if (!tex) return nullptr;
      SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
      it = texts.emplace(key, e).first;
    }
    it->second.lastUsed = frame;
    return &it->second;
  }

  // Draws the local rectangle (x0, y0)-(x1, y1) (y up) through P (local units to output pixels).
  // Whether a centred rectangle of `size` under P meets the canvas's clip rectangle.
  bool Visible(const Affine2& P, Vec2 size) const {
    // Example: a 100 x 40 rectangle turned by 90 degrees at scale 0.5 has |a| = |d| = 0 and |b| =
    // |c| = 0.5, so ex = 10 and ey = 25. Touching the clip edge counts as visible.
    float hx = std::fabs(size.x) / 2, hy = std::fabs(size.y) / 2;
    // The bounding box of the transformed rectangle: centre ± the absolute axes.
    float ex = std::fabs(P.a) * hx + std::fabs(P.c) * hy, ey = std::fabs(P.b) * hx + std::fabs(P.d) * hy;
    Vec2 o = P.Apply({0, 0});
    return o.x + ex >= float(clip.x) && o.x - ex <= float(clip.x + clip.w) && o.y + ey >= float(clip.y) &&
           o.y - ey <= float(clip.y + clip.h);
  }

  // A null texture means a solid fill in c. Unrotated quads use SDL's copy or fill calls, others
  // become two triangles.
  void Quad(SDL_Texture* tex, const Affine2& P, float x0, float y0, float x1, float y1, SDL_Color c) {
    Vec2 tl = P.Apply({x0, y1}), br = P.Apply({x1, y0});
    if (std::fabs(P.b) < 1e-5f && std::fabs(P.c) < 1e-5f) {  // axis-aligned: exact and fastest
      SDL_FRect dst{std::min(tl.x, br.x), std::min(tl.y, br.y), std::fabs(br.x - tl.x), std::fabs(br.y - tl.y)};
      if (!tex) {
        SDL_SetRenderDrawColor(r, c.r, c.g, c.b, c.a);
        SDL_RenderFillRectF(r, &dst);
        return;
      }
      // Modulation stays on the texture, and one cached texture may serve several draws, so it is
      // set each time.
      SDL_SetTextureColorMod(tex, c.r, c.g, c.b);
      SDL_SetTextureAlphaMod(tex, c.a);
      // dst has lost any mirroring through min and fabs, so it is restored here. P already
      // contains the canvas's y flip, which makes a negative d the upright case and a positive one
      // upside down.
      int flip = (P.a < 0 ? SDL_FLIP_HORIZONTAL : 0) | (P.d > 0 ? SDL_FLIP_VERTICAL : 0);
      if (flip)
        SDL_RenderCopyExF(r, tex, nullptr, &dst, 0, nullptr, static_cast<SDL_RendererFlip>(flip));
      else
        SDL_RenderCopyF(r, tex, nullptr, &dst);
      return;
    }
    Vec2 tr = P.Apply({x1, y1}), bl = P.Apply({x0, y0});
    // The colour travels in the vertices on this path, so the modulation left by an earlier copy
    // is set back to neutral.
    if (tex) SDL_SetTextureColorMod(tex, 255, 255, 255), SDL_SetTextureAlphaMod(tex, 255);
    const SDL_Vertex v[4] = {{{tl.x, tl.y}, c, {0, 0}}, {{tr.x, tr.y}, c, {1, 0}},
                             {{br.x, br.y}, c, {1, 1}}, {{bl.x, bl.y}, c, {0, 1}}};
    static const int idx[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(r, tex, v, 4, idx, 6);
  }

  void DrawImage(Engine& engine, const Image& img, const Affine2& P) {
    Color c = img.color;
    if (img.material) c = {c.r * img.material->color.r, c.g * img.material->color.g, c.b * img.material->color.b,
                           c.a * img.material->color.a};
    if (c.a <= 0 || img.size.x == 0 || img.size.y == 0) return;
    bool trail = img.material && img.material->shader && img.material->shader->name() == kMotionShader;
    // Off the canvas: no upload and no drawing (a trail may reach in from outside).
    if (!trail && !Visible(P, img.size)) return;
    SDL_Texture* tex = nullptr;
    // An image without a sprite goes on with a null texture and becomes a solid rectangle; one
    // whose upload failed is skipped, so no solid block appears in its place.
    if (img.sprite && img.sprite->texture && !(tex = Upload(engine.log(), img.sprite->texture))) return;
    if (trail) DrawTrail(engine, *img.material, tex, P, img.size, c);
    Quad(tex, P, -img.size.x / 2, -img.size.y / 2, img.size.x / 2, img.size.y / 2, ToSdl(c));
  }

  // The motion shader: faded copies of the sprite in the tint colour from the object back to
  // the lagging point ("_MoveDir": world direction and length), as strong as "_alpha".
  void DrawTrail(Engine& engine, const Material& m, SDL_Texture* tex, const Affine2& P, Vec2 size, Color c) {
    // Ids belong to one shader table, so they are looked up again when a different engine is
    // drawn.
    if (shaderIds != &engine.shaders()) {
      shaderIds = &engine.shaders();
      moveDirId = shaderIds->PropertyToID("_MoveDir");
      tintId = shaderIds->PropertyToID("_MotionTintColor");
      alphaId = shaderIds->PropertyToID("_alpha");
    }
    Material::Value dir = m.Get(moveDirId), tint = m.Get(tintId);
    float strength = Clamp01(m.GetFloat(alphaId)), length = dir.v[3];
    // Written as negated comparisons so that NaN is rejected as well.
    if (!(strength > 0) || !(length > 0) || !m.Has(tintId)) return;
    // A world offset moves the pixels by the letterbox scale, y flipped (canvas y grows up).
    // The farthest copy is drawn first and faintest.
    for (int i = kTrailCopies; i >= 1; --i) {
      float f = float(i) / kTrailCopies, along = length * f;
      Affine2 G = P;
      G.tx += dir.v[0] * along * lastScale;
      G.ty -= dir.v[1] * along * lastScale;
      // The last factor runs from 1/8 for the farthest copy (i = 8, f = 1) to 1 for the nearest (i
      // = 1, f = 1/8), giving opacities of about 0.09 and 0.75 before the other alphas.
      float a = c.a * tint.v[3] * strength * kTrailOpacity * (1 - f + 1.f / kTrailCopies);
      Quad(tex, G, -size.x / 2, -size.y / 2, size.x / 2, size.y / 2, ToSdl({tint.v[0], tint.v[1], tint.v[2], a}));
    }
  }

  // Glyphs are rasterised at their output size to stay sharp, then measured back in local units so
  // that P can place and rotate them.
  void DrawText(Log& log, const std::string& text, int fontSize, bool bold, TextAlign align, Vec2 size, Color color,
                const Affine2& P, bool top = false) {
    if (text.empty() || color.a <= 0) return;
    float sx = std::hypot(P.a, P.b), sy = std::hypot(P.c, P.d);  // output pixels per local unit
    // Font size 40 at scale 0.5 gives 20 px. Text over the cap comes out smaller than asked, as
    // its height is still divided by the true scale.
    int px = std::min(static_cast<int>(std::lround(fontSize * sy)), kMaxTextPixels);
    // Also guards the divisions below: a zero sy gives px = 0 and returns here.
    if (px < 2 || sx < 1e-4f) return;
    // A box narrower than one font size turns wrapping off (0) and leaves only the explicit
    // newlines.
    int wrap = size.x * sx >= px ? static_cast<int>(std::lround(size.x * sx)) : 0;
    const TextEntry* t = Text(log, text, px, bold, align, wrap);
    if (!t) return;
    float w = t->w / sx, h = t->h / sy;
    float x0 = align == TextAlign::Left ? -size.x / 2 : align == TextAlign::Right ? size.x / 2 - w : -w / 2;
    float y1 = top ? size.y / 2 : h / 2;
    Quad(t->tex, P, x0, y1 - h, x0 + w, y1, ToSdl(color));
  }

  // Runs every 60 frames and needs an age above 60, so a text goes 61 to 120 frames after its last
  // use. Sprite textures have no age limit.
  void Evict() {
    for (auto it = texts.begin(); it != texts.end();)
      if (frame - it->second.lastUsed > kEvictAfterFrames)
        SDL_DestroyTexture(it->second.tex), it = texts.erase(it);
      else
        ++it;
    for (auto it = textures.begin(); it != textures.end();)
      if (it->second.source.expired()) {
        if (it->second.tex) SDL_DestroyTexture(it->second.tex);
        it = textures.erase(it);
      } else {
        ++it;
      }
  }

  void Draw(Engine& engine, const std::string& error) {
    ++frame;
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(r, &w, &h);
    Letterbox lb = Letterbox::Fit(w, h);
    lastScale = lb.scale;
    // For a 540 x 960 output this is scale 0.5 with offset (270, 480), so the canvas top (0, 960)
    // lands on pixel row 480 - 480 = 0.
    const Affine2 L{lb.scale, 0, 0, -lb.scale, lb.left + kCanvasWidth / 2 * lb.scale, lb.top + kCanvasHeight / 2 * lb.scale};

    SDL_Rect canvas{static_cast<int>(std::lround(lb.left)), static_cast<int>(std::lround(lb.top)),
                    static_cast<int>(std::lround(kCanvasWidth * lb.scale)),
                    static_cast<int>(std::lround(kCanvasHeight * lb.scale))};
    // The previous frame's clip would cut the background fill after a resize.
    SDL_RenderSetClipRect(r, nullptr);
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
    if (canvas.x > 0 || canvas.y > 0 || canvas.w < w || canvas.h < h) {  // bars: one fill less when none
      SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
      SDL_RenderClear(r);
    }
    SDL_Color bg = ToSdl(kBackground);
    SDL_SetRenderDrawColor(r, bg.r, bg.g, bg.b, 255);
    SDL_RenderFillRect(r, &canvas);
    SDL_RenderSetClipRect(r, &canvas);  // the bars stay black
    clip = canvas;
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);

    Log& log = engine.log();
    engine.VisitActive([&](Entity& e) {
      // The transform's cached world matrix: recomputed only where something moved.
      Affine2 world = e.transform().WorldMatrix();
      for (auto& c : e.components()) {
        auto* g = dynamic_cast<const Graphic*>(c.get());
        if (!g || !g->IsActiveAndEnabled()) continue;
        if (auto* img = dynamic_cast<const Image*>(g))
          DrawImage(engine, *img, L * world);
        else if (auto* label = dynamic_cast<const TextLabel*>(g))
          DrawText(log, label->text(), label->fontSize, label->bold, label->align, label->size, label->color,
                   L * world);
      }
    });

    // Reset each frame so that a press is not tested against a panel that is no longer drawn.
    panelHeight = 0;
    if (!error.empty()) DrawError(log, lb, L, error);
    if (frame % kEvictAfterFrames == 0) Evict();
  }

  // A red panel over the top of the canvas with the message (tracebacks indent with tabs).
  void DrawError(Log& log, const Letterbox& lb, const Affine2& L, const std::string& message) {
    std::string error;
    for (char ch : message) ch == '\t' ? error.append("    ") : error.append(1, ch);
    const Vec2 textArea{kCanvasWidth - 60, kCanvasHeight / 2};
    // The text is measured first because the panel's height depends on it. DrawText later arrives
    // at the same size and wrap width, so it finds this entry in the cache.
    const TextEntry* t = nullptr;
    if (int px = static_cast<int>(std::lround(28 * lb.scale)); px >= 2)
      t = Text(log, error, px, false, TextAlign::Left, static_cast<int>(std::lround(textArea.x * lb.scale)));
    float textH = t ? std::min(t->h / lb.scale, textArea.y) : 0;
    // Leaves 20 units above and below the text. With textH = 100 the panel is 140 high and centred
    // at y = 890, so its top edge meets the canvas top at 960.
    panelHeight = textH + 40;
    Affine2 panel = L * Affine2::TRS({0, (kCanvasHeight - panelHeight) / 2}, 0, {1, 1});
    Quad(nullptr, panel, -kCanvasWidth / 2, -panelHeight / 2, kCanvasWidth / 2, panelHeight / 2, SDL_Color{150, 10, 10, 235});
    DrawText(log, error, 28, false, TextAlign::Left, {textArea.x, textH}, {1, 1, 1, 1}, panel, true);
  }
};

CanvasRenderer::CanvasRenderer(SDL_Renderer* renderer) : impl_(std::make_unique<Impl>()) { impl_->r = renderer; }
// Defined here, where Impl is complete, as unique_ptr needs to delete it.
CanvasRenderer::~CanvasRenderer() = default;
void CanvasRenderer::Draw(Engine& engine, const std::string& error) { impl_->Draw(engine, error); }
float CanvasRenderer::errorPanelHeight() const { return impl_->panelHeight; }
size_t CanvasRenderer::cachedTextures() const { return impl_->textures.size(); }
size_t CanvasRenderer::cachedTexts() const { return impl_->texts.size(); }

OffscreenCanvas::OffscreenCanvas(int width, int height) {
  surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  renderer_ = surface_ ? SDL_CreateSoftwareRenderer(surface_) : nullptr;
  if (!renderer_) {
    // Copied before the cleanup, which could change SDL's error. The surface is freed by hand
    // because a throwing constructor never reaches the destructor.
    std::string why = SDL_GetError();
    if (surface_) SDL_FreeSurface(surface_);
    throw std::runtime_error("cannot create an off-screen renderer (" + why + ")");
  }
  canvas_ = std::make_unique<CanvasRenderer>(renderer_);
}

OffscreenCanvas::~OffscreenCanvas() {
  // The order matters: cached textures belong to the renderer, and the renderer draws into the
  // surface.
  canvas_.reset();
  SDL_DestroyRenderer(renderer_);
  SDL_FreeSurface(surface_);
}

void OffscreenCanvas::Render(Engine& engine, const std::string& error) { canvas_->Draw(engine, error); }

// Each call returns a fresh copy with tightly packed rows, so a later Render does not alter it.
std::shared_ptr<Texture> OffscreenCanvas::Pixels() const {
  auto t = std::make_shared<Texture>();
  t->width = surface_->w;
  t->height = surface_->h;
  t->name = "screenshot";
  t->rgba.resize(size_t(t->width) * t->height * 4);
  if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, t->rgba.data(), t->width * 4) != 0)
    throw std::runtime_error(std::string("cannot read the off-screen pixels (") + SDL_GetError() + ")");
  return t;
}

}  // namespace mg

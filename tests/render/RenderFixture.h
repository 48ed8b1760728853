/*
 * Builds small scenes and flat-coloured sprites for tests, then reads texels back and compares
 * them with an expected colour, allowing a small error per channel.
 */
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "platform/assets/Sprite.h"
#include "platform/core/Engine.h"
#include "platform/render/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLabel.h"

namespace mgtest {

using namespace mg;

struct Rgba {
  int r, g, b, a;
};

// Fractions are cut off and points outside are clamped to the border, so the texture needs at
// least one texel. In a texture 4 wide, (1, 2) starts at byte (2 * 4 + 1) * 4 = 36.
inline Rgba PixelAt(const Texture& t, Vec2 px) {
  int x = std::clamp(int(px.x), 0, t.width - 1), y = std::clamp(int(px.y), 0, t.height - 1);
  const uint8_t* p = t.rgba.data() + (size_t(y) * t.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Alpha is left out: colours that differ only there count as near.
inline bool Near(Rgba p, Rgba q, int tolerance = 3) {
  return std::abs(p.r - q.r) <= tolerance && std::abs(p.g - q.g) <= tolerance && std::abs(p.b - q.b) <= tolerance;
}

inline Image* AddImage(Engine& e, Vec2 pos, Vec2 size, Color c, Transform* parent = nullptr) {
  Entity* ent = e.CreateEntity("img", parent);
  ent->transform().SetLocalPosition({pos.x, pos.y, 0});
  Image* img = ent->AddComponent<Image>();
  img->size = size;
  img->color = c;
  return img;
}

inline std::shared_ptr<Sprite> SolidSprite(int w, int h, Rgba c) {
  auto tex = std::make_shared<Texture>();
  tex->width = w, tex->height = h;
  for (int i = 0; i < w * h; ++i)
    tex->rgba.insert(tex->rgba.end(), {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), uint8_t(c.a)});
  auto s = std::make_shared<Sprite>();
  s->name = "solid";
  s->texture = tex;
  return s;
}

constexpr Rgba kRed{255, 0, 0, 255}, kBlack{0, 0, 0, 255};

}  // namespace mgtest

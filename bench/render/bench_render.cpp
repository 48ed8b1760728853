// A headless frame of a busy UI scene with and without drawing it, in one run: the baseline is
// the same frame without rendering (what a headless run without screenshots costs).
#include <benchmark/benchmark.h>

#include "platform/assets/Sprite.h"
#include "platform/core/Engine.h"
#include "platform/render/Canvas.h"
#include "platform/render/Presenter.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLabel.h"

using namespace mg;

namespace {

// Makes a square RGBA texture with the same shade in each colour byte; alpha is then overwritten
// separately.
std::shared_ptr<Sprite> MakeSprite(int size, uint8_t shade) {
  auto t = std::make_shared<Texture>();
  t->width = t->height = size;
  t->rgba.assign(size_t(size) * size * 4, shade);
  // Index 3 is the first alpha byte. Values run 3, 7 and so on to 251, then 255 % 255 gives 0, so
  // no texel is ever fully opaque.
  for (size_t i = 3; i < t->rgba.size(); i += 4) t->rgba[i] = uint8_t(i % 255);  // varied alpha
  auto s = std::make_shared<Sprite>();
  s->texture = t;
  return s;
}

// 200 images (three quarters with sprites, one in five rotated) under 10 panels, and 20 labels,
// one of which counts every frame.
struct Scene {
  Engine engine;
  std::vector<std::shared_ptr<Sprite>> sprites{MakeSprite(64, 200), MakeSprite(128, 120), MakeSprite(256, 60)};
  // Set by the constructor at panel 0's first label; Step dereferences it unchecked.
  TextLabel* counter = nullptr;
  long frame = 0;

  Scene() {
    for (int p = 0; p < 10; ++p) {
      Entity* panel = engine.CreateEntity("panel");
      panel->transform().SetLocalPosition({0, 860.f - p * 190, 0});
      for (int i = 0; i < 20; ++i) {
        Entity* e = engine.CreateEntity("img", &panel->transform());
        // Images are 90 wide but 52 apart, so neighbours overlap and their alpha has something to
        // blend with.
        e->transform().SetLocalPosition({-500.f + i * 52, 0, 0});
        // Indices 0, 5, 10 and 15 get 0, 75, 150 and 225 degrees.
        if (i % 5 == 0) e->transform().SetLocalEulerAngles({0, 0, 15.f * i});
        Image* img = e->AddComponent<Image>();
        img->size = {90, 90};
        img->color = {1, 1, 1, i % 3 ? 1.f : 0.6f};
        // Indices divisible by 4 stay without a sprite; the others cycle through the sizes, so 1
        // takes the 128 texture, 2 the 256 and 3 the 64.
        if (i % 4) img->sprite = sprites[size_t(i) % sprites.size()];
      }
      for (int l = 0; l < 2; ++l) {
        TextLabel* t = engine.CreateEntity("label", &panel->transform())->AddComponent<TextLabel>();
        t->transform().SetLocalPosition({l ? 300.f : -300.f, 60, 0});
        t->SetText(l ? "金币 x" + std::to_string(p) : "Level " + std::to_string(p + 1));
        t->size = {400, 60};
        t->fontSize = 40;
        if (p == 0 && l == 0) counter = t;
      }
    }
  }
  // The counter's text differs on every frame, so its label keeps changing while the rest of the
  // scene stays as built.
  void Step() {
    counter->SetText(std::to_string(++frame));
    engine.Step(1.0 / 60);
  }
};

void BM_FrameWithoutRendering(benchmark::State& state) {
  Scene s;
  for (auto _ : state) s.Step();
}

// The step sits between BeginFrame and EndFrame, so the difference from the baseline is the
// presenter's own cost per frame.
void BM_FrameHeadlessPresenterNoScreenshots(benchmark::State& state) {
  Scene s;
  PresentOptions o;
  o.headless = true;
  auto p = Presenter::Create(s.engine, o);
  for (auto _ : state) {
    p->BeginFrame();
    s.Step();
    p->EndFrame();
  }
}

// The two arguments are canvas width and height. Scene and canvas are built before the loop, so
// their construction is not timed.
void BM_FrameRendered(benchmark::State& state) {
  Scene s;
  OffscreenCanvas canvas(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) {
    s.Step();
    canvas.Render(s.engine);
    benchmark::DoNotOptimize(canvas.renderer().cachedTexts());
  }
}

}  // namespace

BENCHMARK(BM_FrameWithoutRendering);
BENCHMARK(BM_FrameHeadlessPresenterNoScreenshots);
BENCHMARK(BM_FrameRendered)->Args({540, 960})->Args({1080, 1920})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

/*
 * Renders small scenes offscreen and checks the result by reading single pixels. Most tests take
 * one path: fill an Engine with images or labels, render it into an OffscreenCanvas, take its
 * Pixels, and find the pixel for a canvas point with a Letterbox. That Letterbox must be fitted to
 * the same size as the canvas, or the probes land in the wrong place. Canvas points have their
 * origin in the middle with y up, while pixels start at the top left with y down. The first test
 * checks this mapping alone, since the others lean on it.
 */
#include <pthread.h>

#include <thread>

#include "RenderFixture.h"

using namespace mgtest;

// The canvas is 1080 x 1920 units, scaled by the smaller of the two ratios. For 800 x 900 these
// are 0.741 and 0.469, so the height decides and the picture is 506.25 pixels wide. For 600 x 2000
// the width decides: 0.556 * 960 puts the top edge 533.3 pixels above the centre.
TEST(Letterbox, MapsWindowPixelsToCanvasAndBack) {
  struct Case {
    int w, h;
    Vec2 pixel, canvas;
  } cases[] = {
      {540, 960, {270, 480}, {0, 0}},           // exact fit, centre
      {540, 960, {0, 0}, {-540, 960}},          // top-left corner
      {1080, 1920, {1080, 1920}, {540, -960}},  // bottom-right corner
      {800, 900, {400, 450}, {0, 0}},           // bars left and right
      {800, 900, {146.875f, 0}, {-540, 960}},   // 900/1920 = 0.46875; (800 - 506.25) / 2
      {1000, 1000, {500, 0}, {0, 960}},         // bars at the sides
      {600, 2000, {300, 1000 - 533.333f}, {0, 960}},  // bars top and bottom
  };
  for (const Case& c : cases) {
    Letterbox l = Letterbox::Fit(c.w, c.h);
    Vec2 got = l.ToCanvas(c.pixel);
    EXPECT_NEAR(got.x, c.canvas.x, 0.01) << c.w << "x" << c.h;
    EXPECT_NEAR(got.y, c.canvas.y, 0.01) << c.w << "x" << c.h;
    // Goes back from the computed point, so this checks that the two directions undo each other.
    Vec2 back = l.ToPixel(got);
    EXPECT_NEAR(back.x, c.pixel.x, 0.01);
    EXPECT_NEAR(back.y, c.pixel.y, 0.01);
  }
}

TEST(Canvas, DrawsImagesInPlaceWithBlackBars) {
  Engine engine;
  AddImage(engine, {300, 500}, {200, 200}, {1, 0, 0, 1});
  // Green appears nowhere else in the scene, and this image and the next must leave the background
  // as it is.
  Image* hidden = AddImage(engine, {-300, -500}, {200, 200}, {0, 1, 0, 1});
  hidden->SetEnabled(false);
  Image* inactive = AddImage(engine, {-300, 500}, {200, 200}, {0, 1, 0, 1});
  inactive->entity().SetActive(false);
  OffscreenCanvas canvas(800, 900);
  canvas.Render(engine);
  auto px = canvas.Pixels();
  Letterbox l = Letterbox::Fit(800, 900);

  EXPECT_TRUE(Near(PixelAt(*px, l.ToPixel({300, 500})), kRed));
  EXPECT_TRUE(Near(PixelAt(*px, l.ToPixel({390, 590})), kRed)) << "near the corner";
  EXPECT_FALSE(Near(PixelAt(*px, l.ToPixel({410, 610})), kRed)) << "just outside";
  // The side bars are 146.9 pixels wide here, so x = 5, 140 and 795 all fall inside them.
  for (Vec2 bar : {Vec2{5, 450}, Vec2{795, 10}, Vec2{140, 890}}) EXPECT_TRUE(Near(PixelAt(*px, bar), kBlack));
  // No image covers the centre, so this pixel serves as the background reference and the test
  // needs no fixed colour for it.
  Rgba bg = PixelAt(*px, l.ToPixel({0, 0}));
  EXPECT_FALSE(Near(bg, kBlack)) << "the canvas is not a bar";
  EXPECT_TRUE(Near(PixelAt(*px, l.ToPixel({-300, -500})), bg)) << "disabled image";
  EXPECT_TRUE(Near(PixelAt(*px, l.ToPixel({-300, 500})), bg)) << "inactive entity";
}

TEST(Canvas, AppliesRotationAndParentTransforms) {
  Engine engine;
  Image* bar = AddImage(engine, {0, 0}, {400, 40}, {1, 0, 0, 1});
  // After the turn the bar covers 20 units either side of x = 0 and 200 up and down, which the
  // probes at 150 tell apart from the unturned shape.
  bar->transform().SetLocalEulerAngles({0, 0, 90});
  // A child 200 units along a parent turned by 90 degrees and scaled by 2 ends up above it.
  Entity* parent = engine.CreateEntity("parent");
  parent->transform().SetLocalPosition({-300, -400, 0});
  parent->transform().SetLocalEulerAngles({0, 0, 90});
  parent->transform().SetLocalScale({2, 2, 1});
  AddImage(engine, {100, 0}, {30, 30}, {0, 0, 1, 1}, &parent->transform());
  OffscreenCanvas canvas(540, 960);
  canvas.Render(engine);
  auto px = canvas.Pixels();
  Letterbox l = Letterbox::Fit(540, 960);

  EXPECT_TRUE(Near(PixelAt(*px, l.ToPixel({0, 150})), kRed));
  EXPECT_TRUE(Near(PixelAt(*px, l.ToPixel({0, -150})), kRed));
  EXPECT_FALSE(Near(PixelAt(*px, l.ToPixel({150, 0})), kRed)) << "the unrotated extent is empty";
  EXPECT_TRUE(Near(PixelAt(*px, l.ToPixel({-300, -200})), {0, 0, 255, 255}));
  // Scaled by 2 the image reaches 30 units from its centre, so 25 is inside; unscaled it would end
  // at 15.
  EXPECT_TRUE(Near(PixelAt(*px, l.ToPixel({-300 + 25, -200 + 25})), {0, 0, 255, 255})) << "scaled to 60 units";
  // Where the child would be if the parent's rotation were ignored.
  EXPECT_FALSE(Near(PixelAt(*px, l.ToPixel({-100, -400})), {0, 0, 255, 255}));
}

TEST(Canvas, TintsSpritesWithColourAndAlphaInDrawingOrder) {
  Engine engine;
  AddImage(engine, {0, 0}, {600, 600}, {1, 0, 0, 1});
  Image* over = AddImage(engine, {0, 0}, {300, 300}, {0, 0, 1, 0.5f});
  // A white sprite leaves the tint as the only source of colour, so the expected values follow
  // from the blend alone: half of 255 over red gives 128 for both red and blue.
  over->sprite = SolidSprite(4, 4, {255, 255, 255, 255});
  Image* rotated = AddImage(engine, {0, 500}, {200, 200}, {0, 1, 0, 0.5f});
  // Shares the sprite with `over`, so both must use one uploaded texture. The count at the end
  // relies on this.
  rotated->sprite = over->sprite;
  rotated->transform().SetLocalEulerAngles({0, 0, 30});
  // Created first but marked to survive scene loads: drawn last, on top of everything.
  Image* survivor = AddImage(engine, {200, 0}, {50, 50}, {1, 1, 1, 1});
  engine.DontDestroyOnLoad(&survivor->entity());
  // Same place and size as the survivor but created later. By creation order alone this black
  // image would cover the white one.
  Image* under = AddImage(engine, {200, 0}, {50, 50}, {0, 0, 0, 1});
  (void)under;
  OffscreenCanvas canvas(540, 960);
  canvas.Render(engine);
  auto px = canvas.Pixels();
  Letterbox l = Letterbox::Fit(540, 960);

  EXPECT_TRUE(Near(PixelAt(*px, l.ToPixel({0, 0})), {128, 0, 128, 255}, 4));
  // Inside the red image, which reaches 300, but outside the blue one, which ends at 150.
  EXPECT_TRUE(Near(PixelAt(*px, l.ToPixel({250, -250})), kRed));
  Rgba green = PixelAt(*px, l.ToPixel({0, 500}));
  // 0.5 * 255 + 0.5 * 31 is 143. Red gets nothing from the tint and keeps half of 31, about 15.
  EXPECT_NEAR(green.g, 143, 6) << "half of green over the background (31, 31, 38)";
  EXPECT_NEAR(green.r, 15, 4);
  EXPECT_TRUE(Near(PixelAt(*px, l.ToPixel({200, 0})), {255, 255, 255, 255}));
  EXPECT_EQ(canvas.renderer().cachedTextures(), 1u) << "one upload per texture";
}

namespace {
// Pixels inside a canvas rectangle that differ from the background, and their mean x in canvas units.
std::pair<int, float> Ink(const Texture& t, const Letterbox& l, Vec2 centre, Vec2 size, Rgba bg) {
  int n = 0;
  float sum = 0;
  // a is the top-left pixel and b the bottom-right one. Canvas y points up, so the top edge is
  // centre.y plus half the height.
  Vec2 a = l.ToPixel({centre.x - size.x / 2, centre.y + size.y / 2}), b = l.ToPixel({centre.x + size.x / 2, centre.y - size.y / 2});
  for (int y = int(a.y); y < int(b.y); ++y)
    for (int x = int(a.x); x < int(b.x); ++x)
      if (!Near(PixelAt(t, {float(x), float(y)}), bg, 40)) ++n, sum += l.ToCanvas({float(x), float(y)}).x;
  // An area without ink returns a mean of 0 instead of dividing by zero.
  return {n, n ? sum / n : 0};
}
}  // namespace

TEST(Canvas, DrawsTextLabelsIncludingChinese) {
  struct Case {
    const char* text;
    TextAlign align;
    bool bold;
  } cases[] = {{"Score 120", TextAlign::Center, false},
               {"你好世界", TextAlign::Center, false},
               {"Go!", TextAlign::Left, true},
               {"Go!", TextAlign::Right, false},
               {"金币 x3", TextAlign::Center, true}};
  for (const Case& c : cases) {
    Engine engine;
    Entity* e = engine.CreateEntity("label");
    e->transform().SetLocalPosition({0, 300, 0});
    TextLabel* label = e->AddComponent<TextLabel>();
    label->SetText(c.text);
    label->size = {600, 120};
    label->fontSize = 60;
    label->align = c.align;
    label->bold = c.bold;
    label->color = {1, 1, 0, 1};
    OffscreenCanvas canvas(540, 960);
    canvas.Render(engine);
    auto px = canvas.Pixels();
    Letterbox l = Letterbox::Fit(540, 960);
    // Taken far below the label, where nothing is drawn.
    Rgba bg = PixelAt(*px, l.ToPixel({0, -500}));
    auto [ink, meanX] = Ink(*px, l, {0, 300}, {600, 120}, bg);
    EXPECT_GT(ink, 200) << c.text;
    // This area spans y from -150 to 150, while the label's box begins at 240, so ink here would
    // mean text outside its box.
    auto [outside, unused] = Ink(*px, l, {0, 0}, {600, 300}, bg);
    EXPECT_EQ(outside, 0) << c.text;
    // The box runs from -300 to 300. "Go!" is short, so its ink should centre about 50 units in
    // from the side it is aligned to, while centred text averages near 0.
    float expected = c.align == TextAlign::Left ? -250 : c.align == TextAlign::Right ? 250 : 0;
    EXPECT_NEAR(meanX, expected, 60) << c.text;
  }
}

TEST(Canvas, EvictsUnusedTextsAndDeadTextures) {
  Engine engine;
  TextLabel* label = engine.CreateEntity("counter")->AddComponent<TextLabel>();
  Image* img = AddImage(engine, {0, 0}, {100, 100}, {1, 1, 1, 1});
  img->sprite = SolidSprite(2, 2, {255, 0, 0, 255});
  OffscreenCanvas canvas(108, 192);
  // Gives the label 300 different texts, one per rendered frame. Keeping them all would grow the
  // cache without end, so old ones have to be dropped along the way.
  for (int i = 0; i < 300; ++i) {
    label->SetText(std::to_string(i));
    canvas.Render(engine);
  }
  EXPECT_LE(canvas.renderer().cachedTexts(), 121u);
  EXPECT_EQ(canvas.renderer().cachedTextures(), 1u);
  // Lets go of the test's reference to the sprite. The renders that follow give the renderer the
  // frames it needs to notice and release the upload.
  img->sprite.reset();
  for (int i = 0; i < 60; ++i) canvas.Render(engine);
  EXPECT_EQ(canvas.renderer().cachedTextures(), 0u) << "the texture is gone, so is its upload";
}

// Drawing and screenshots walk the object tree: as deep as objects may nest, on the 1 MiB stack
// of a Java host's thread.
TEST(Canvas, DrawsTheDeepestTreeOnASmallStack) {
  bool red = false;
  std::thread::id ran;
  // Runs entirely on the small thread and hands its results back through `red` and `ran`, which
  // are read after the join.
  auto body = [&] {
    Engine engine;
    Transform* at = &engine.CreateEntity("root")->transform();
    // Each entity becomes the child of the one before, so the tree is a single chain. None is
    // moved, which leaves the image at the canvas centre, where it is probed.
    for (int i = 0; i < kMaxHierarchyDepth - 1; ++i) at = &engine.CreateEntity("n", at)->transform();
    AddImage(engine, {0, 0}, {200, 200}, {1, 0, 0, 1}, at);
    at->entity().AddComponent<TextLabel>()->SetText("deep");
    engine.Step(1.0 / 60);
    OffscreenCanvas canvas(540, 960);
    canvas.Render(engine);
    red = Near(PixelAt(*canvas.Pixels(), Letterbox::Fit(540, 960).ToPixel({0, 0})), kRed);
    ran = std::this_thread::get_id();
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 1 << 20 bytes is 1 MiB. std::thread has no way to choose a stack size, hence the plain pthread
  // calls.
  pthread_attr_setstacksize(&attr, size_t(1) << 20);
  pthread_t t;
  // The lambda is passed by address; it stays alive because this function joins the thread before
  // returning.
  ASSERT_EQ(pthread_create(&t, &attr, [](void* p) -> void* { (*static_cast<decltype(body)*>(p))(); return nullptr; }, &body), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  // A default id would mean that the body never got to its end.
  EXPECT_NE(ran, std::thread::id());
  EXPECT_TRUE(red) << "the deepest image is drawn";
}

/*
 * Checks a motion trail effect in two halves: what the script writes into materials, and what the
 * renderer draws from such values. The fixture tests move an entity, step the engine by 1/60 s and
 * read direction, distance and strength back from the material copies the script made. The script
 * keeps a point that lags behind the entity, so a result depends on the frames stepped before it.
 * The last test uses no script: it fills a material by hand, renders offscreen and compares
 * pixels.
 */
#include <gtest/gtest.h>

#include "../render/RenderFixture.h"
#include "effects/MotionEffectScript.h"
#include "platform/render/Shaders.h"

using namespace mg;
using namespace mgtest;

namespace {

class Motion : public ::testing::Test {
 protected:
  Engine engine;
  Shaders& shaders = engine.shaders();
  // Makes a new material per call, so images share one only when they are given the same pointer.
  std::shared_ptr<Material> MaterialOf(const std::string& shader) {
    auto m = std::make_shared<Material>();
    m->shader = shaders.Find(shader);
    return m;
  }
  // Elements 0 to 2 hold the direction from the entity to its lagging point, and element 3 the
  // distance between the two.
  Material::Value Dir(const Material& m) { return m.Get(shaders.PropertyToID("_MoveDir")); }
  float Alpha(const Material& m) { return m.GetFloat(shaders.PropertyToID("_alpha")); }
  void Frame() { engine.Step(1.0 / 60); }
};

TEST_F(Motion, DrivesOwnInstancesOfTheRenderersUsingTheShaderAndNoOthers) {
  auto shared = MaterialOf("Custom/MotionEffect");
  auto foreign = MaterialOf("UI/Default");
  Entity* root = engine.CreateEntity("Dart");
  Image* body = root->AddComponent<Image>();
  body->material = shared;
  Entity* child = engine.CreateEntity("Flight", &root->transform());
  Image* flight = child->AddComponent<Image>();
  flight->material = shared;
  child->SetActive(false);  // inactive ones count too
  Entity* other = engine.CreateEntity("Shadow", &root->transform());
  Image* shadow = other->AddComponent<Image>();
  shadow->material = foreign;
  Image* plain = engine.CreateEntity("Plain", &root->transform())->AddComponent<Image>();
  Image* elsewhere = engine.CreateEntity("Elsewhere")->AddComponent<Image>();
  elsewhere->material = shared;

  auto* fx = root->AddComponent<MotionEffectScript>();
  fx->motionColor = {1, 0.5f, 0, 1};
  fx->maxMotion = 200;
  Frame();
  // The two are body and the inactive flight. Shadow uses another shader, plain has no material,
  // and elsewhere has the right one but is not under root.
  ASSERT_EQ(fx->matList.size(), 2u);
  EXPECT_EQ(fx->targetShader, shaders.Find("Custom/MotionEffect"));
  EXPECT_NE(body->material, shared);
  EXPECT_NE(flight->material, shared);
  EXPECT_NE(body->material, flight->material);
  EXPECT_EQ(shadow->material, foreign);
  EXPECT_FALSE(foreign->Has(shaders.PropertyToID("_MoveDir")));
  EXPECT_EQ(plain->material, nullptr);
  EXPECT_EQ(elsewhere->material, shared);
  EXPECT_FALSE(shared->Has(shaders.PropertyToID("_alpha"))) << "the shared material is untouched";

  // At rest: (0, 0, 0, 0) and strength 0, with the tint and 1 / maxMotion.
  Material& m = *body->material;
  for (float v : Dir(m).v) EXPECT_EQ(v, 0);
  EXPECT_EQ(Alpha(m), 0);
  EXPECT_FLOAT_EQ(m.GetFloat(shaders.PropertyToID("_InvMaxMotion")), 1 / 200.f);
  Material::Value tint = m.Get(shaders.PropertyToID("_MotionTintColor"));
  EXPECT_EQ(tint.v[1], 0.5f);

  // A jump of 100 units to the right: the lagging point follows by 10/60 of the way.
  root->transform().SetPosition({100, 0, 0});
  Frame();
  Material::Value d = Dir(m);
  // The entity went right, so the lagging point lies to its left and x is -1.
  EXPECT_FLOAT_EQ(d.v[0], -1);
  EXPECT_FLOAT_EQ(d.v[1], 0);
  // The gap was 100 and 10/60 of it is closed, which leaves 83.33. Divided by the maxMotion of 200
  // that gives a strength of about 0.417.
  EXPECT_NEAR(d.v[3], 100 * (1 - 10 / 60.0), 1e-3);
  EXPECT_NEAR(Alpha(m), d.v[3] / 200, 1e-5);
  EXPECT_EQ(Dir(*flight->material).v[3], d.v[3]);
  // At 5/6 of the gap kept per frame, 83.33 falls below 0.05 after about 41 frames, so 200 leaves
  // a wide margin.
  for (int i = 0; i < 200; ++i) Frame();
  EXPECT_EQ(Dir(m).v[3], 0) << "caught up: within 0.05 units it is at rest";
  EXPECT_EQ(Alpha(m), 0);
}

TEST_F(Motion, WithinTheRestDistanceNothingMoves) {
  Entity* e = engine.CreateEntity("Dart");
  e->AddComponent<Image>()->material = MaterialOf("Custom/MotionEffect");
  auto* fx = e->AddComponent<MotionEffectScript>();
  Frame();
  e->transform().SetPosition({0.04f, 0, 0});
  Frame();
  // The lagging point must stay at the origin and not creep 10/60 of the way towards 0.04.
  EXPECT_EQ(fx->lastPos, (Vec3{0, 0, 0}));
  EXPECT_EQ(Dir(*fx->matList[0]).v[3], 0);
  fx->maxMotion = 1;
  e->transform().SetPosition({0, 60, 0});
  Frame();
  // The lag is 60 * 5/6 = 50 units, which over a maxMotion of 1 would be a strength of 50 without
  // the clamp.
  EXPECT_EQ(Alpha(*fx->matList[0]), 1) << "clamped";
  fx->SetEnabled(false);
  // No frame is stepped after the disable, so the reset has to happen inside SetEnabled itself.
  EXPECT_EQ(Alpha(*fx->matList[0]), 0) << "no trail left behind when switched off";
  EXPECT_EQ(Dir(*fx->matList[0]).v[3], 0);
  // Moved while disabled: had the lagging point stayed at its old place, the first frame would
  // show a lag of over 400 units.
  e->transform().SetPosition({500, 60, 0});
  fx->SetEnabled(true);
  Frame();
  EXPECT_EQ(Alpha(*fx->matList[0]), 0) << "starts from where it is";
}

TEST(MotionShader, TheRendererDrawsATintedTrailBehindTheSpriteOnlyForTheMotionShader) {
  Engine engine;
  Shaders& s = engine.shaders();
  auto draw = [&](const std::string& shader) {
    Image* img = AddImage(engine, {0, 0}, {100, 100}, {1, 1, 1, 1});
    img->sprite = SolidSprite(4, 4, {255, 255, 255, 255});
    auto m = std::make_shared<Material>();
    m->shader = s.Find(shader);
    m->SetVector(s.PropertyToID("_MoveDir"), 0, -1, 0, 300);  // the lagging point is below
    m->SetColor(s.PropertyToID("_MotionTintColor"), {0, 1, 0, 1});
    m->SetFloat(s.PropertyToID("_alpha"), 1);
    img->material = m;
    OffscreenCanvas canvas(540, 960);
    canvas.Render(engine);
    auto px = canvas.Pixels();
    // The sprite is destroyed and a frame stepped before the next draw, so that the second picture
    // does not hold the first sprite as well.
    engine.Destroy(&img->entity());
    engine.Step(1.0 / 60);
    Letterbox l = Letterbox::Fit(540, 960);
    // Both outer points lie 120 units from the centre, outside the 100-unit sprite, so colour
    // found there does not come from the sprite itself.
    return std::make_tuple(PixelAt(*px, l.ToPixel({0, 0})), PixelAt(*px, l.ToPixel({0, -120})), PixelAt(*px, l.ToPixel({0, 120})));
  };
  auto [centre, below, above] = draw("Custom/MotionEffect");
  EXPECT_TRUE(Near(centre, {255, 255, 255, 255})) << "the sprite on top";
  EXPECT_GT(below.g, below.r + 40) << "green trail behind";
  auto [c2, below2, above2] = draw("UI/Default");
  // The trail runs downwards only, so the first picture's upper point serves as the plain
  // background colour.
  EXPECT_TRUE(Near(below2, above)) << "no trail for another shader";
  EXPECT_TRUE(Near(above2, above));
}

}  // namespace

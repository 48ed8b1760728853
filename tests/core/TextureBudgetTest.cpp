// Decoded textures: a per-image limit read from the header, and a budget for the whole game.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/assets/Resources.h"
#include "platform/assets/Sprite.h"
#include "platform/core/Engine.h"

using namespace mg;
namespace fs = std::filesystem;

namespace {
class TextureBudgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("mg-tex-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir / "Sprites");
  }
  void TearDown() override { fs::remove_all(dir); }
  // A PNG whose header claims w x h pixels: what a bomb looks like before decoding.
  void WriteHeaderOnlyPng(const std::string& name, uint32_t w, uint32_t h) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    auto be = [&](uint32_t v) {
      for (int s = 24; s >= 0; s -= 8) png += char((v >> s) & 0xff);
    };
    be(13);
    png += "IHDR";
    be(w);
    be(h);
    png += std::string("\x08\x06\x00\x00\x00", 5);
    be(0);  // CRC: the header check refuses before anything looks at it
    be(0);
    png += "IEND";
    be(0);
    std::ofstream(dir / "Sprites" / (name + ".png"), std::ios::binary) << png;
  }
  void WriteRealPng(const std::string& name, int w, int h) {
    Texture t;
    t.width = w;
    t.height = h;
    t.rgba.assign(size_t(w) * h * 4, 0x80);
    WritePng(t, (dir / "Sprites" / (name + ".png")).string());
  }
  fs::path dir;
};
}  // namespace

TEST_F(TextureBudgetTest, EightHugeSpritesAreRefusedByTheirHeaders) {
  Engine engine;
  engine.resources().SetRoot(dir.string());
  for (int i = 0; i < 8; ++i) {
    std::string name = "huge" + std::to_string(i);
    WriteHeaderOnlyPng(name, 8192, 8192);
    try {
      engine.resources().LoadSprite("Sprites/" + name);
      ADD_FAILURE() << "decoded " << name;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Sprites/" + name + ".png: image too large (8192x8192)");
    }
  }
  EXPECT_EQ(engine.resources().textureBytes(), 0u);
}

TEST_F(TextureBudgetTest, TheGameBudgetCountsLiveTextures) {
  EngineOptions o;
  o.limits.textureBudget = 40 * 1024;  // two 64 x 64 sprites (16 KiB each), not three
  Engine engine(o);
  engine.resources().SetRoot(dir.string());
  for (const char* n : {"a", "b", "c"}) WriteRealPng(n, 64, 64);
  auto a = engine.resources().LoadSprite("Sprites/a");
  auto b = engine.resources().LoadSprite("Sprites/b");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(engine.resources().textureBytes(), 2u * 64 * 64 * 4);
  try {
    engine.resources().LoadSprite("Sprites/c");
    ADD_FAILURE() << "past the budget";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Sprites/c.png: sprite 'Sprites/c' (64x64, 16 KiB decoded) does not fit the game's texture budget of 40 KiB (32 KiB in use)");
  }
  // Released textures no longer count.
  a.reset();
  engine.resources().ClearCache();
  EXPECT_EQ(engine.resources().textureBytes(), 64u * 64 * 4) << "b is still held";
  EXPECT_TRUE(engine.resources().LoadSprite("Sprites/c"));
  EXPECT_EQ(Engine().limits().textureBudget, size_t(256) << 20);
}

// Pixels are decoded when first needed: a run that draws nothing inflates no image, and a body
// that does not decode is reported once, at that moment, naming the sprite.
TEST_F(TextureBudgetTest, PixelsAreDecodedWhenFirstNeeded) {
  Engine engine;
  engine.resources().SetRoot(dir.string());
  WriteRealPng("ok", 4, 2);
  auto ok = engine.resources().LoadSprite("Sprites/ok");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size().x, 4);
  EXPECT_EQ(ok->size().y, 2);
  EXPECT_TRUE(ok->texture->rgba.empty());
  EXPECT_EQ(engine.resources().textureBytes(), 4u * 2 * 4) << "counted as decoded before it is";
  EnsurePixels(*ok->texture);
  ASSERT_EQ(ok->texture->rgba.size(), 4u * 2 * 4);
  EXPECT_EQ(ok->texture->rgba[0], 0x80);

  // Flip bytes inside the image data: the header still checks out, the body does not decode.
  std::string png = ReadFile((dir / "Sprites/ok.png").string()).value();
  size_t idat = png.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  for (size_t i = idat + 6; i < idat + 10; ++i) png[i] = char(~png[i]);
  std::ofstream(dir / "Sprites/bad.png", std::ios::binary) << png;
  auto bad = engine.resources().LoadSprite("Sprites/bad");
  ASSERT_TRUE(bad);
  try {
    EnsurePixels(*bad->texture);
    ADD_FAILURE() << "a corrupt body decoded";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Sprites/bad.png: not a readable image (", 0), 0u) << e.what();
  }
  EXPECT_NO_THROW(EnsurePixels(*bad->texture)) << "reported once";
  EXPECT_TRUE(bad->texture->rgba.empty());
}

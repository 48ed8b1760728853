/*
 * Runs the Presenter headless and in a real window, and checks what it writes, shows and feeds to
 * the engine. The headless tests set PresentOptions, go through BeginFrame, Engine::Step and
 * EndFrame in that order where they need frames, call Finish, and decode the PNG from a temporary
 * directory. The window test sends SDL events through the queue and reads them back from the
 * engine's input. Several tests change environment variables that SDL reads, so they put them back
 * or unset them for the tests that follow.
 */
#include <SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "RenderFixture.h"
#include "platform/render/Presenter.h"

using namespace mgtest;
namespace fs = std::filesystem;

namespace {
// Process id and test name together keep runs at the same time out of each other's directories.
// Tests declare it first, so the directory is removed after the engine and presenter are gone.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("mg_render_" + std::to_string(::getpid()) + "_" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

// Read in binary, as a PNG must not be altered. A file that cannot be opened gives an empty
// string, and the decoding that follows has to deal with it.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

TEST(Presenter, HeadlessScreenshotIsThePngOfTheLastFrame) {
  TempDir dir;
  Engine engine;
  Image* img = AddImage(engine, {0, 0}, {400, 400}, {0, 1, 0, 1});
  PresentOptions o;
  o.headless = true;
  o.screenshotPath = (dir.path / "last.png").string();
  auto p = Presenter::Create(engine, o);
  EXPECT_FALSE(p->windowed());
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(p->BeginFrame());
    engine.Step(1.0 / 60);
    p->EndFrame();
  }
  EXPECT_FALSE(fs::exists(o.screenshotPath)) << "written by Finish only";
  // Changed after the last EndFrame and without another step. Red in the file therefore shows that
  // Finish draws the scene anew and does not save the green frame it already had.
  img->color = {1, 0, 0, 1};
  p->Finish();
  auto png = DecodeImage(ReadFile(o.screenshotPath), "last.png");
  ASSERT_EQ(png->width, 540);
  ASSERT_EQ(png->height, 960);
  EXPECT_TRUE(Near(PixelAt(*png, {270, 480}), kRed)) << "the state at Finish";
  // No temporary file may stay behind next to the finished image.
  EXPECT_FALSE(fs::exists(o.screenshotPath + ".tmp"));
}

TEST(Presenter, ScreenshotsEverySecondsOfPlay) {
  TempDir dir;
  Engine engine;
  AddImage(engine, {0, 0}, {400, 400}, {0, 0, 1, 1});
  PresentOptions o;
  o.headless = true;
  o.screenshotEvery = 0.25;
  o.screenshotDir = (dir.path / "shots").string();  // created when missing
  auto p = Presenter::Create(engine, o);
  // 63 frames of 1/60 s pass 0.25, 0.5, 0.75 and 1.0 s, which makes four shots. The few frames
  // beyond one second keep rounding from losing the last.
  for (int i = 0; i < 63; ++i) {  // 1.05 s
    p->BeginFrame();
    engine.Step(1.0 / 60);
    p->EndFrame();
  }
  p->Finish();
  std::vector<std::string> names;
  for (auto& f : fs::directory_iterator(o.screenshotDir)) names.push_back(f.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"shot_0001.png", "shot_0002.png", "shot_0003.png", "shot_0004.png"}));
  auto png = DecodeImage(ReadFile(fs::path(o.screenshotDir) / "shot_0002.png"), "shot");
  EXPECT_TRUE(Near(PixelAt(*png, {270, 480}), {0, 0, 255, 255}));
}

TEST(Presenter, ScreenshotWriteFailureThrows) {
  Engine engine;
  PresentOptions o;
  o.headless = true;
  // Unlike screenshotDir above, the missing parent of a single screenshot is not created. Create
  // still succeeds, and the failure surfaces in Finish.
  o.screenshotPath = "/nonexistent-dir/x.png";
  auto p = Presenter::Create(engine, o);
  EXPECT_THROW(p->Finish(), std::runtime_error);
}

TEST(Presenter, ScriptErrorShowsInTheHeadlessScreenshot) {
  TempDir dir;
  Engine engine;
  PresentOptions o;
  o.headless = true;
  o.screenshotPath = (dir.path / "error.png").string();
  auto p = Presenter::Create(engine, o);
  const std::string text = "main.lua:12: attempt to call a nil value (global 'Foo')\nstack traceback:\n\tmain.lua:12: in function 'Start'";
  p->ShowError(text);
  p->Finish();
  auto png = DecodeImage(ReadFile(o.screenshotPath), "error.png");
  // Close to the top right corner, so it reads the panel's own red rather than the text.
  Rgba top = PixelAt(*png, {530, 5});
  EXPECT_GT(top.r, 120);
  EXPECT_LT(top.g, 40);
  // Counts nearly white pixels in the top 100 rows. The wide tolerance takes in the softened edges
  // of the letters.
  int white = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 540; ++x) white += Near(PixelAt(*png, {float(x), float(y)}), {255, 255, 255, 255}, 60);
  EXPECT_GT(white, 100) << "the message is written on the panel";
  Rgba below = PixelAt(*png, {270, 700});
  EXPECT_LT(below.r, 60) << "the panel covers the top only";
}

// An empty text clears the panel: a good reload takes the fixed error off the screen.
TEST(Presenter, AnEmptyErrorClearsThePanel) {
  TempDir dir;
  Engine engine;
  PresentOptions o;
  o.headless = true;
  o.screenshotPath = (dir.path / "cleared.png").string();
  auto p = Presenter::Create(engine, o);
  engine.scriptErrors().AddListener([&](const std::string& t) { p->ShowError(t); });
  // Goes the way a script error takes in the engine: Report hands the text to the listener, and
  // Resolved has to reach it as an empty text.
  engine.scriptErrors().Report("Breaker.lua:3: '=' expected near 'x'");
  engine.scriptErrors().Resolved();
  p->Finish();
  // The listener refers to the local `p`, which is destroyed before the engine, so it must not
  // stay registered.
  engine.scriptErrors().ClearListeners();
  auto png = DecodeImage(ReadFile(o.screenshotPath), "cleared.png");
  Rgba top = PixelAt(*png, {530, 5});
  EXPECT_LT(top.r, 120) << "no red panel after the fix";
}

// Restores an environment variable when it goes.
struct EnvRestore {
  std::string name;
  std::optional<std::string> value;
  explicit EnvRestore(std::string n) : name(std::move(n)) {
    // getenv returns null for an unset variable. The optional then stays empty, which keeps
    // "unset" apart from "set to nothing" when the destructor restores it.
    if (const char* v = std::getenv(name.c_str())) value = v;
  }
  ~EnvRestore() {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
};

TEST(Presenter, FallsBackToHeadlessWithoutADisplay) {
  // Saves both values before they are unset, and restores them on leaving, so the window test
  // below still finds its display.
  EnvRestore display("DISPLAY"), wayland("WAYLAND_DISPLAY");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  Engine engine;
  auto p = Presenter::Create(engine, PresentOptions{});
  // Default options do not ask for headless mode, so this result comes from the missing display
  // alone.
  EXPECT_FALSE(p->windowed());
  EXPECT_TRUE(p->BeginFrame());
  p->EndFrame();
  p->Finish();
  setenv("SDL_VIDEODRIVER", "offscreen", 1);  // shows nothing, so it counts as no display
  EXPECT_FALSE(Presenter::Create(engine, PresentOptions{})->windowed());
  unsetenv("SDL_VIDEODRIVER");
}

// The X11 video driver leaves allocations of the system's D-Bus and Mesa libraries behind. Mesa's
// driver is unloaded before the leak check runs, so it is kept loaded to be recognised: whichever
// driver the GL loader picked, found among the loaded objects by its file name.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  // LeakSanitizer calls this function by name and ignores leaks whose stack matches one of these
  // patterns, given one per line.
  return "leak:libdbus-1.so\nleak:swrast_dri.so\nleak:libLLVM\nleak:libGLX_mesa.so\n";
}

// Works in two passes: collects the paths of the loaded drivers, then pins each of them. It has no
// effect before a driver is loaded, so it is called once the window exists.
void KeepGlDriversLoaded() {
  std::vector<std::string> drivers;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        std::string_view path = info->dlpi_name ? info->dlpi_name : "";
        if (path.ends_with("_dri.so")) static_cast<std::vector<std::string>*>(out)->emplace_back(path);
        // Zero continues with the next object; any other value would end the listing.
        return 0;
      },
      &drivers);
  // RTLD_NOLOAD loads nothing new and just finds the library that is already there. RTLD_NODELETE
  // then keeps it in memory when its last user closes it.
  for (auto& d : drivers) dlopen(d.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// ctest runs this binary in a virtual X server (xvfb-run); run by hand it needs a display too.
TEST(Presenter, WindowFeedsPointerAndKeysAndCloses) {
  ASSERT_TRUE(std::getenv("DISPLAY")) << "needs an X display: run it through ctest, or under xvfb-run -a";
  Engine engine;
  AddImage(engine, {0, 0}, {400, 400}, {1, 0, 0, 1});
  auto p = Presenter::Create(engine, PresentOptions{});
  ASSERT_TRUE(p->windowed());
  KeepGlDriversLoaded();
  SDL_Window* w = nullptr;
  // The presenter's window is looked up through SDL, which numbers windows from 1, so the first
  // fifteen ids are tried.
  for (Uint32 id = 1; id < 16 && !w; ++id) w = SDL_GetWindowFromID(id);
  ASSERT_NE(w, nullptr);
  int ww = 0, wh = 0;
  SDL_GetWindowSize(w, &ww, &wh);
  Letterbox l = Letterbox::Fit(ww, wh);
  Vec2 target = l.ToPixel({100, -200});
  // The server's pointer agrees with the click. The warp's motion comes from the X server after
  // every event the window's start-up made, so once it has been taken none of those is on its way.
  struct Warp {
    // SDL reports whole pixels, so the target is cut to integers here and in the click below, and
    // the watch can compare for equality.
    int x, y;
    bool seen = false;
  } warp{int(target.x), int(target.y)};
  // Called for events as they enter SDL's queue, so it sees the motion even though BeginFrame
  // takes the event out. For a watch the return value has no meaning.
  SDL_EventFilter onMotion = [](void* data, SDL_Event* e) {
    auto* seen = static_cast<Warp*>(data);
    if (e->type == SDL_MOUSEMOTION && e->motion.x == seen->x && e->motion.y == seen->y) seen->seen = true;
    return 1;
  };
  SDL_AddEventWatch(onMotion, &warp);
  SDL_WarpMouseInWindow(w, warp.x, warp.y);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!warp.seen && std::chrono::steady_clock::now() < end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // Given no event to fill, the wait leaves what it finds in the queue for BeginFrame to take.
    // The timeout is at least 1 ms, as the remaining time may round down to zero.
    SDL_WaitEventTimeout(nullptr, int(std::max<long long>(1, left.count())));
    p->BeginFrame();
  }
  // Removed before the assertion, which may leave the function and end the life of `warp`.
  SDL_DelEventWatch(onMotion, &warp);
  ASSERT_TRUE(warp.seen) << "no motion from the pointer warp";

  SDL_Event ev{};
  ev.type = SDL_MOUSEBUTTONDOWN;
  ev.button.button = SDL_BUTTON_LEFT;
  ev.button.state = SDL_PRESSED;
  ev.button.x = int(target.x), ev.button.y = int(target.y);
  SDL_PushEvent(&ev);
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_ESCAPE;
  SDL_PushEvent(&key);
  // One BeginFrame must take both pushed events, so the click and the key count as pressed in the
  // same frame.
  ASSERT_TRUE(p->BeginFrame());
  EXPECT_TRUE(engine.input().GetPointerDown());
  EXPECT_TRUE(engine.input().GetKeyDown("escape"));
  // Two pixels of tolerance, divided by the scale to give canvas units, cover the cut to whole
  // pixels.
  EXPECT_NEAR(engine.input().pointerPosition().x, 100, 2 / l.scale);
  EXPECT_NEAR(engine.input().pointerPosition().y, -200, 2 / l.scale);
  engine.Step(1.0 / 60);
  p->EndFrame();

  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  // A quit event shows up as false from BeginFrame, which tells the main loop to stop.
  EXPECT_FALSE(p->BeginFrame());
  // Repeated before Finish to pin a driver that was loaded after the first call.
  KeepGlDriversLoaded();
  p->Finish();
}

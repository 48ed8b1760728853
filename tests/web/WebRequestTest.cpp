// Downloads against a real HTTP server on the loopback interface.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/assets/Resources.h"
#include "platform/assets/Sprite.h"
#include "platform/core/Component.h"
#include "platform/core/Engine.h"
#include "platform/web/WebRequest.h"

namespace mg {
namespace {

using namespace std::chrono_literals;

// Encodes a flat image by way of a temporary file, which is read back and removed. The process id
// in the name keeps test processes running side by side from overwriting each other's file.
std::string PngBytes(int w, int h) {
  Texture t;
  t.width = w;
  t.height = h;
  t.rgba.assign(size_t(w) * h * 4, 0x40);
  std::string file = (std::filesystem::temp_directory_path() / ("mg-web-" + std::to_string(::getpid()) + ".png")).string();
  WritePng(t, file);
  auto b = ReadFile(file);
  std::filesystem::remove(file);
  return *b;
}

// A port on which nothing listens (bound, then released).
int ClosedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, which lets the system pick a free one; getsockname then tells which it
  // was.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  // The address holds the port in network byte order.
  return ntohs(a.sin_port);
}

EngineOptions Options() {
  EngineOptions o;
  o.persistentDataPath = std::filesystem::temp_directory_path().string();
  return o;
}

// Three parties work together here: the server answers on its own thread, the engine's worker
// downloads, and the test thread steps frames, which is when a result becomes visible on the
// request.
class WebTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Get("/avatar.png", [this](const httplib::Request&, httplib::Response& res) { res.set_content(png, "image/png"); });
    server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("nope", "text/plain");
    });
    server.Get("/garbage", [](const httplib::Request&, httplib::Response& res) { res.set_content("not an image", "image/png"); });
    server.Get("/broken.png", [this](const httplib::Request&, httplib::Response& res) {
      std::string b = png;
      // A PNG starts with 8 bytes of signature and 25 of header chunk; the next chunk's length and
      // type take 8 more, so its data begins at 41. The last 16 bytes are that chunk's checksum
      // and the 12-byte end chunk.
      for (size_t i = 41; i < b.size() - 16; ++i) b[i] = 'x';  // chunks intact, pixel data not
      res.set_content(b, "image/png");
    });
    server.Get("/cut.png", [this](const httplib::Request&, httplib::Response& res) {
      // Keeps the 33 bytes of signature and header. The next four, all 'x', are then read as a
      // chunk length of over two billion, far past the end.
      res.set_content(png.substr(0, 33) + std::string(40, 'x'), "image/png");
    });
    server.Get("/huge.png", [this](const httplib::Request&, httplib::Response& res) {
      std::string b = png;
      // Width and height are two big-endian 32-bit numbers at offset 16. The explicit length of 8
      // is needed because the literal starts with a zero byte, where a plain C string would end.
      b.replace(16, 8, std::string("\0\1\0\0\0\1\0\0", 8));  // 65536 x 65536 in the header
      res.set_content(b, "image/png");
    });
    server.Get("/big", [](const httplib::Request&, httplib::Response& res) { res.set_content(std::string(2000, 'b'), "text/plain"); });
    server.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
      // Sends eight parts of 500 bytes without announcing a total, so a size limit can only take
      // effect while the body is arriving.
      res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
        if (offset >= 4000) {
          sink.done();
          return true;
        }
        std::string part(500, 'c');
        return sink.write(part.data(), part.size());
      });
    });
    server.Get("/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/avatar.png"); });
    // The first URL is allowed, so the scheme has to be checked again when the redirect is
    // followed.
    server.Get("/to-file", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd"); });
    server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      slow.Enter();
      // The limit lets the handler finish even in a test that does not release it before its end.
      slow.AwaitRelease(3s);
      res.set_content("late", "text/plain");
    });
    // One server thread: the server library is not built for the thread sanitizer, and its
    // worker threads would show up as races that are not ours.
    server.new_task_queue = [] { return new httplib::ThreadPool(1); };
    // Binding here, before the thread starts, makes the port known to the test and lets
    // connections queue until the server listens.
    port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  void TearDown() override {
    // Released first, since the only server thread may be waiting in the slow handler and the join
    // below would wait with it.
    slow.Release();
    server.stop();
    thread.join();
  }

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

  // Steps frames until the request is done; bounded in frames and time.
  bool Finish(const std::shared_ptr<WebRequest>& r) {
    // Results are delivered only inside a step, so stepping alternates with waiting for the worker
    // to hand something over.
    for (int i = 0; i < 3000 && !r->isDone(); ++i) {
      engine.Step(1.0 / 60);
      engine.mainThread().AwaitWork(20s);
    }
    return r->isDone();
  }

  std::string png = PngBytes(3, 2);
  httplib::Server server;
  int port = 0;
  std::thread thread;
  // The slow handler answers late: when released, or after a few seconds.
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    // A count rather than a flag, so a test can tell that exactly one request arrived.
    int entered = 0;
    bool released = false;
    void Enter() {
      std::lock_guard lock(m);
      ++entered;
      cv.notify_all();
    }
    bool AwaitEntered() {
      std::unique_lock lock(m);
      return cv.wait_for(lock, 20s, [&] { return entered > 0; });
    }
    // The outcome of the wait is ignored: released or timed out, the handler goes on to answer.
    void AwaitRelease(std::chrono::seconds limit) {
      std::unique_lock lock(m);
      cv.wait_for(lock, limit, [&] { return released; });
    }
    void Release() {
      std::lock_guard lock(m);
      // Set under the lock, so a waiter that has just checked it cannot miss the notification. It
      // stays set, and later requests pass straight through.
      released = true;
      cv.notify_all();
    }
    int Entered() {
      std::lock_guard lock(m);
      return entered;
    }
  } slow;
  // Declared last, so it is destroyed first, while the server and the gate still exist.
  Engine engine{Options()};
};

TEST_F(WebTest, TextureArrivesOnlyWithAFrame) {
  auto r = WebRequest::GetTexture(engine, Url("/avatar.png"));
  // Waits without stepping a frame: the download is finished and queued, yet the request must
  // still look untouched.
  engine.mainThread().AwaitPending(1, 20s);
  ASSERT_EQ(engine.mainThread().Pending(), 1u) << "the worker hands the result to the main thread";
  EXPECT_FALSE(r->isDone());
  EXPECT_EQ(r->status(), WebStatus::Pending);
  EXPECT_EQ(r->texture(), nullptr);
  engine.Step(1.0 / 60);
  ASSERT_TRUE(r->isDone());
  EXPECT_EQ(r->status(), WebStatus::Ok);
  EXPECT_EQ(r->error(), "");
  EXPECT_EQ(r->responseCode(), 200);
  ASSERT_NE(r->texture(), nullptr);
  EXPECT_EQ(r->texture()->width, 3);
  EXPECT_EQ(r->texture()->height, 2);
  EXPECT_EQ(r->texture()->rgba.size(), 3u * 2 * 4);
}

TEST_F(WebTest, Outcomes) {
  WebRequestOptions small;
  // Half the size of the /big body and a quarter of the /chunked one.
  small.maxBodyBytes = 1000;
  std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/avatar.png";
  struct Case {
    std::string url;
    bool texture;
    WebRequestOptions options;
    WebStatus status;
    long code;
    std::string error;  // prefix
  } cases[] = {
      {Url("/avatar.png"), false, {}, WebStatus::Ok, 200, ""},
      {Url("/redirect"), true, {}, WebStatus::Ok, 200, ""},
      {Url("/missing"), true, {}, WebStatus::HttpError, 404, "HTTP 404"},
      {Url("/garbage"), true, {}, WebStatus::DecodeError, 200, "response body: not a PNG or JPEG image"},
      {Url("/broken.png"), true, {}, WebStatus::DecodeError, 200, "response body: not a readable image"},
      {Url("/cut.png"), true, {}, WebStatus::DecodeError, 200, "response body: damaged PNG (a chunk runs past the end)"},
      {Url("/huge.png"), true, {}, WebStatus::DecodeError, 200, "response body: image too large (65536x65536)"},
      {Url("/big"), false, small, WebStatus::TransportError, 0, "response body larger than 1000 bytes"},
      {Url("/chunked"), false, small, WebStatus::TransportError, 0, "response body larger than 1000 bytes"},
      {Url("/to-file"), false, {}, WebStatus::TransportError, 0, ""},
      {closed, true, {}, WebStatus::TransportError, 0, "Failed to connect to 127.0.0.1 port"},
      {"file:///etc/passwd", false, {}, WebStatus::TransportError, 0, "only http and https URLs are allowed"},
      {"ftp://127.0.0.1/x", false, {}, WebStatus::TransportError, 0, "only http and https URLs are allowed"},
      {"", false, {}, WebStatus::TransportError, 0, "only http and https URLs are allowed"},
  };
  for (auto& c : cases) {
    auto r = c.texture ? WebRequest::GetTexture(engine, c.url, c.options) : WebRequest::Get(engine, c.url, c.options);
    // Holds for refused URLs too: even a failure known at once is reported later, not from the
    // call itself.
    EXPECT_FALSE(r->isDone()) << c.url;
    ASSERT_TRUE(Finish(r)) << c.url;
    EXPECT_EQ(r->status(), c.status) << c.url << " " << r->error();
    EXPECT_EQ(r->transportFailed(), c.status == WebStatus::TransportError) << c.url;
    // A transport failure has code 0, also when a server had begun to answer, as with the
    // oversized bodies.
    EXPECT_EQ(r->responseCode(), c.code) << c.url;
    // An empty prefix matches any message. For /to-file the wording is thus left open, while the
    // next check still demands some error.
    EXPECT_EQ(r->error().substr(0, c.error.size()), c.error) << c.url;
    EXPECT_EQ(r->error().empty(), c.status == WebStatus::Ok) << c.url;
    EXPECT_EQ(r->texture() != nullptr, c.texture && c.status == WebStatus::Ok) << c.url;
  }
}

TEST_F(WebTest, BodiesAreKept) {
  auto ok = WebRequest::Get(engine, Url("/avatar.png"));
  auto missing = WebRequest::Get(engine, Url("/missing"));
  // An HTTP error still carries the server's text, so the 404 keeps its body just as the success
  // does.
  ASSERT_TRUE(Finish(ok) && Finish(missing));
  EXPECT_EQ(ok->body(), png);
  EXPECT_EQ(missing->body(), "nope");
}

TEST_F(WebTest, TimeOut) {
  WebRequestOptions quick;
  // Far below the 3 seconds the slow handler waits, so the client gives up first.
  quick.timeoutMs = 200;
  auto r = WebRequest::Get(engine, Url("/slow"), quick);
  ASSERT_TRUE(Finish(r));
  EXPECT_EQ(r->status(), WebStatus::TransportError);
  EXPECT_NE(r->error().find("timed out"), std::string::npos) << r->error();
}

TEST_F(WebTest, ManyAtOnce) {
  std::vector<std::shared_ptr<WebRequest>> all;
  // Even numbers ask for the missing page and odd ones for the image, so a result delivered to the
  // wrong request would show up as a wrong status.
  for (int i = 0; i < 10; ++i) all.push_back(WebRequest::GetTexture(engine, Url(i % 2 ? "/avatar.png" : "/missing")));
  for (auto& r : all) ASSERT_TRUE(Finish(r));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(all[i]->status(), i % 2 ? WebStatus::Ok : WebStatus::HttpError);
}

TEST_F(WebTest, DroppingARequestCancelsIt) {
  auto r = WebRequest::Get(engine, Url("/slow"));
  // The request is dropped only once the server is handling it, so this cancels a running transfer
  // and not one still queued.
  ASSERT_TRUE(slow.AwaitEntered());
  ASSERT_EQ(slow.Entered(), 1);
  // Shares the operation beyond the request's life, so its end can be inspected after the last
  // reference is gone.
  std::shared_ptr<AsyncOp> op = r->op;
  r.reset();
  // Completed by the drop itself, with no frame in between, so a routine waiting on it would not
  // be left hanging.
  EXPECT_TRUE(op->isDone);
  EXPECT_EQ(op->error, "request cancelled");
  // Lets the late answer go out; the frames that follow must find nothing queued for the cancelled
  // request.
  slow.Release();
  for (int i = 0; i < 20; ++i) engine.Step(1.0 / 60);
  EXPECT_EQ(engine.mainThread().Pending(), 0u);
}

// The avatar routine's shape: wait for the download inside a routine, then use the texture.
class Avatar : public Component {
 public:
  std::shared_ptr<Sprite> sprite;
  std::string failure;
  bool done = false;
  // The URL is taken by value because the routine outlives the call: a reference to the caller's
  // temporary would dangle after the first suspension.
  Routine Fetch(std::string url) {
    auto request = WebRequest::GetTexture(engine(), url);
    co_await WaitFor(request->op);
    // An HTTP or decode error takes neither branch: sprite stays null and failure empty, but done
    // is still set.
    if (request->transportFailed()) {
      failure = request->error();
    } else if (request->texture()) {
      sprite = std::make_shared<Sprite>();
      sprite->texture = request->texture();
    }
    done = true;
  }
};

TEST_F(WebTest, RoutineWaitsForADownload) {
  auto* avatar = engine.CreateEntity("Head")->AddComponent<Avatar>();
  avatar->StartRoutine(avatar->Fetch(Url("/avatar.png")));
  // Waits for the routine's own flag, because the routine still has to resume and build the sprite
  // after the download ends.
  for (int i = 0; i < 3000 && !avatar->done; ++i) {
    engine.Step(1.0 / 60);
    engine.mainThread().AwaitWork(20s);
  }
  ASSERT_TRUE(avatar->done);
  ASSERT_TRUE(avatar->sprite);
  EXPECT_EQ(avatar->sprite->size().x, 3);
  EXPECT_EQ(avatar->failure, "");
}

}  // namespace
}  // namespace mg

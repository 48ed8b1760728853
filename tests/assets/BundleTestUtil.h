#pragma once
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/assets/Resources.h"
#include "platform/assets/Sprite.h"
#include "platform/core/Engine.h"

namespace mg::test {

// A fresh folder, removed with its contents at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mg-bundle-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// PNG bytes of a w x h image.
inline std::string PngBytes(int w, int h, const std::string& tmpFile) {
  Texture t;
  t.width = w;
  t.height = h;
  t.rgba.assign(size_t(w) * h * 4, 0x80);
  WritePng(t, tmpFile);
  auto b = ReadFile(tmpFile);
  std::filesystem::remove(tmpFile);
  return *b;
}

// An archive written with libzip directly, bypassing the writer's name checks, so tests can
// make the bad archives that arrive from outside. `unixMode` 0 keeps libzip's default.
struct RawEntry {
  std::string name;
  std::string bytes;
  unsigned unixMode = 0;
};
inline void WriteRawZip(const std::string& path, const std::vector<RawEntry>& entries) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) throw std::runtime_error("zip_open failed");
  for (auto& e : entries) {
    zip_source_t* s = zip_source_buffer(za, e.bytes.data(), e.bytes.size(), 0);
    zip_int64_t idx = zip_file_add(za, e.name.c_str(), s, ZIP_FL_ENC_RAW);
    if (idx < 0) throw std::runtime_error(std::string("zip_file_add: ") + zip_strerror(za));
    if (e.unixMode) zip_file_set_external_attributes(za, zip_uint64_t(idx), 0, ZIP_OPSYS_UNIX, zip_uint32_t(e.unixMode) << 16);
  }
  if (zip_close(za) != 0) throw std::runtime_error("zip_close failed");
}

inline void WriteBytes(const std::string& path, const std::string& bytes) { WriteFileAtomic(path, bytes); }

// Steps the engine until `done` holds; bounded in frames and time.
inline bool StepUntil(Engine& engine, const std::function<bool()>& done, int maxFrames = 3000) {
  for (int i = 0; i < maxFrames; ++i) {
    if (done()) return true;
    engine.Step(1.0 / 60);
    engine.mainThread().AwaitWork(std::chrono::seconds(20));  // a background load posts its result
  }
  return done();
}

// Waits (without stepping) until the engine's queue holds `n` items; bounded in time.
inline bool WaitPending(Engine& engine, size_t n) { return engine.mainThread().AwaitPending(n, std::chrono::seconds(20)); }

}  // namespace mg::test

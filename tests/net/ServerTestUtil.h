#pragma once
// A match server running in-process on loopback port 0, with its log captured.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "MatchServer.h"
#include "NetTestUtil.h"

namespace mg::net::test {

class ServerLog {
 public:
  void Add(std::string_view line) {
    std::lock_guard lock(m_);
    lines_.emplace_back(line);
  }
  bool Has(const std::string& line) const {
    std::lock_guard lock(m_);
    for (const auto& l : lines_)
      if (l == line) return true;
    return false;
  }
  bool HasPrefix(const std::string& prefix) const {
    std::lock_guard lock(m_);
    for (const auto& l : lines_)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(m_);
    return lines_;
  }

 private:
  mutable std::mutex m_;
  std::vector<std::string> lines_;
};

// A scratch folder removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("mg-net-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string Write(const std::string& name, const std::string& text) const {
    auto p = path_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

// Lets the test hold `descriptors` open files (both ends of every loopback connection count).
inline void RaiseDescriptorLimit(rlim_t descriptors) {
  rlimit lim{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
  if (lim.rlim_cur < descriptors) {
    ASSERT_GE(lim.rlim_max, descriptors) << "the hard descriptor limit is too low for this test";
    lim.rlim_cur = descriptors;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
  }
}

inline std::unique_ptr<matchserver::MatchServer> StartServer(matchserver::ServerOptions o, ServerLog& log) {
  o.host = "127.0.0.1";
  o.port = 0;
  o.httpPort = 0;
  auto s = std::make_unique<matchserver::MatchServer>(o, [&log](std::string_view l) { log.Add(l); });
  s->Start();
  return s;
}

}  // namespace mg::net::test

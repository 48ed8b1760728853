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
#include <map>

#include "NetTestUtil.h"

namespace mg::net::test {

// The lines a server logged. Its waits wake on every line and on every change the server reports
// to its change hook (see StartServer), so they also serve conditions read from Stats().
class ServerLog {
 public:
  void Add(std::string_view line) {
    {
      std::lock_guard lock(m_);
      lines_.emplace_back(line);
    }
    changed_.Notify();
  }
  void Changed() { changed_.Notify(); }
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
  // Counted on from where the last count of the same text stopped: waits ask again after every
  // line, and a scan of the whole log each time made a thousand-client test quadratic.
  int Count(const std::string& needle) const {
    std::lock_guard lock(m_);
    auto& [scanned, n] = counts_[needle];
    for (; scanned < lines_.size(); ++scanned) n += lines_[scanned].find(needle) != std::string::npos;
    return n;
  }

  // Until the line is logged / `pred` holds, at most kWait.
  bool WaitFor(const std::string& line) {
    return changed_.WaitUntil([&] { return Has(line); });
  }
  bool WaitForPrefix(const std::string& prefix) {
    return changed_.WaitUntil([&] { return HasPrefix(prefix); });
  }
  bool WaitUntil(const std::function<bool()>& pred) { return changed_.WaitUntil(pred); }

 private:
  mutable std::mutex m_;
  std::vector<std::string> lines_;
  mutable std::map<std::string, std::pair<std::size_t, int>> counts_;
  Signal changed_;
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
  // Every test client comes from 127.0.0.1: the per-address and global log budgets are the
  // subject of their own tests, and otherwise would hide the lines other tests wait for.
  matchserver::ServerOptions defaults;
  if (o.logAddressBurst == defaults.logAddressBurst) o.logAddressBurst = 1 << 30;
  if (o.logGlobalBurst == defaults.logGlobalBurst) o.logGlobalBurst = 1 << 30;
  o.httpPort = 0;
  auto s = std::make_unique<matchserver::MatchServer>(o, [&log](std::string_view l) { log.Add(l); });
  s->SetChangeHook([&log] { log.Changed(); });
  s->Start();
  return s;
}

}  // namespace mg::net::test

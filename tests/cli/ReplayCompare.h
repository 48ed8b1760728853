#pragma once
// What a replay must repeat of its recorded run: the trace lines and the transcript, and the
// screenshots byte for byte.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "CliRun.h"

namespace mg::test {

// The "lua> ", "host> " and "audio> " lines and the transcript, in order. The log lines are
// left out: a replay connects nowhere, so the socket layer's own lines are missing.
inline std::string RunLines(const Result& r) {
  std::istringstream in(r.out);
  std::string line, out;
  while (std::getline(in, line))
    if (line.starts_with("lua> ") || line.starts_with("host> ") || line.starts_with("audio> ") || line.starts_with("hint> ") ||
        line.starts_with("result> ") || line.starts_with("transcript: "))
      out += line + "\n";
  return out;
}

// Every file of a folder by name, with its bytes.
inline std::map<std::string, std::string> Screenshots(const std::string& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto& f : std::filesystem::directory_iterator(dir, ec)) {
    std::ifstream in(f.path(), std::ios::binary);
    out[f.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

// The names of the files that differ between two folders' contents (or are in one only).
inline std::string Differing(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  std::string out;
  for (auto& [name, bytes] : a)
    if (auto it = b.find(name); it == b.end() || it->second != bytes) out += name + " ";
  for (auto& [name, bytes] : b)
    if (!a.count(name)) out += name + " ";
  return out;
}

}  // namespace mg::test

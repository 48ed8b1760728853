#pragma once
#include <string>
#include <utility>
#include <vector>

namespace mg {

// Builds a bundle archive from (entry name, bytes) pairs. Names follow the same rules as for
// reading (CheckEntryName); a bad or repeated name throws std::invalid_argument at once.
class AssetBundleWriter {
 public:
  void Add(std::string entry, std::string bytes);
  // Adds every regular file under `dir` as `prefix` + its relative path ("Sprites/board.png").
  // Symbolic links and other special files are refused (std::runtime_error).
  void AddDirectory(const std::string& dir, const std::string& prefix = "");
  size_t size() const { return entries_.size(); }
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

  // The archive bytes. Entries keep the order they were added in, with fixed time stamps, so
  // the same input gives the same archive.
  std::string ToBytes() const;
  // Writes through a temporary file in the same folder and a rename: `path` is either the old
  // file or the complete new one. Throws std::runtime_error naming `path`.
  void Write(const std::string& path) const;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

}  // namespace mg

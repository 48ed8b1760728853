#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mg {

// The checks every bundle passes before anything of it is used (docs/bundle-format.md).
struct BundleLimits {
  uint64_t maxEntryBytes = 64ull << 20;   // one entry, uncompressed
  uint64_t maxTotalBytes = 256ull << 20;  // all entries together, uncompressed
  uint64_t maxEntries = 65536;
};

// A bundle that cannot be used: unreadable, corrupt, truncated, unsafe or too large.
struct BundleError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Every regular file of an archive by its entry name, decompressed and checked.
using BundleFiles = std::map<std::string, std::string, std::less<>>;

// Why `name` may not be an entry name, or empty when it may. Names are relative paths with
// "/" separators: no leading "/", no "\\", no ":", no empty, "." or ".." parts, no control
// characters, at most 1024 bytes. A directory entry is a valid name followed by one "/".
std::string CheckEntryName(std::string_view name);

// Reads a whole archive. Throws BundleError naming `what` (the bundle's file name); nothing is
// returned unless every entry passed. `cancel`, when given and set, stops the read early.
BundleFiles ReadBundleFile(const std::string& path, const std::string& what, const BundleLimits& limits = {},
                           const std::atomic<bool>* cancel = nullptr);
BundleFiles ReadBundleBytes(std::string_view bytes, const std::string& what, const BundleLimits& limits = {},
                            const std::atomic<bool>* cancel = nullptr);

}  // namespace mg

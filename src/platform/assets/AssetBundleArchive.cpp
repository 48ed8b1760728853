/*
 * Reads a zip archive from a file or from memory into a map of entry names to bytes, refusing
 * archives that break the naming, type or size rules. Both entry points open the archive with
 * libzip's consistency checks and pass it to one reader. That reader validates the whole entry
 * table first and then inflates the files one by one. Failures surface as BundleError with the
 * caller's label in front, and a failed read returns no partial map.
 */
#include "platform/assets/AssetBundleArchive.h"

#include <sys/stat.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace mg {

namespace {

// Entry names come from outside; keep messages printable.
std::string Printable(std::string_view s) {
  std::string out;
  // Looks at no more than the first 200 bytes. A newline becomes the four characters \x0a, while
  // bytes from 0x80 up pass through, so UTF-8 names stay readable.
  for (unsigned char c : s.substr(0, 200)) {
    if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  if (s.size() > 200) out += "...";
  return out;
}

std::string Size(uint64_t bytes) {
  // Whole multiples of 1 MiB are shortened: 67108864 gives "64 MiB", 1500000 gives "1500000
  // bytes".
  return bytes % (1 << 20) == 0 ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes) + " bytes";
}

struct ZipCloser {
  // Discarding closes the archive without writing anything back.
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string ErrorText(int code) {
  // Opening with ZIP_CHECKCONS can refuse duplicate names before ReadAll reaches its own check, so
  // this case gets the plainer wording here.
  if (code == ZIP_ER_EXISTS) return "two entries have the same name";
  zip_error_t err;
  zip_error_init_with_code(&err, code);
  // The text belongs to the error object, so it is copied before zip_error_fini releases it.
  std::string text = zip_error_strerror(&err);
  zip_error_fini(&err);
  return text;
}

bool IsDirectoryName(std::string_view name) { return !name.empty() && name.back() == '/'; }

// Carries an accepted file from the checking pass to the inflating pass; the index reopens that
// same entry without a lookup by name.
struct Entry {
  zip_uint64_t index;
  std::string name;
  uint64_t size;
};

BundleFiles ReadAll(zip_t* za, const std::string& what, const BundleLimits& limits, const std::atomic<bool>* cancel) {
  auto fail = [&](const std::string& why) { return BundleError(what + ": " + why); };
  auto refuse = [&](const std::string& name, const std::string& why) {
    return BundleError(what + ": entry '" + Printable(name) + "' refused: " + why);
  };
  zip_int64_t count = zip_get_num_entries(za, 0);
  if (count < 0) throw fail("not a valid bundle archive (no entry table)");
  if (uint64_t(count) > limits.maxEntries)
    throw fail("too many entries (" + std::to_string(count) + ", at most " + std::to_string(limits.maxEntries) + ")");

  // First every name, type and declared size, so a bad archive is refused before any inflating.
  std::vector<Entry> files;
  BundleFiles out;
  uint64_t total = 0;
  for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !st.name)
      throw fail("not a valid bundle archive (entry " + std::to_string(i) + ": " + zip_strerror(za) + ")");
    std::string name = st.name;
    if (std::string why = CheckEntryName(name); !why.empty()) throw refuse(name, why);
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, i, 0, &opsys, &attributes) != 0)
      throw fail("not a valid bundle archive (entry '" + Printable(name) + "': " + zip_strerror(za) + ")");
    bool dir = IsDirectoryName(name);
    if (opsys == ZIP_OPSYS_UNIX) {
      // The Unix mode sits in the upper 16 bits. Attributes of 0xA1FF0000 give mode 0xA1FF and
      // type 0xA000, a symbolic link. A type of 0 means none was recorded and is accepted.
      unsigned type = (attributes >> 16) & S_IFMT;
      bool ok = type == 0 || type == (dir ? unsigned(S_IFDIR) : unsigned(S_IFREG));
      if (!ok) throw refuse(name, type == S_IFLNK ? "is a symbolic link" : "is not a regular file");
    } else if (opsys == ZIP_OPSYS_DOS && (attributes & 0x10) && !dir) {
      throw refuse(name, "is not a regular file");
    }
    if (!(st.valid & ZIP_STAT_SIZE)) throw fail("not a valid bundle archive (entry '" + Printable(name) + "' has no size)");
    if (dir) {
      if (st.size != 0) throw refuse(name, "is a directory with contents");
      // Directories are checked but not stored, so they do not show up among the bundle's entries.
      continue;
    }
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) throw refuse(name, "is encrypted");
    if (st.size > limits.maxEntryBytes) throw refuse(name, "is larger than " + Size(limits.maxEntryBytes));
    // The entry limit is tested before adding, so the sum passes the total limit by at most one
    // entry's size before it is refused.
    total += st.size;
    if (total > limits.maxTotalBytes) throw fail("content larger than " + Size(limits.maxTotalBytes));
    // Tested explicitly because emplace would quietly keep the first entry and ignore the second.
    if (out.count(name)) throw refuse(name, "occurs twice");
    // Claims the name with empty bytes, which the second pass fills in. It must come before the
    // next line moves the name away.
    out.emplace(name, std::string());
    files.push_back({i, std::move(name), st.size});
  }

  std::vector<char> chunk(64 << 10);
  for (const Entry& e : files) {
    // Cancellation is noticed between entries; one that has started inflating is read to its end.
    if (cancel && *cancel) throw fail("load cancelled");
    std::unique_ptr<zip_file_t, FileCloser> f(zip_fopen_index(za, e.index, 0));
    if (!f) throw fail("entry '" + Printable(e.name) + "' cannot be read (" + zip_strerror(za) + ")");
    std::string data;
    // The declared size is only a claim: grow as the data really arrives.
    data.reserve(size_t(std::min<uint64_t>(e.size, 1 << 20)));
    for (;;) {
      zip_int64_t n = zip_fread(f.get(), chunk.data(), chunk.size());
      if (n < 0) throw fail("entry '" + Printable(e.name) + "' is damaged (" + zip_file_strerror(f.get()) + ")");
      if (n == 0) break;
      // Tested before appending, so data never outgrows the declared size: with 100 declared and
      // 150 arriving in one chunk, this throws with nothing stored.
      if (data.size() + uint64_t(n) > e.size) throw fail("entry '" + Printable(e.name) + "' is longer than its declared size");
      data.append(chunk.data(), size_t(n));
    }
    // The loop has ruled out too many bytes, so a mismatch here means too few arrived.
    if (data.size() != e.size) throw fail("entry '" + Printable(e.name) + "' is truncated");
    out.find(e.name)->second = std::move(data);
  }
  return out;
}

}  // namespace

// Returns an empty string for an acceptable name, else a phrase that completes "entry '...'
// refused: ". The emptiness test comes first because front() needs at least one character.
std::string CheckEntryName(std::string_view name) {
  if (name.empty()) return "has an empty name";
  if (name.size() > 1024) return "has a name longer than 1024 bytes";
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) return "has a control character in its name";
  if (name.find('\\') != std::string_view::npos) return "contains a backslash";
  if (name.front() == '/') return "is an absolute path";
  if (name.find(':') != std::string_view::npos) return "contains ':' (drive or stream name)";
  // Takes off one trailing slash, the directory mark. "a/" becomes "a", but "a//" becomes "a/",
  // whose last component is empty and is refused.
  std::string_view rest = IsDirectoryName(name) ? name.substr(0, name.size() - 1) : name;
  size_t start = 0;
  for (;;) {
    size_t slash = rest.find('/', start);
    // Components are compared whole: "a/../b" is refused at its second one, while "a/..b" passes.
    std::string_view part = rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty()) return "has an empty path component";
    if (part == "..") return "leaves the bundle root ('..')";
    if (part == ".") return "has a '.' path component";
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return {};
}

BundleFiles ReadBundleFile(const std::string& path, const std::string& what, const BundleLimits& limits,
                           const std::atomic<bool>* cancel) {
  // The error_code overloads do not throw. If file_size fails it returns the largest value rather
  // than 0, so the problem is left for zip_open to report.
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) throw BundleError(what + ": cannot open bundle: file not found");
  if (!std::filesystem::is_regular_file(path, ec)) throw BundleError(what + ": cannot open bundle: not a regular file");
  if (std::filesystem::file_size(path, ec) == 0) throw BundleError(what + ": not a valid bundle archive (empty file)");
  int code = 0;
  ZipPtr za(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!za) throw BundleError(what + ": not a valid bundle archive (" + ErrorText(code) + ")");
  return ReadAll(za.get(), what, limits, cancel);
}

BundleFiles ReadBundleBytes(std::string_view bytes, const std::string& what, const BundleLimits& limits,
                            const std::atomic<bool>* cancel) {
  if (bytes.empty()) throw BundleError(what + ": not a valid bundle archive (empty file)");
  zip_error_t err;
  zip_error_init(&err);
  // The 0 leaves the bytes with the caller, so they must stay valid until the archive is closed.
  // ReadAll copies the entries out before that.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (!src) {
    std::string text = zip_error_strerror(&err);
    zip_error_fini(&err);
    throw BundleError(what + ": cannot read bundle (" + text + ")");
  }
  ZipPtr za(zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err));
  if (!za) {
    // A successful open takes over the source; after a failed one it is still ours to free.
    zip_source_free(src);
    std::string text = ErrorText(zip_error_code_zip(&err));
    zip_error_fini(&err);
    throw BundleError(what + ": not a valid bundle archive (" + text + ")");
  }
  zip_error_fini(&err);
  return ReadAll(za.get(), what, limits, cancel);
}

}  // namespace mg

#if defined(__SANITIZE_THREAD__)
// libzip converts entry times with mktime, which re-reads the time zone under a lock inside the C
// library that the thread sanitizer cannot see; two archives read at once then look like a race.
extern "C" const char* __tsan_default_suppressions() { return "race:tzset_internal\n"; }
#endif

/*
 * Collects named byte strings in memory, packs them into a zip with libzip and puts the result on
 * disk in one step. AddDirectory reads files from a folder and hands them to Add, which checks the
 * names and appends to the shared entry list. Write gets its bytes from ToBytes. Both output
 * methods are const and leave the list alone, so more entries can be added after a write.
 */
#include "platform/assets/AssetBundleWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "platform/assets/AssetBundleArchive.h"
#include "platform/assets/Resources.h"

namespace mg {

namespace {
// The DOS time in a zip is local time and starts at 1980-01-01. The extra day keeps the date in
// range west of UTC: at UTC-8, midnight UTC on January 1 would still be 1979.
constexpr time_t kFixedTime = 315532800 + 86400;  // 1980-01-02: valid in every zip time format
}  // namespace

void AssetBundleWriter::Add(std::string entry, std::string bytes) {
  if (std::string why = CheckEntryName(entry); !why.empty())
    throw std::invalid_argument("bundle entry '" + entry + "' " + why);
  // The name check accepts one trailing "/" as a directory entry, but this writer stores files
  // only, so "Sprites/" is refused here.
  if (entry.back() == '/') throw std::invalid_argument("bundle entry '" + entry + "' names a folder");
  for (auto& e : entries_)
    if (e.first == entry) throw std::invalid_argument("bundle entry '" + entry + "' added twice");
  entries_.emplace_back(std::move(entry), std::move(bytes));
}

void AssetBundleWriter::AddDirectory(const std::string& dir, const std::string& prefix) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw std::runtime_error(dir + ": not a folder");
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // symlink_status looks at the link itself; a status that followed it would report the target,
    // and the link would be packed as a file.
    fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_symlink(st)) throw std::runtime_error(it->path().string() + ": symbolic links are not packed");
    if (fs::is_directory(st)) continue;
    if (!fs::is_regular_file(st)) throw std::runtime_error(it->path().string() + ": not a regular file");
    files.push_back(it->path());
  }
  if (ec) throw std::runtime_error(dir + ": cannot list (" + ec.message() + ")");
  // Nothing is added until the whole listing has succeeded, so a refused link leaves the entry
  // list as it was.
  std::sort(files.begin(), files.end());  // same archive whatever order the folder lists in
  for (auto& f : files) {
    auto bytes = ReadFile(f.string());
    if (!bytes) throw std::runtime_error(f.string() + ": cannot read");
    // The prefix is joined as given: "Sprites" and "a.png" make "Spritesa.png", so a folder prefix
    // must end in "/".
    Add(prefix + fs::relative(f, dir).generic_string(), std::move(*bytes));
  }
}

std::string AssetBundleWriter::ToBytes() const {
  // libzip writes nothing for an archive without entries: an empty one is its end record alone.
  if (entries_.empty()) return std::string("PK\x05\x06", 4) + std::string(18, '\0');
  zip_error_t err;
  zip_error_init(&err);
  auto fail = [&](const std::string& what) {
    std::string text = what + " (" + zip_error_strerror(&err) + ")";
    zip_error_fini(&err);
    return std::runtime_error("cannot build bundle: " + text);
  };
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (!out) throw fail("no buffer");
  zip_t* za = zip_open_from_source(out, ZIP_TRUNCATE, &err);
  if (!za) {
    // libzip takes over the source only when the open succeeds, so it is freed here on failure.
    zip_source_free(out);
    throw fail("cannot open archive");
  }
  zip_source_keep(out);  // read the result back after zip_close
  for (auto& [name, bytes] : entries_) {
    // The bytes are not copied: libzip reads them from entries_ during zip_close, so the entries
    // must stay unchanged until then.
    zip_source_t* data = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
    zip_int64_t idx = data ? zip_file_add(za, name.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
    if (idx < 0) {
      if (data) zip_source_free(data);
      // The text belongs to the archive, so it is copied before zip_discard.
      std::string text = zip_strerror(za);
      zip_discard(za);
      zip_source_free(out);
      zip_error_fini(&err);
      throw std::runtime_error("cannot build bundle: entry '" + name + "': " + text);
    }
    zip_file_set_mtime(za, zip_uint64_t(idx), kFixedTime, 0);
    // The Unix mode sits in the upper 16 bits: 0100644 is 0x81A4, stored as 0x81A40000.
    zip_file_set_external_attributes(za, zip_uint64_t(idx), 0, ZIP_OPSYS_UNIX, zip_uint32_t(S_IFREG | 0644) << 16);
  }
  if (zip_close(za) != 0) {
    std::string text = zip_strerror(za);
    zip_discard(za);
    zip_source_free(out);
    zip_error_fini(&err);
    throw std::runtime_error("cannot build bundle: " + text);
  }
  std::string bytes;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(out, &st) != 0 || zip_source_open(out) != 0) {
    zip_source_free(out);
    zip_error_fini(&err);
    throw std::runtime_error("cannot build bundle: cannot read the archive back");
  }
  bytes.resize(size_t(st.size));
  zip_int64_t n = zip_source_read(out, bytes.data(), bytes.size());
  zip_source_close(out);
  zip_source_free(out);
  zip_error_fini(&err);
  if (n < 0 || zip_uint64_t(n) != st.size) throw std::runtime_error("cannot build bundle: short read of the archive");
  return bytes;
}

void AssetBundleWriter::Write(const std::string& path) const {
  std::string bytes = ToBytes();
  std::string tmpl = path + ".tmp-XXXXXX";
  int fd = mkstemp(tmpl.data());
  if (fd < 0) throw std::runtime_error(path + ": cannot write (" + std::strerror(errno) + ")");
  auto fail = [&](const char* what) {
    // close and unlink may change errno, so it is saved first.
    int e = errno;
    ::close(fd);
    ::unlink(tmpl.c_str());
    return std::runtime_error(path + ": " + what + " (" + std::strerror(e) + ")");
  };
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw fail("write failed");
    done += size_t(n);
  }
  // mkstemp creates the file with mode 0600, so it is widened here. The sync comes before the
  // rename so that the final name does not point at data still waiting to be written.
  if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) throw fail("write failed");
  // The descriptor is not closed again after a failed close, so this path does its own cleanup
  // instead of calling fail.
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmpl.c_str());
    throw std::runtime_error(path + ": write failed (" + std::strerror(e) + ")");
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmpl.c_str());
    throw std::runtime_error(path + ": cannot replace (" + std::strerror(e) + ")");
  }
}

}  // namespace mg

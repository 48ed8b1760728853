// The archive reader and writer on their own: names, limits, damaged archives.
#include <gtest/gtest.h>

#include <fstream>

#include "BundleTestUtil.h"
#include "platform/assets/AssetBundleArchive.h"
#include "platform/assets/AssetBundleWriter.h"

namespace mg {
namespace {

using test::RawEntry;
using test::TempDir;

// An empty reason means the name is accepted. Dots count only as a whole path component, so
// "a..b/c...txt" passes while "Lua/.." does not. One trailing slash marks a folder and is fine, as
// in "Scenes/Levels/"; the second slash of "a/b//" makes an empty component.
TEST(BundleEntryName, AcceptsPlainRelativePathsOnly) {
  struct Case {
    const char* name;
    const char* reason;  // empty: accepted
  } cases[] = {
      {"Pipsling.lua", ""},
      {"Sprites/board.png", ""},
      {"Scenes/Levels/", ""},
      {"a..b/c...txt", ""},
      {"", "has an empty name"},
      {"../evil.lua", "leaves the bundle root ('..')"},
      {"Lua/../../evil.lua", "leaves the bundle root ('..')"},
      {"Lua/..", "leaves the bundle root ('..')"},
      {"/etc/passwd", "is an absolute path"},
      {"Lua\\evil.lua", "contains a backslash"},
      {"C:evil.lua", "contains ':' (drive or stream name)"},
      {"Lua//x.lua", "has an empty path component"},
      {"./x.lua", "has a '.' path component"},
      {"a/b//", "has an empty path component"},
      {"x\ny", "has a control character in its name"},
  };
  for (auto& c : cases) EXPECT_EQ(CheckEntryName(c.name), c.reason) << c.name;
  EXPECT_EQ(CheckEntryName(std::string(1025, 'a')), "has a name longer than 1024 bytes");
}

TEST(BundleArchive, WriterOutputReadsBackExactly) {
  AssetBundleWriter w;
  // The explicit length keeps the leading zero byte; built from the bare literal, the string would
  // end there and be empty.
  std::string binary("\0\x01\xff\x7f", 4);
  w.Add("Lua/Pipsling.lua", "print('hi')");
  w.Add("Sprites/board.png", binary);
  w.Add("Empty.txt", "");
  BundleFiles files = ReadBundleBytes(w.ToBytes(), "t.bundle");
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files["Lua/Pipsling.lua"], "print('hi')");
  EXPECT_EQ(files["Sprites/board.png"], binary);
  EXPECT_EQ(files["Empty.txt"], "");
  EXPECT_EQ(w.ToBytes(), w.ToBytes()) << "same input, same archive";
}

// A writer without entries still produces a readable archive, unlike a string of zero bytes, which
// DamagedArchivesFailCleanly expects to be refused.
TEST(BundleArchive, EmptyArchive) {
  EXPECT_TRUE(ReadBundleBytes(AssetBundleWriter().ToBytes(), "empty.bundle").empty());
}

TEST(BundleArchive, WriterRefusesBadNames) {
  AssetBundleWriter w;
  w.Add("a.txt", "1");
  // "dir/" is refused here although CheckEntryName accepts a trailing slash, because the writer
  // adds files, not folders. "a.txt" is a good name that fails as a duplicate of the entry above.
  // A refused Add must leave the entries as they were, hence size 1 afterwards.
  for (const char* bad : {"../x", "/x", "a\\b", "C:x", "dir/", "a.txt"}) EXPECT_THROW(w.Add(bad, "x"), std::invalid_argument) << bad;
  EXPECT_EQ(w.size(), 1u);
}

TEST(BundleArchive, WriteIsAtomic) {
  TempDir dir;
  std::string path = dir / "game.bundle";
  AssetBundleWriter first;
  first.Add("a.txt", "first");
  first.Write(path);
  AssetBundleWriter second;
  second.Add("a.txt", "second");
  second.Write(path);
  EXPECT_EQ(ReadBundleFile(path, "game.bundle").at("a.txt"), "second");
  // A folder that does not exist: an error, and nothing is left behind anywhere.
  EXPECT_THROW(second.Write(dir / "missing/game.bundle"), std::runtime_error);
  size_t files = 0;
  // Two successful writes and one failed one must leave just game.bundle here. A temporary file
  // forgotten by either path would raise the count to 2.
  for (auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

TEST(BundleArchive, AddDirectoryPacksRelativeNamesAndRefusesLinks) {
  TempDir dir;
  std::filesystem::create_directories(dir / "res/Sprites");
  WriteFileAtomic(dir / "res/Sprites/board.png", "png");
  WriteFileAtomic(dir / "res/Pipsling.lua", "lua");
  AssetBundleWriter w;
  w.AddDirectory(dir / "res", "");
  ASSERT_EQ(w.size(), 2u);
  // The sprite was created before the script yet is expected second, so the order follows the
  // names and not the order of creation.
  EXPECT_EQ(w.entries()[0].first, "Pipsling.lua");
  EXPECT_EQ(w.entries()[1].first, "Sprites/board.png");
  std::filesystem::create_symlink("/etc/passwd", dir / "res/link.txt");
  AssetBundleWriter w2;
  EXPECT_THROW(w2.AddDirectory(dir / "res"), std::runtime_error);
}

// Every refusal names the bundle and says why.
TEST(BundleArchive, RefusesUnsafeEntries) {
  TempDir dir;
  struct Case {
    std::vector<RawEntry> entries;
    std::string error;
  } cases[] = {
      {{{"../evil.lua", "x"}}, "x.bundle: entry '../evil.lua' refused: leaves the bundle root ('..')"},
      {{{"ok.lua", "x"}, {"Lua/../../evil.lua", "x"}}, "x.bundle: entry 'Lua/../../evil.lua' refused: leaves the bundle root ('..')"},
      {{{"/abs.lua", "x"}}, "x.bundle: entry '/abs.lua' refused: is an absolute path"},
      {{{"Lua\\evil.lua", "x"}}, "x.bundle: entry 'Lua\\evil.lua' refused: contains a backslash"},
      {{{"C:/evil.lua", "x"}}, "x.bundle: entry 'C:/evil.lua' refused: contains ':' (drive or stream name)"},
      {{{"link.lua", "/etc/passwd", S_IFLNK | 0777}}, "x.bundle: entry 'link.lua' refused: is a symbolic link"},
      {{{"fifo", "", S_IFIFO | 0644}}, "x.bundle: entry 'fifo' refused: is not a regular file"},
  };
  for (auto& c : cases) {
    std::string path = dir / "x.bundle";
    // The archive is written with libzip directly because AssetBundleWriter would refuse these
    // names itself. Each case truncates and reuses the same path. In the second case a good entry
    // comes first, and the bad one still has to refuse the whole archive.
    test::WriteRawZip(path, c.entries);
    try {
      ReadBundleFile(path, "x.bundle");
      ADD_FAILURE() << "accepted: " << c.error;
    } catch (const BundleError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

TEST(BundleArchive, SkipsFolderEntries) {
  TempDir dir;
  // The folder entry is neither an error nor a file: it is left out of the result, and the file
  // below it keeps its full path.
  test::WriteRawZip(dir / "x.bundle", {{"Lua/", "", S_IFDIR | 0755}, {"Lua/a.lua", "a"}});
  BundleFiles files = ReadBundleFile(dir / "x.bundle", "x.bundle");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.begin()->first, "Lua/a.lua");
}

TEST(BundleArchive, RefusesDuplicateNames) {
  AssetBundleWriter w;
  w.Add("a.txt", "1");
  w.Add("b.txt", "2");
  w.Add("c.txt", "3");
  // The writer refuses duplicates, so the finished bytes are patched instead. Both names have five
  // characters, so no offset or length in the archive changes. Once its first letter is 'a', a
  // match is not found again, and the search moves on from the same position.
  std::string bytes = w.ToBytes();
  // Rename "b.txt" to "a.txt" in the local header and in the central directory.
  for (size_t at = bytes.find("b.txt"); at != std::string::npos; at = bytes.find("b.txt", at)) bytes[at] = 'a';
  try {
    ReadBundleBytes(bytes, "dup.bundle");
    ADD_FAILURE() << "accepted";
  } catch (const BundleError& e) {
    EXPECT_EQ(std::string(e.what()), "dup.bundle: not a valid bundle archive (two entries have the same name)");
  }
}

TEST(BundleArchive, EnforcesSizeLimits) {
  AssetBundleWriter w;
  w.Add("a.bin", std::string(3000, 'a'));
  w.Add("b.bin", std::string(3000, 'b'));
  std::string bytes = w.ToBytes();
  // Each set of limits is broken in one way only. Entry: 3000 bytes exceed 2048. Total: each entry
  // fits in 4096, but together they make 6000, over 5120. Count: the sizes fit, but two entries
  // exceed one.
  BundleLimits entry{.maxEntryBytes = 2 << 10, .maxTotalBytes = 1 << 20, .maxEntries = 10};
  BundleLimits total{.maxEntryBytes = 4 << 10, .maxTotalBytes = 5 << 10, .maxEntries = 10};
  BundleLimits count{.maxEntryBytes = 4 << 10, .maxTotalBytes = 1 << 20, .maxEntries = 1};
  auto message = [&](const BundleLimits& l) {
    try {
      ReadBundleBytes(bytes, "big.bundle", l);
    } catch (const BundleError& e) {
      return std::string(e.what());
    }
    return std::string("accepted");
  };
  EXPECT_EQ(message(entry), "big.bundle: entry 'a.bin' refused: is larger than 2048 bytes");
  EXPECT_EQ(message(total), "big.bundle: content larger than 5120 bytes");
  EXPECT_EQ(message(count), "big.bundle: too many entries (2, at most 1)");
}

// A highly compressible entry just over the default limit is refused before it is inflated.
TEST(BundleArchive, RefusesZipBombEntry) {
  AssetBundleWriter w;
  // One byte over 64 MiB, so a limit that is off by one would let it through.
  w.Add("bomb.bin", std::string((64u << 20) + 1, '\0'));
  std::string bytes = w.ToBytes();
  // Shows that the archive itself is small, so the refusal below must come from the entry's
  // uncompressed size and not from the size of the input.
  EXPECT_LT(bytes.size(), 1u << 20);
  try {
    ReadBundleBytes(bytes, "bomb.bundle");
    ADD_FAILURE() << "accepted";
  } catch (const BundleError& e) {
    EXPECT_EQ(std::string(e.what()), "bomb.bundle: entry 'bomb.bin' refused: is larger than 64 MiB");
  }
}

TEST(BundleArchive, DamagedArchivesFailCleanly) {
  AssetBundleWriter w;
  w.Add("Lua/Pipsling.lua", std::string(4000, 'x') + "end");
  w.Add("Sprites/board.png", std::string(5000, 'y'));
  std::string good = w.ToBytes();
  std::string flipped = good;
  // The local header takes 30 bytes and the name 16, so without extra fields the data starts at
  // offset 46. XOR with a nonzero value is certain to change the byte.
  flipped[60] = char(flipped[60] ^ 0x55);  // inside the first entry's compressed data
  // The 22 bytes cut off in one case are the size of zip's end-of-central-directory record, from
  // which a reader finds the entry list. The flipped archive keeps its structure intact, so its
  // damage can show up only when the entry's data is read.
  std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"garbage", "this is not a zip archive at all, just text"},
      {"truncated", good.substr(0, good.size() / 2)},
      {"no central directory", good.substr(0, good.size() - 22)},
      {"damaged data", flipped},
  };
  for (auto& [label, bytes] : cases) EXPECT_THROW(ReadBundleBytes(bytes, "bad.bundle"), BundleError) << label;
}

}  // namespace
}  // namespace mg

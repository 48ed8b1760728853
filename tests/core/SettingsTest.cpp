/*
 * Exercises a key/value store kept in a database file: typed reads with defaults, grouped writes,
 * survival of a killed process, and behaviour on corrupt or read-only files. Each test gets a
 * folder of its own from TempDb, opens a store in it and removes the folder at the end. Where a
 * process must die or give up its rights, a forked child does the work and the parent waits for it
 * before it reopens the same file, so the checks read what reached the file and not what a live
 * store remembers.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "platform/prefs/SettingsStore.h"

using namespace mg;
namespace fs = std::filesystem;

namespace {
// The process id keeps parallel test runs apart and the name keeps the tests of one run apart. The
// folder is removed but not created again: most callers open a store straight away and rely on it
// to make the folder.
fs::path TempDb(const char* name) {
  fs::path d = fs::temp_directory_path() / ("mg-prefs-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(d);
  return d / "settings.db";
}
}  // namespace

TEST(SettingsStore, IntsStringsDefaultsAndDelete) {
  auto path = TempDb("basic");
  SettingsStore s(path.string());
  EXPECT_EQ(s.GetInt("coins"), 0);
  EXPECT_EQ(s.GetInt("BgAduioStatus", 1), 1);
  EXPECT_EQ(s.GetString("lastDay", "min"), "min");
  s.SetInt("coins", 100);
  s.SetString("ShopInfo", R"({"a":1})");
  EXPECT_EQ(s.GetInt("coins"), 100);
  EXPECT_EQ(s.GetString("ShopInfo"), R"({"a":1})");
  // The key exists but holds text, so the caller's default of -1 comes back, the same as for a
  // missing key.
  EXPECT_EQ(s.GetInt("ShopInfo", -1), -1) << "a string is not an integer";
  EXPECT_TRUE(s.Has("coins"));
  s.Delete("coins");
  EXPECT_FALSE(s.Has("coins"));
  s.SetString("k'; DROP TABLE prefs; --", "v");
  // Two keys remain, ShopInfo and the one with the quote in it, because coins was deleted above.
  EXPECT_EQ(s.List().size(), 2u) << "keys are data, never SQL";
  fs::remove_all(path.parent_path());
}

TEST(SettingsStore, AValueWrittenBeforeAKillSurvives) {
  auto path = TempDb("kill");
  // The parent opens its own store only after the child is gone, so no open database connection is
  // carried across the fork.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    SettingsStore s(path.string());
    s.SetInt("coins", 70);
    s.SetString("lastDay", "2026-12-23");
    ::kill(::getpid(), SIGKILL);  // no destructors, no clean close
    _exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Passes only if a signal ended the child; reaching the _exit after the kill would fail here.
  ASSERT_TRUE(WIFSIGNALED(status));
  SettingsStore s(path.string());
  EXPECT_EQ(s.GetInt("coins"), 70);
  EXPECT_EQ(s.GetString("lastDay"), "2026-12-23");
  fs::remove_all(path.parent_path());
}

TEST(SettingsStore, AFailedWriteThrowsAndKeepsTheOldValue) {
  auto path = TempDb("ro");
  {
    SettingsStore s(path.string());
    s.SetInt("coins", 5);
  }
  if (::geteuid() == 0) {
    // Root ignores file modes; a store whose file cannot be opened still reports a clear error.
    EXPECT_THROW(SettingsStore("/proc/version/settings.db"), std::runtime_error);
  } else {
    // The folder loses its write permission too, since SQLite creates its journal files beside the
    // database. Read and execute stay, so the file can still be found and opened.
    fs::permissions(path.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(path, fs::perms::owner_read);
    SettingsStore s(path.string());
    EXPECT_THROW(s.SetInt("coins", 6), std::runtime_error);
    EXPECT_EQ(s.GetInt("coins"), 5);
    // Deleting a file needs write permission on its folder, so this must come before remove_all.
    fs::permissions(path.parent_path(), fs::perms::owner_all);
  }
  fs::remove_all(path.parent_path());
}

TEST(SettingsStore, AGroupOfWritesSurvivesAKillWholeOrNotAtAll) {
  auto path = TempDb("group");
  // The pass without a commit must leave 100 and the pending key; the pass with one must leave 120
  // and no pending key. Any mix of the two means the group was split.
  for (bool commit : {false, true}) {
    {
      // The block closes this store before the fork, so the child starts with a connection of its
      // own.
      SettingsStore s(path.string());
      s.SetInt("coins", 100);
      s.SetInt("pending", 20);
    }
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      SettingsStore s(path.string());
      SettingsStore::Transaction outer(s);
      s.SetInt("coins", 120);
      {
        SettingsStore::Transaction inner(s);  // joins the outer group
        s.Delete("pending");
        // Committing the inner group makes nothing durable by itself: in the first pass it
        // commits, yet pending must still be there after the kill.
        inner.Commit();
      }
      if (commit) outer.Commit();
      ::kill(::getpid(), SIGKILL);  // no destructors: an open group is neither committed nor rolled back
      _exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    SettingsStore s(path.string());
    EXPECT_EQ(s.GetInt("coins"), commit ? 120 : 100) << commit;
    EXPECT_EQ(s.Has("pending"), !commit) << commit;
  }
  fs::remove_all(path.parent_path());
}

TEST(SettingsStore, AnUncommittedGroupIsRolledBack) {
  auto path = TempDb("rollback");
  SettingsStore s(path.string());
  s.SetInt("coins", 100);
  s.SetInt("pending", 20);
  {
    // Never committed, so leaving the block undoes both the changed number and the deleted key.
    SettingsStore::Transaction t(s);
    s.SetInt("coins", 120);
    s.Delete("pending");
  }
  EXPECT_EQ(s.GetInt("coins"), 100);
  EXPECT_EQ(s.GetInt("pending"), 20);
  {
    SettingsStore::Transaction outer(s);
    {
      SettingsStore::Transaction inner(s);
      s.SetInt("coins", 1);
    }  // the inner group fails: the outer one cannot commit half of it
    // The inner group ended without a commit, which dooms the whole group: Commit throws and coins
    // stays at 100, not 1.
    EXPECT_THROW(outer.Commit(), std::runtime_error);
  }
  EXPECT_EQ(s.GetInt("coins"), 100);
  s.SetInt("coins", 7);
  EXPECT_EQ(s.GetInt("coins"), 7) << "usable after a rollback";
  fs::remove_all(path.parent_path());
}

TEST(SettingsStore, IntegersRoundTripTheFull64BitRange) {
  auto path = TempDb("range");
  // The values sit on both sides of the int limits: 2147483647 is the largest int and 2147483648
  // the first value past it.
  const long long values[] = {0, -5, 2147483647LL, 2147483648LL, 3000000000LL, -3000000000LL, LLONG_MAX, LLONG_MIN};
  {
    SettingsStore s(path.string());
    for (long long v : values) s.SetInt("k" + std::to_string(v), v);
  }
  SettingsStore s(path.string());
  for (long long v : values) {
    EXPECT_EQ(s.GetLong("k" + std::to_string(v)), v);
    // The int view saturates instead of wrapping around.
    int want = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
    // For example 3000000000 must read as 2147483647; cutting it to 32 bits would give
    // -1294967296.
    EXPECT_EQ(s.GetInt("k" + std::to_string(v)), want) << v;
  }
  EXPECT_EQ(s.GetInt("k3000000000"), INT_MAX);
  fs::remove_all(path.parent_path());
}

TEST(SettingsStore, ACorruptFileIsKeptAsideAndTheStoreStartsEmpty) {
  const std::string garbage = std::string(4096, 'x') + "player data that must survive";
  const std::string damaged = [] {
    // A real store with its first page torn: the header says SQLite, the pages do not.
    auto p = TempDb("torn-src");
    { SettingsStore s(p.string()); for (int i = 0; i < 200; ++i) s.SetString("key" + std::to_string(i), std::string(100, 'v')); }
    std::ifstream in(p, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The SQLite file header takes the first 100 bytes. Damage starts right after it, so the file
    // still looks like a database and the fault shows only when its pages are read.
    for (size_t i = 100; i < bytes.size(); i += 7) bytes[i] = char(0xA5);
    fs::remove_all(p.parent_path());
    return bytes;
  }();
  for (const std::string& content : {garbage, damaged}) {
    auto path = TempDb("corrupt");
    fs::create_directories(path.parent_path());
    {
      std::ofstream(path, std::ios::binary) << content;
    }
    // With Corrupt::Fail the constructor throws and leaves the file in place; the default used
    // below moves it aside and goes on with an empty store.
    EXPECT_THROW(SettingsStore(path.string(), SettingsStore::Corrupt::Fail), std::runtime_error);
    {
      std::ifstream in(path, std::ios::binary);
      EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), content) << "reporting must not touch the file";
    }
    SettingsStore s(path.string());
    EXPECT_NE(s.recovery().find(" was corrupt ("), std::string::npos) << s.recovery();
    EXPECT_TRUE(s.List().empty());
    s.SetInt("coins", 5);
    EXPECT_EQ(s.GetInt("coins"), 5);
    int kept = 0;
    for (auto& f : fs::directory_iterator(path.parent_path())) {
      std::string name = f.path().filename().string();
      // Counts only the main file set aside, skipping any -wal and -shm companions. Calling rfind
      // with position 0 is a starts-with test.
      if (name.rfind("settings.db.corrupt-", 0) != 0 || name.find("-wal") != std::string::npos || name.find("-shm") != std::string::npos) continue;
      ++kept;
      std::ifstream in(f.path(), std::ios::binary);
      EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), content);
      // The recovery message has to name the kept file, so that its data can be found again.
      EXPECT_NE(s.recovery().find(f.path().string()), std::string::npos);
    }
    EXPECT_EQ(kept, 1);
    fs::remove_all(path.parent_path());
  }
}

TEST(SettingsStore, AReadOnlyDataFolderReadsAndRefusesWrites) {
  auto path = TempDb("readonly");
  {
    SettingsStore s(path.string());
    s.SetInt("coins", 42);
  }
  fs::permissions(path.parent_path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
  // Root writes anywhere: the checks run in a child that gives its rights away.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first: once the user id is no longer root, the process may not change its
    // group. The child reports through exit codes because a failed expectation recorded in it
    // would not reach the parent.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
    SettingsStore s(path.string());
    if (!s.readOnly()) _exit(11);
    if (s.GetInt("coins") != 42 || s.List().size() != 1) _exit(12);
    try {
      s.SetInt("coins", 1);
      _exit(13);
    } catch (const std::runtime_error& e) {
      if (std::string(e.what()).find("is read-only") == std::string::npos) _exit(14);
    }
    try {
      s.Delete("coins");
      _exit(15);
    } catch (const std::runtime_error&) {
    }
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  // Restored before any check, so a failing child does not leave behind a folder that cannot be
  // deleted.
  fs::permissions(path.parent_path(), fs::perms::owner_all);
  EXPECT_TRUE(WIFEXITED(st));
  // A non-zero code tells which step failed: 10 rights not dropped, 11 not marked read-only, 12
  // wrong contents, 13 write accepted, 14 wrong message, 15 delete accepted.
  EXPECT_EQ(WEXITSTATUS(st), 0);
  SettingsStore s(path.string());
  EXPECT_EQ(s.GetInt("coins"), 42);
  fs::remove_all(path.parent_path());
}

/*
 * Checks the basic promises of the settings store: typed values with defaults, writes that outlive
 * a killed process, failed writes that change nothing, and groups that apply whole or not at all.
 * Each test works on a database in a fresh temporary folder and deletes it when done. The kill
 * tests write in a forked child and read in the parent after waitpid, so the result comes from the
 * file alone.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "platform/prefs/SettingsStore.h"

using namespace mg;
namespace fs = std::filesystem;

namespace {
// Clears what an earlier run with the same process id may have left, so every test starts without
// a database. Returns the file path; callers remove its parent folder.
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
  // A value of the wrong type falls back to the default passed in, and no attempt to parse it
  // shows through.
  EXPECT_EQ(s.GetInt("ShopInfo", -1), -1) << "a string is not an integer";
  EXPECT_TRUE(s.Has("coins"));
  s.Delete("coins");
  EXPECT_FALSE(s.Has("coins"));
  s.SetString("k'; DROP TABLE prefs; --", "v");
  EXPECT_EQ(s.List().size(), 2u) << "keys are data, never SQL";
  fs::remove_all(path.parent_path());
}

TEST(SettingsStore, AValueWrittenBeforeAKillSurvives) {
  auto path = TempDb("kill");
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
  // Confirms that the child died from the signal, and so without running the store's destructor.
  ASSERT_TRUE(WIFSIGNALED(status));
  SettingsStore s(path.string());
  EXPECT_EQ(s.GetInt("coins"), 70);
  EXPECT_EQ(s.GetString("lastDay"), "2026-12-23");
  fs::remove_all(path.parent_path());
}

TEST(SettingsStore, AFailedWriteThrowsAndKeepsTheOldValue) {
  auto path = TempDb("ro");
  {
    // The inner scope closes the store, so the write below goes through one opened after the
    // permissions were taken away.
    SettingsStore s(path.string());
    s.SetInt("coins", 5);
  }
  if (::geteuid() == 0) {
    // Root ignores file modes; a store whose file cannot be opened still reports a clear error.
    EXPECT_THROW(SettingsStore("/proc/version/settings.db"), std::runtime_error);
  } else {
    fs::permissions(path.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(path, fs::perms::owner_read);
    SettingsStore s(path.string());
    EXPECT_THROW(s.SetInt("coins", 6), std::runtime_error);
    EXPECT_EQ(s.GetInt("coins"), 5);
    // Without write permission on the folder, remove_all could not delete the database in it.
    fs::permissions(path.parent_path(), fs::perms::owner_all);
  }
  fs::remove_all(path.parent_path());
}

TEST(SettingsStore, AGroupOfWritesSurvivesAKillWholeOrNotAtAll) {
  auto path = TempDb("group");
  // Both passes set 100 and 20 again first, so the second does not depend on what the first left.
  for (bool commit : {false, true}) {
    {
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
        // Ends only the inner part; whether the delete lasts is decided by the outer commit.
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
    // Its destructor does the rollback at the end of the block, as no Commit is called.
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
    // One inner group left without a commit is enough to make the outer commit throw, and the
    // write of 1 is dropped.
    EXPECT_THROW(outer.Commit(), std::runtime_error);
  }
  EXPECT_EQ(s.GetInt("coins"), 100);
  // A plain write after the failed group shows that no transaction was left open to swallow it.
  s.SetInt("coins", 7);
  EXPECT_EQ(s.GetInt("coins"), 7) << "usable after a rollback";
  fs::remove_all(path.parent_path());
}

/*
 * Keeps settings in one SQLite table, with three prepared statements shared by the reads and
 * writes. The constructor picks the mode: an unwritable location is opened read-only, a damaged
 * file is moved aside and replaced, and otherwise Probe examines the file before Open may write to
 * it. Afterwards the getters go through Get and the setters through Write, each write committing
 * by itself unless a Transaction is alive. Transactions nest by a depth counter on the store, and
 * only the outermost one talks to SQLite.
 */
#include "platform/prefs/SettingsStore.h"

#include <sqlite3.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <filesystem>
#include <stdexcept>

namespace mg {

namespace fs = std::filesystem;

namespace {
// These codes mean the file's content is bad. Others, such as a locked file or a full disk, say
// nothing about the data and must not cause it to be moved aside.
bool IsCorruption(int rc) { return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT || rc == SQLITE_FORMAT; }

std::string UtcStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// WAL writes side files next to the database, so both the folder and the file must be writable.
bool Writable(const std::string& path) {
  auto dir = fs::path(path).parent_path();
  // A bare file name has an empty parent path, which stands for the current folder.
  if (::access(dir.empty() ? "." : dir.c_str(), W_OK) != 0) return false;
  // A missing file counts as writable, since the folder check above already allows creating it.
  return ::access(path.c_str(), F_OK) != 0 || ::access(path.c_str(), W_OK) == 0;
}
}  // namespace

SettingsStore::SettingsStore(std::string path, Corrupt onCorrupt) : path_(std::move(path)) {
  std::error_code ec;
  auto dir = fs::path(path_).parent_path();
  // The error is ignored here because a folder that could not be made fails the Writable test
  // next.
  if (!dir.empty()) fs::create_directories(dir, ec);
  std::string why;
  if (!Writable(path_)) {
    // Read what is there, refuse writes.
    readOnly_ = true;
    // With no file to read, the store stays empty and db_ stays null; Get and List test for that.
    if (!fs::exists(path_, ec)) return;
    if (OpenReadOnly(why)) return;
    throw std::runtime_error("settings store " + path_ + ": " + why);
  }
  std::string reason = Probe();
  if (reason.empty()) {
    if (Open(why)) return;
    // Only a message marked "corrupt:" goes on to the recovery below; any other failure throws and
    // leaves the file where it is. The marker is 8 characters long, hence substr(8).
    if (why.rfind("corrupt:", 0) != 0) throw std::runtime_error("settings store " + path_ + ": " + why);
    reason = why.substr(8);
  }
  if (onCorrupt == Corrupt::Fail) throw std::runtime_error("settings store " + path_ + " is corrupt (" + reason + ")");
  // Keep the player's data for a later rescue; never write over it.
  std::string aside = path_ + ".corrupt-" + UtcStamp();
  fs::rename(path_, aside, ec);
  if (ec) throw std::runtime_error("settings store " + path_ + " is corrupt (" + reason + ") and cannot be moved aside: " + ec.message());
  // The write-ahead log may hold commits not yet in the main file, so it moves along under the
  // matching name. Left behind, it would sit beside the new database, to which it does not belong.
  for (const char* side : {"-wal", "-shm"}) {
    std::error_code e2;
    if (fs::exists(path_ + side, e2)) fs::rename(path_ + side, aside + side, e2);
  }
  recovery_ = "settings store " + path_ + " was corrupt (" + reason + "); kept it as " + aside + " and started with defaults";
  if (!Open(why)) throw std::runtime_error("settings store " + path_ + ": " + why);
}

SettingsStore::~SettingsStore() { Close(); }

// Returns a reason only for damage. If the file cannot be opened or checked for another cause, the
// result is empty and Open meets and reports that error itself.
std::string SettingsStore::Probe() {
  // Read-only, so a damaged file is judged before anything could write to it.
  std::error_code ec;
  // SQLite takes a zero-length file as a new, empty database.
  if (!fs::exists(path_, ec) || fs::file_size(path_, ec) == 0) return "";
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
  std::string reason;
  sqlite3_stmt* st = nullptr;
  if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    // quick_check yields a single row "ok" for a sound file, otherwise rows describing problems;
    // the first is enough as the reason.
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      std::string check = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      if (check != "ok") reason = check;
      rc = SQLITE_OK;
    }
  }
  sqlite3_finalize(st);
  if (reason.empty() && IsCorruption(rc)) reason = sqlite3_errstr(rc);
  sqlite3_close(db);
  return reason;
}

// Statements are finalized first because sqlite3_close refuses to close a connection that still
// has them. Null pointers are accepted throughout and the members are cleared, so this works after
// a half-finished open and when called twice.
void SettingsStore::Close() {
  sqlite3_finalize(get_);
  sqlite3_finalize(put_);
  sqlite3_finalize(del_);
  get_ = put_ = del_ = nullptr;
  sqlite3_close(db_);
  db_ = nullptr;
}

bool SettingsStore::Open(std::string& why) {
  // Closes whatever was opened so far: the constructor may throw next, and then the destructor
  // does not run. The message is passed in as a string, copied before Close ends the connection it
  // came from.
  auto fail = [&](int rc, const std::string& msg) {
    why = (IsCorruption(rc) ? "corrupt:" : "") + msg;
    Close();
    return false;
  };
  int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) return fail(rc, db_ ? sqlite3_errmsg(db_) : "out of memory");
  // Waits up to 2000 ms for another connection's lock before giving up with a busy error.
  sqlite3_busy_timeout(db_, 2000);
  // FULL makes WAL mode sync the log at each commit, which the durability of single writes rests
  // on. The value column has no declared type, so SQLite converts nothing: the string "12" stays
  // text and the number 12 stays an integer, and Get can tell them apart.
  const char* setup =
      "PRAGMA journal_mode=WAL;"
      "PRAGMA synchronous=FULL;"
      "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, value NOT NULL);";
  char* err = nullptr;
  rc = sqlite3_exec(db_, setup, nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    return fail(rc, msg);
  }
  // A damaged page inside an otherwise readable file.
  sqlite3_stmt* qc = nullptr;
  rc = sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &qc, nullptr);
  std::string check = "ok";
  if (rc == SQLITE_OK && sqlite3_step(qc) == SQLITE_ROW) check = reinterpret_cast<const char*>(sqlite3_column_text(qc, 0));
  // The step above was only compared with SQLITE_ROW, so its error is fetched from the connection
  // before finalize.
  rc = rc == SQLITE_OK ? sqlite3_errcode(db_) : rc;
  sqlite3_finalize(qc);
  if (IsCorruption(rc)) return fail(rc, sqlite3_errstr(rc));
  if (check != "ok") return fail(SQLITE_CORRUPT, check);
  // CREATE TABLE IF NOT EXISTS accepts an existing prefs table of any shape. Preparing the
  // statements exposes a wrong one, for instance without a value column or without the unique key
  // that ON CONFLICT needs, and it is then treated as corrupt.
  if (sqlite3_prepare_v2(db_, "SELECT value FROM prefs WHERE key=?1", -1, &get_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db_, "INSERT INTO prefs(key,value) VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value", -1, &put_,
                         nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db_, "DELETE FROM prefs WHERE key=?1", -1, &del_, nullptr) != SQLITE_OK)
    return fail(SQLITE_CORRUPT, std::string("unexpected table layout: ") + sqlite3_errmsg(db_));
  return true;
}

bool SettingsStore::OpenReadOnly(std::string& why) {
  // immutable: no side files are created or needed in a folder nobody may write.
  std::string uri = "file:" + path_ + "?immutable=1";
  // SQLITE_OPEN_URI is needed for "?immutable=1" to be read as an option. Only get_ is prepared in
  // this mode; put_ and del_ stay null, so writers must test readOnly_ first.
  int rc = sqlite3_open_v2(uri.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK || sqlite3_prepare_v2(db_, "SELECT value FROM prefs WHERE key=?1", -1, &get_, nullptr) != SQLITE_OK) {
    // When the prepare failed, rc still holds the successful open, so the code is taken from the
    // connection.
    rc = db_ ? sqlite3_errcode(db_) : rc;
    why = (IsCorruption(rc) ? "is corrupt: " : "") + std::string(db_ ? sqlite3_errmsg(db_) : "out of memory");
    Close();
    return false;
  }
  return true;
}

void SettingsStore::Check(int rc, const std::string& what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error("settings store " + path_ + ": " + what + ": " + sqlite3_errmsg(db_));
}

void SettingsStore::RefuseWrite(const std::string& what) {
  throw std::runtime_error("settings store " + path_ + " is read-only (the data folder or the file cannot be written): cannot " + what);
}

std::optional<SettingsStore::Value> SettingsStore::Get(const std::string& key) {
  if (!db_) return std::nullopt;
  // A statement must be reset before it can be bound again; this also covers an earlier Get that
  // threw before its closing reset.
  sqlite3_reset(get_);
  sqlite3_bind_text(get_, 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(get_);
  std::optional<Value> out;
  if (rc == SQLITE_ROW) {
    // Anything that is not an integer is read as text. The byte count is passed along, so strings
    // with embedded zero bytes survive.
    if (sqlite3_column_type(get_, 0) == SQLITE_INTEGER)
      out = Value(static_cast<long long>(sqlite3_column_int64(get_, 0)));
    else
      out = Value(std::string(reinterpret_cast<const char*>(sqlite3_column_text(get_, 0)), sqlite3_column_bytes(get_, 0)));
  } else {
    Check(rc, "read '" + key + "'");
  }
  // Ends the read; a statement left on its row would keep a read transaction open.
  sqlite3_reset(get_);
  return out;
}

long long SettingsStore::GetLong(const std::string& key, long long def) {
  auto v = Get(key);
  if (!v || !std::holds_alternative<long long>(*v)) return def;
  return std::get<long long>(*v);
}

int SettingsStore::GetInt(const std::string& key, int def) {
  auto v = Get(key);
  if (!v || !std::holds_alternative<long long>(*v)) return def;
  long long x = std::get<long long>(*v);
  // For example, a stored 3000000000 comes back as 2147483647.
  return x > INT_MAX ? INT_MAX : x < INT_MIN ? INT_MIN : static_cast<int>(x);
}

std::string SettingsStore::GetString(const std::string& key, const std::string& def) {
  auto v = Get(key);
  if (!v || !std::holds_alternative<std::string>(*v)) return def;
  return std::get<std::string>(*v);
}

bool SettingsStore::Has(const std::string& key) { return Get(key).has_value(); }

void SettingsStore::Write(const std::string& key, const Value& v) {
  if (readOnly_) RefuseWrite("store '" + key + "'");
  sqlite3_reset(put_);
  sqlite3_bind_text(put_, 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
  if (auto* i = std::get_if<long long>(&v))
    sqlite3_bind_int64(put_, 2, *i);
  else {
    auto& s = std::get<std::string>(v);
    sqlite3_bind_text(put_, 2, s.data(), int(s.size()), SQLITE_TRANSIENT);
  }
  int rc = sqlite3_step(put_);
  // Resetting before the check leaves put_ ready for the next write even when this one throws.
  sqlite3_reset(put_);
  if (rc != SQLITE_DONE) throw std::runtime_error("settings store " + path_ + ": cannot store '" + key + "': " + sqlite3_errmsg(db_));
}

void SettingsStore::SetInt(const std::string& key, long long value) { Write(key, Value(value)); }
void SettingsStore::SetString(const std::string& key, const std::string& value) { Write(key, Value(value)); }

// Deleting an absent key is no error, as the statement still finishes with SQLITE_DONE.
void SettingsStore::Delete(const std::string& key) {
  if (readOnly_) RefuseWrite("delete '" + key + "'");
  sqlite3_reset(del_);
  sqlite3_bind_text(del_, 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(del_);
  sqlite3_reset(del_);
  if (rc != SQLITE_DONE) throw std::runtime_error("settings store " + path_ + ": cannot delete '" + key + "': " + sqlite3_errmsg(db_));
}

void SettingsStore::Exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    // The message is copied before it is freed, since SQLite allocated it and the throw would skip
    // a later free.
    std::string msg = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    throw std::runtime_error("settings store " + path_ + ": " + sql + " " + msg);
  }
}

SettingsStore::Transaction::Transaction(SettingsStore& s) : s_(s) {
  if (s_.readOnly_) s_.RefuseWrite("begin a group of writes");
  if (s_.depth_ == 0) {
    // IMMEDIATE takes the write lock now, so a competing writer is met here and not halfway
    // through the group. If it throws, depth_ has not been raised yet.
    s_.Exec("BEGIN IMMEDIATE");
    s_.rollbackOnly_ = false;
  }
  ++s_.depth_;
}

void SettingsStore::Transaction::Commit() {
  if (done_) return;
  // Set before anything can throw, so the destructor does not lower depth_ a second time.
  done_ = true;
  // With two nested scopes the inner Commit takes depth_ from 2 to 1 and returns; the outer one
  // reaches 0 and decides for both.
  if (--s_.depth_ > 0) return;
  if (s_.rollbackOnly_) {
    s_.Exec("ROLLBACK");
    throw std::runtime_error("settings store " + s_.path_ + ": an inner group of writes failed; nothing was stored");
  }
  s_.Exec("COMMIT");
}

SettingsStore::Transaction::~Transaction() {
  if (done_) return;
  if (--s_.depth_ > 0) {
    // Inner scopes share the one SQLite transaction and cannot be undone alone, so the outermost
    // Commit is made to roll everything back.
    s_.rollbackOnly_ = true;
    return;
  }
  // Called directly, ignoring the result, because Exec throws and an exception leaving a
  // destructor ends the program.
  sqlite3_exec(s_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::vector<SettingsStore::Entry> SettingsStore::List() {
  std::vector<Entry> out;
  if (!db_) return out;
  sqlite3_stmt* st = nullptr;
  Check(sqlite3_prepare_v2(db_, "SELECT key, value FROM prefs ORDER BY key", -1, &st, nullptr), "list");
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    std::string k(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_bytes(st, 0));
    if (sqlite3_column_type(st, 1) == SQLITE_INTEGER)
      out.push_back({k, Value(static_cast<long long>(sqlite3_column_int64(st, 1)))});
    else
      out.push_back({k, Value(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), sqlite3_column_bytes(st, 1)))});
  }
  // Finalized before the check so that a failed listing does not leak the statement; the message
  // therefore comes from the saved rc.
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) throw std::runtime_error("settings store " + path_ + ": list: " + sqlite3_errstr(rc));
  return out;
}

}  // namespace mg

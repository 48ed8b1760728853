#include "platform/prefs/SettingsStore.h"

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>

namespace mg {

SettingsStore::SettingsStore(std::string path) : path_(std::move(path)) {
  std::error_code ec;
  auto dir = std::filesystem::path(path_).parent_path();
  if (!dir.empty()) std::filesystem::create_directories(dir, ec);
  if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("settings store " + path_ + ": " + msg);
  }
  sqlite3_busy_timeout(db_, 2000);
  const char* setup =
      "PRAGMA journal_mode=WAL;"
      "PRAGMA synchronous=FULL;"
      "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, value NOT NULL);";
  char* err = nullptr;
  if (sqlite3_exec(db_, setup, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("settings store " + path_ + ": " + msg);
  }
  Check(sqlite3_prepare_v2(db_, "SELECT value FROM prefs WHERE key=?1", -1, &get_, nullptr), "prepare");
  Check(sqlite3_prepare_v2(db_, "INSERT INTO prefs(key,value) VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value", -1, &put_, nullptr), "prepare");
  Check(sqlite3_prepare_v2(db_, "DELETE FROM prefs WHERE key=?1", -1, &del_, nullptr), "prepare");
}

SettingsStore::~SettingsStore() {
  sqlite3_finalize(get_);
  sqlite3_finalize(put_);
  sqlite3_finalize(del_);
  sqlite3_close(db_);
}

void SettingsStore::Check(int rc, const std::string& what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error("settings store " + path_ + ": " + what + ": " + sqlite3_errmsg(db_));
}

std::optional<SettingsStore::Value> SettingsStore::Get(const std::string& key) {
  sqlite3_reset(get_);
  sqlite3_bind_text(get_, 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(get_);
  std::optional<Value> out;
  if (rc == SQLITE_ROW) {
    if (sqlite3_column_type(get_, 0) == SQLITE_INTEGER)
      out = Value(static_cast<long long>(sqlite3_column_int64(get_, 0)));
    else
      out = Value(std::string(reinterpret_cast<const char*>(sqlite3_column_text(get_, 0)), sqlite3_column_bytes(get_, 0)));
  } else {
    Check(rc, "read '" + key + "'");
  }
  sqlite3_reset(get_);
  return out;
}

int SettingsStore::GetInt(const std::string& key, int def) {
  auto v = Get(key);
  if (!v || !std::holds_alternative<long long>(*v)) return def;
  return static_cast<int>(std::get<long long>(*v));
}

std::string SettingsStore::GetString(const std::string& key, const std::string& def) {
  auto v = Get(key);
  if (!v || !std::holds_alternative<std::string>(*v)) return def;
  return std::get<std::string>(*v);
}

bool SettingsStore::Has(const std::string& key) { return Get(key).has_value(); }

void SettingsStore::Write(const std::string& key, const Value& v) {
  sqlite3_reset(put_);
  sqlite3_bind_text(put_, 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
  if (auto* i = std::get_if<long long>(&v))
    sqlite3_bind_int64(put_, 2, *i);
  else {
    auto& s = std::get<std::string>(v);
    sqlite3_bind_text(put_, 2, s.data(), int(s.size()), SQLITE_TRANSIENT);
  }
  int rc = sqlite3_step(put_);
  sqlite3_reset(put_);
  if (rc != SQLITE_DONE) throw std::runtime_error("settings store " + path_ + ": cannot store '" + key + "': " + sqlite3_errmsg(db_));
}

void SettingsStore::SetInt(const std::string& key, long long value) { Write(key, Value(value)); }
void SettingsStore::SetString(const std::string& key, const std::string& value) { Write(key, Value(value)); }

void SettingsStore::Delete(const std::string& key) {
  sqlite3_reset(del_);
  sqlite3_bind_text(del_, 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(del_);
  sqlite3_reset(del_);
  if (rc != SQLITE_DONE) throw std::runtime_error("settings store " + path_ + ": cannot delete '" + key + "': " + sqlite3_errmsg(db_));
}

void SettingsStore::Exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    throw std::runtime_error("settings store " + path_ + ": " + sql + " " + msg);
  }
}

SettingsStore::Transaction::Transaction(SettingsStore& s) : s_(s) {
  if (s_.depth_ == 0) {
    s_.Exec("BEGIN IMMEDIATE");
    s_.rollbackOnly_ = false;
  }
  ++s_.depth_;
}

void SettingsStore::Transaction::Commit() {
  if (done_) return;
  done_ = true;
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
    s_.rollbackOnly_ = true;
    return;
  }
  sqlite3_exec(s_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::vector<SettingsStore::Entry> SettingsStore::List() {
  std::vector<Entry> out;
  sqlite3_stmt* st = nullptr;
  Check(sqlite3_prepare_v2(db_, "SELECT key, value FROM prefs ORDER BY key", -1, &st, nullptr), "list");
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::string k(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_bytes(st, 0));
    if (sqlite3_column_type(st, 1) == SQLITE_INTEGER)
      out.push_back({k, Value(static_cast<long long>(sqlite3_column_int64(st, 1)))});
    else
      out.push_back({k, Value(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), sqlite3_column_bytes(st, 1)))});
  }
  sqlite3_finalize(st);
  return out;
}

}  // namespace mg

#pragma once
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace mg {

// Integers and strings by key in one SQLite file. Every write is its own durable commit, so a
// value written before the process is killed is there after a restart. A write that cannot be
// stored (full disk, read-only file) throws and leaves the earlier value in place.
class SettingsStore {
 public:
  using Value = std::variant<long long, std::string>;
  struct Entry {
    std::string key;
    Value value;
  };

  explicit SettingsStore(std::string path);
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // The default is returned when the key is absent or holds the other type.
  int GetInt(const std::string& key, int def = 0);
  std::string GetString(const std::string& key, const std::string& def = "");
  std::optional<Value> Get(const std::string& key);
  void SetInt(const std::string& key, long long value);
  void SetString(const std::string& key, const std::string& value);
  bool Has(const std::string& key);
  void Delete(const std::string& key);
  std::vector<Entry> List();
  const std::string& path() const { return path_; }

  // Groups the writes made while it lives into one durable commit: after a kill either all of
  // them are stored or none. Nested scopes join the outermost one.
  class Transaction {
   public:
    explicit Transaction(SettingsStore& store);
    ~Transaction();  // rolls back unless committed
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

   private:
    SettingsStore& s_;
    bool done_ = false;
  };

 private:
  void Check(int rc, const std::string& what);
  void Write(const std::string& key, const Value& v);
  void Exec(const char* sql);
  std::string path_;
  int depth_ = 0;
  bool rollbackOnly_ = false;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* get_ = nullptr;
  sqlite3_stmt* put_ = nullptr;
  sqlite3_stmt* del_ = nullptr;
};

}  // namespace mg

#pragma once
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace mg {

// Integers (the full 64-bit range) and strings by key in one SQLite file. Every write is its own
// durable commit, so a value written before the process is killed is there after a restart. A
// write that cannot be stored (full disk, read-only folder) throws and leaves the earlier value
// in place. A file that is not a sound settings store is never overwritten: with
// `Corrupt::KeepAside` it is renamed "<file>.corrupt-<UTC time>" and the store starts empty
// (`recovery()` says so); with `Corrupt::Fail` the constructor throws. A folder that cannot be
// written opens the store read-only: reads work, writes throw.
class SettingsStore {
 public:
  using Value = std::variant<long long, std::string>;
  struct Entry {
    std::string key;
    Value value;
  };
  enum class Corrupt { KeepAside, Fail };

  explicit SettingsStore(std::string path, Corrupt onCorrupt = Corrupt::KeepAside);
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // The default is returned when the key is absent or holds the other type. GetInt saturates a
  // stored value outside the int range at INT_MIN or INT_MAX; GetLong returns it whole.
  int GetInt(const std::string& key, int def = 0);
  long long GetLong(const std::string& key, long long def = 0);
  std::string GetString(const std::string& key, const std::string& def = "");
  std::optional<Value> Get(const std::string& key);
  void SetInt(const std::string& key, long long value);
  void SetString(const std::string& key, const std::string& value);
  bool Has(const std::string& key);
  void Delete(const std::string& key);
  std::vector<Entry> List();
  const std::string& path() const { return path_; }
  bool readOnly() const { return readOnly_; }
  // What happened to a corrupt file at open ("" when nothing did); the engine logs it.
  const std::string& recovery() const { return recovery_; }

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
  std::string Probe();  // why the existing file is corrupt, or ""
  bool Open(std::string& why);
  bool OpenReadOnly(std::string& why);
  void Close();
  void Check(int rc, const std::string& what);
  void Write(const std::string& key, const Value& v);
  void Exec(const char* sql);
  void RefuseWrite(const std::string& what);
  std::string path_;
  std::string recovery_;
  bool readOnly_ = false;
  int depth_ = 0;
  bool rollbackOnly_ = false;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* get_ = nullptr;
  sqlite3_stmt* put_ = nullptr;
  sqlite3_stmt* del_ = nullptr;
};

}  // namespace mg

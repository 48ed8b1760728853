#pragma once
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mg {

// Refused because the game's native memory budget or object limit is spent; a Lua error when a
// script asked for it.
class NativeBudgetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a game holds natively (objects, components, the text copied into them) against the
// game's budget. Holders keep a NativeCharge, which gives its bytes back when it goes.
class NativeBudget {
 public:
  struct Pool {
    size_t limit;
    size_t used = 0;
  };
  explicit NativeBudget(size_t limit) : pool_(std::make_shared<Pool>(Pool{limit})) {}
  size_t limit() const { return pool_->limit; }
  size_t used() const { return pool_->used; }
  void SetLimit(size_t bytes) { pool_->limit = bytes; }
  // Throws NativeBudgetError naming `what` when `bytes` more would not fit.
  void Check(size_t bytes, std::string_view what) const;
  // Check, then hold `bytes` until Give returns them (for holders that keep no NativeCharge).
  void Take(size_t bytes, std::string_view what) {
    Check(bytes, what);
    pool_->used += bytes;
  }
  void Give(size_t bytes) { pool_->used -= bytes; }
  const std::shared_ptr<Pool>& pool() const { return pool_; }

 private:
  std::shared_ptr<Pool> pool_;
};

// Bytes held against a budget; a copy holds nothing until it is resized itself.
class NativeCharge {
 public:
  NativeCharge() = default;
  NativeCharge(const NativeCharge&) {}
  NativeCharge& operator=(const NativeCharge&) { return *this; }
  ~NativeCharge() {
    if (pool_) pool_->used -= bytes_;
  }
  // Holds `bytes` from now on; throws (holding what it held) when the growth does not fit.
  void Resize(NativeBudget& budget, size_t bytes, std::string_view what);
  size_t bytes() const { return bytes_; }

 private:
  std::shared_ptr<NativeBudget::Pool> pool_;
  size_t bytes_ = 0;
};

}  // namespace mg

/*
 * Tests requests against the pool's limit and keeps each charge's share of the used count current.
 */
#include "platform/core/NativeBudget.h"

namespace mg {

void NativeBudget::Check(size_t bytes, std::string_view what) const {
  // Subtracting from the limit, once bytes is known to fit in it, avoids size_t wraparound in used
  // + bytes.
  if (bytes <= pool_->limit && pool_->used <= pool_->limit - bytes) return;
  throw NativeBudgetError("cannot make " + std::string(what) + ": the game's native memory budget of " +
                          std::to_string(pool_->limit >> 20) + " MiB is spent");
}

void NativeCharge::Resize(NativeBudget& budget, size_t bytes, std::string_view what) {
  if (pool_ && pool_ != budget.pool()) {
    pool_->used -= bytes_;
    bytes_ = 0;
  }
  pool_ = budget.pool();
  // Only growth is checked: going from 100 to 130 bytes asks for 30.
  if (bytes > bytes_) budget.Check(bytes - bytes_, what);
  pool_->used = pool_->used - bytes_ + bytes;
  bytes_ = bytes;
}

}  // namespace mg

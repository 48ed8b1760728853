/*
 * Expands a 64-bit seed into four state words and draws numbers from them. Seed fills the state,
 * Next advances it, and the range and float methods shape what Next returns, so the number and
 * order of calls decide each result.
 */
#include "platform/core/Random.h"

#include <chrono>
#include <random>

namespace mg {

namespace {
uint64_t SplitMix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
}  // namespace

Random::Random(std::optional<uint64_t> seed) {
  if (seed) {
    Seed(*seed, true);
  } else {
    uint64_t clock = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    Seed(clock ^ (uint64_t(std::random_device{}()) << 32));
  }
}

void Random::Seed(uint64_t seed, bool fixed) {
  seed_ = seed;
  fixed_ = fixed;
  uint64_t x = seed;
  for (auto& s : state_) s = SplitMix(x);
}

void Random::SeedFromScript(uint64_t seed) {
  if (!fixed_) Seed(seed);
}

// xoshiro256**
uint64_t Random::Next() {
  uint64_t result = Rotl(state_[1] * 5, 7) * 9;
  uint64_t t = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = Rotl(state_[3], 45);
  return result;
}

int64_t Random::RangeInclusive(int64_t lo, int64_t hi) {
  if (hi <= lo) return lo;
  uint64_t span = uint64_t(hi) - uint64_t(lo);  // fits: hi > lo
  // Adding 1 to this span would wrap to 0, and the modulo below would divide by zero.
  if (span == UINT64_MAX) return int64_t(Next());
  uint64_t n = span + 1;
  // Values below 2^64 mod n are rejected, so every result is equally likely.
  uint64_t threshold = (0 - n) % n;
  // With n = 6 the threshold is 4: draws 0 to 3 are thrown away, which leaves a multiple of 6
  // values.
  uint64_t r;
  do r = Next();
  while (r < threshold);
  return int64_t(uint64_t(lo) + r % n);
}

double Random::Value() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); }

double Random::RangeFloat(double lo, double hi) {
  if (!(hi > lo)) return lo;
  // Dividing by 2^53 - 1, not by 2^53 as Value does, lets hi itself come up; the clamp below
  // catches rounding past it.
  double v = lo + (hi - lo) * (double(Next() >> 11) * (1.0 / 9007199254740991.0));
  return v > hi ? hi : v;
}

}  // namespace mg

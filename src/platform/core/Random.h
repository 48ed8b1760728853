#pragma once
#include <cstdint>
#include <optional>

namespace mg {

// The engine's one random source: every random draw of the module and of the game's scripts
// comes from here, so a run seeded with a fixed number repeats itself draw for draw. The
// draws are computed by our own code (not the standard distributions), so a seed gives the
// same numbers on every build. Main thread only.
class Random {
 public:
  // A fixed seed, or none: seeded from the clock.
  explicit Random(std::optional<uint64_t> seed = std::nullopt);

  // Restarts the sequence; `fixed` marks a seed chosen by whoever runs the game (--seed), which
  // scripts cannot replace (SeedFromScript).
  void Seed(uint64_t seed, bool fixed = false);
  // A script's own seeding (math.randomseed, engine.Random.Seed); ignored under a fixed seed.
  void SeedFromScript(uint64_t seed);
  bool fixed() const { return fixed_; }
  uint64_t seed() const { return seed_; }

  uint64_t Next();
  // Uniform whole number in [lo, hi], both inclusive; lo when hi < lo.
  int64_t RangeInclusive(int64_t lo, int64_t hi);
  // Uniform whole number in [lo, hi), upper bound exclusive; lo when hi <= lo.
  int64_t Range(int64_t lo, int64_t hi) { return hi <= lo ? lo : RangeInclusive(lo, hi - 1); }
  // Uniform in [0, 1).
  double Value();
  // Uniform in [lo, hi].
  double RangeFloat(double lo, double hi);

 private:
  uint64_t state_[4] = {};
  uint64_t seed_ = 0;
  bool fixed_ = false;
};

}  // namespace mg

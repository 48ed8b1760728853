/*
 * Checks that equal seeds give equal sequences, that draws stay inside their ranges, and that a
 * seed given at construction outranks one set later by SeedFromScript. The last test passes a seed
 * through EngineOptions, so two engines built from the same options must draw alike.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/core/Engine.h"
#include "platform/core/Random.h"

using namespace mg;

TEST(Random, ASeedRepeatsItsSequence) {
  Random a(7), b(7), c(8);
  bool differs = false;
  for (int i = 0; i < 100; ++i) {
    uint64_t x = a.Next();
    EXPECT_EQ(x, b.Next());
    differs |= x != c.Next();
  }
  EXPECT_TRUE(differs);
  EXPECT_TRUE(a.fixed());
  EXPECT_FALSE(Random().fixed()) << "without a seed: from the clock";
}

TEST(Random, RangesKeepTheirBounds) {
  Random r(1);
  std::set<int64_t> seen;
  for (int i = 0; i < 2000; ++i) {
    int64_t v = r.Range(4, 12);
    ASSERT_GE(v, 4);
    ASSERT_LT(v, 12);
    seen.insert(v);
    int64_t w = r.RangeInclusive(1, 1000);
    ASSERT_GE(w, 1);
    ASSERT_LE(w, 1000);
    double d = r.Value();
    ASSERT_GE(d, 0.0);
    ASSERT_LT(d, 1.0);
    double f = r.RangeFloat(-1, 1);
    ASSERT_GE(f, -1.0);
    ASSERT_LE(f, 1.0);
  }
  // Range excludes its upper end, so 4 to 12 allows eight values; 2000 draws make a missing one
  // practically impossible.
  EXPECT_EQ(seen.size(), 8u) << "every value from 4 to 11 comes up";
  EXPECT_EQ(r.Range(5, 5), 5);
  // Reversed bounds don't fail: the first argument comes back.
  EXPECT_EQ(r.RangeInclusive(9, 3), 9);
  int64_t lo = INT64_MIN, hi = INT64_MAX;
  (void)r.RangeInclusive(lo, hi);  // the whole range, without overflow
}

TEST(Random, AFixedSeedOutranksTheScriptsOwn) {
  Random fixed(7), reference(7);
  // Has no effect on a generator built with a seed.
  fixed.SeedFromScript(123);
  EXPECT_EQ(fixed.Next(), reference.Next());
  Random free;
  free.SeedFromScript(123);
  Random again;
  again.SeedFromScript(123);
  EXPECT_EQ(free.Next(), again.Next());
}

TEST(Random, TheEngineTakesItsSeedFromItsOptions) {
  EngineOptions o;
  o.persistentDataPath = testing::TempDir();
  o.seed = 7;
  Engine a(o), b(o);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(a.random().Range(0, 1000), b.random().Range(0, 1000));
}

// The similarity join against comparing every pair, on sets built to have
// near and exact copies, at thresholds from 0 to 1.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <tuple>
#include <vector>

#include "quarno/tools/similarity_join.h"

namespace {

using quarno::tools::SimilarPair;
using quarno::tools::similar_pairs;
using Set = std::vector<std::uint32_t>;

// Jaccard similarity is the shared elements over the size of the union, and set_intersection needs
// both sets sorted and unique, which variant_sets provides. Example: {1,2,3} and {2,3,4} share 2,
// the union is 3+3-2=4, giving 0.5. Two empty sets give 0.0 instead of dividing by zero.
double jaccard(const Set& a, const Set& b) {
  std::vector<std::uint32_t> shared;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(shared));
  const auto all = a.size() + b.size() - shared.size();
  return all == 0 ? 0.0 : static_cast<double>(shared.size()) / static_cast<double>(all);
}

// Families of variants of a few base sets (elements dropped, added or
// swapped), so every similarity from 0 to 1 occurs, ties of size included.
std::vector<Set> variant_sets(unsigned seed, int families = 12) {
  std::mt19937 random(seed);
  std::vector<Set> sets;
  for (int family = 0; family < families; ++family) {
    Set base;
    // Base sets hold 4 to 63 draws below 400, so values may repeat and families can overlap; the
    // repeats are removed below.
    const int size = 4 + static_cast<int>(random() % 60);
    for (int i = 0; i < size; ++i) base.push_back(random() % 400);
    for (int variant = 0; variant < 10; ++variant) {
      Set set = base;
      // Each variant gets 0 to 11 edits, each removing a random element or appending a random
      // value; a count of 0 leaves an exact copy of the base.
      for (int edit = static_cast<int>(random() % 12); edit > 0; --edit) {
        if (random() % 2 && !set.empty()) set.erase(set.begin() + static_cast<long>(random() % set.size()));
        else set.push_back(random() % 400);
      }
      // Sorting and then dropping repeats gives the sorted, unique form that jaccard relies on.
      std::sort(set.begin(), set.end());
      set.erase(std::unique(set.begin(), set.end()), set.end());
      sets.push_back(std::move(set));
    }
  }
  return sets;
}

TEST(SimilarityJoin, FindsExactlyThePairsThatComparingEveryPairFinds) {
  const auto far = std::chrono::steady_clock::now() + std::chrono::hours(1);
  for (const unsigned seed : {1U, 2U, 3U}) {
    const auto sets = variant_sets(seed);
    for (const double threshold : {0.0, 0.3, 0.5, 0.7, 0.85, 1.0}) {
      std::vector<std::tuple<std::size_t, std::size_t, double>> expected;
      for (std::size_t a = 0; a < sets.size(); ++a) {
        for (std::size_t b = a + 1; b < sets.size(); ++b) {
          const double sim = jaccard(sets[a], sets[b]);
          // Pairs that share nothing are never expected, even at threshold 0. The 1e-9 slack keeps
          // a pair whose computed similarity falls a rounding error under the threshold. The loops
          // run in ascending (a, b) order, which fixes the order the join's result must match.
          if (sim > 0.0 && sim + 1e-9 >= threshold) expected.emplace_back(a, b, sim);
        }
      }
      bool stopped = false;
      std::vector<std::tuple<std::size_t, std::size_t, double>> found;
      // A cap of ten million comparisons and a deadline an hour away, so neither can stop the
      // search here.
      for (const SimilarPair& p : similar_pairs(sets, threshold, 10000000, far, stopped)) {
        found.emplace_back(p.a, p.b, p.similarity);
      }
      EXPECT_FALSE(stopped);
      EXPECT_EQ(found, expected) << "seed " << seed << ", threshold " << threshold;
    }
  }
}

TEST(SimilarityJoin, StopsAtItsComparisonCapOrDeadline) {
  const std::vector<Set> same(50, Set{1, 2, 3, 4, 5});
  bool stopped = false;
  const auto far = std::chrono::steady_clock::now() + std::chrono::hours(1);
  // 50 identical sets make 1225 pairs of similarity 1, and a cap of 10 comparisons must end the
  // search before all of them are found.
  EXPECT_LT(similar_pairs(same, 0.5, 10, far, stopped).size(), 50u * 49 / 2);
  EXPECT_TRUE(stopped);
  stopped = false;
  // A deadline already past yields no pairs, and the stop is still reported.
  EXPECT_TRUE(similar_pairs(same, 0.5, 10000, std::chrono::steady_clock::now() - std::chrono::seconds(1), stopped)
                  .empty());
  EXPECT_TRUE(stopped);
}

// Where the comparison cap cuts the search must not depend on which thread
// got furthest: every thread count gives the same pairs, and they are pairs
// the whole search finds.
TEST(SimilarityJoin, AStopAtTheCapGivesTheSamePairsOnAnyNumberOfThreads) {
  const auto far = std::chrono::steady_clock::now() + std::chrono::hours(1);
  // 400 families of 10 variants give 4000 sets, enough that a cap of 40000 comparisons stops the
  // search part way.
  const auto sets = variant_sets(4, 400);
  const auto key = [](const std::vector<SimilarPair>& pairs) {
    std::vector<std::tuple<std::size_t, std::size_t, double>> out;
    for (const auto& p : pairs) out.emplace_back(p.a, p.b, p.similarity);
    return out;
  };
  bool stopped = false;
  const auto all = key(similar_pairs(sets, 0.3, 100000000, far, stopped));
  ASSERT_FALSE(stopped);
  std::optional<std::vector<std::tuple<std::size_t, std::size_t, double>>> first;
  for (const std::size_t threads : {1, 2, 3, 8, 8, 8}) {
    stopped = false;
    const auto capped = key(similar_pairs(sets, 0.3, 40000, far, stopped, threads));
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(capped.empty());
    EXPECT_LT(capped.size(), all.size());
    EXPECT_TRUE(std::includes(all.begin(), all.end(), capped.begin(), capped.end()));
    if (!first) first = capped;
    EXPECT_EQ(capped, *first) << threads << " threads";
  }
}

}  // namespace

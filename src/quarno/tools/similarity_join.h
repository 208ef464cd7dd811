#pragma once
// All pairs of sets whose Jaccard index reaches a threshold, without
// comparing every pair: the sets share an element early in one global order
// (rarest elements first), and only pairs whose overlap can still reach the
// threshold are compared whole.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarno::tools {

struct SimilarPair {
  std::size_t a;  // a < b, indexes into the sets
  std::size_t b;
  double similarity;
};

// Every pair of `sets` (each sorted ascending, no repeats; taken, so that
// they are rewritten in place) whose Jaccard
// index is above 0 and within 1e-9 of `threshold` or above it, ordered by
// (a, b). The sets are searched in runs, smallest sets first; the search
// stops early, setting `stopped`, at the first run whose whole comparisons
// take the count past `max_comparisons` (that run and the later ones are
// left out, so the pairs returned are the same on any number of threads), or
// at `deadline` (the pairs found by then are returned). `max_threads` as for
// parallel_for, fewer where each thread's tallies (16 bytes a set) would
// pass 192 MB together.
std::vector<SimilarPair> similar_pairs(std::vector<std::vector<std::uint32_t>> sets, double threshold,
                                       std::size_t max_comparisons,
                                       std::chrono::steady_clock::time_point deadline, bool& stopped,
                                       std::size_t max_threads = 0);

}  // namespace quarno::tools

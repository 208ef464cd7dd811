#include "quarno/tools/similarity_join.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <mutex>
#include <numeric>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "quarno/common/parallel.h"

namespace quarno::tools {

namespace {

// Bounds are loosened by this much so that rounding never drops a pair the
// final test would keep.
constexpr double kSlack = 1e-6;

// Jaccard index of two sets sorted in the same order, or none once their
// overlap cannot reach `least_overlap` any more. The merge starts at
// positions `i` of a and `j` of b, with the `shared` elements before them
// already counted.
std::optional<double> jaccard_at_least(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                                       double least_overlap, std::size_t i = 0, std::size_t j = 0,
                                       std::size_t shared = 0) {
  const auto least = static_cast<std::size_t>(std::max(0.0, std::ceil(least_overlap)));
  while (i < a.size() && j < b.size()) {
    if (shared + std::min(a.size() - i, b.size() - j) < least) return std::nullopt;
    if (a[i] == b[j]) {
      ++shared;
      ++i;
      ++j;
    } else if (a[i] < b[j]) {
      ++i;
    } else {
      ++j;
    }
  }
  const std::size_t all = a.size() + b.size() - shared;
  return all == 0 ? 0.0 : static_cast<double>(shared) / static_cast<double>(all);
}

// Element -> number (a count, then a rank), for the distinct elements of all
// sets: open addressing over a power-of-two table of two plain arrays, with
// no allocation per element, which a node per element would take many times
// over on a large index.
class ElementTable {
 public:
  // A new element's number starts at 0.
  std::uint32_t& operator[](std::uint32_t element) {
    if ((used_ + 1) * 2 > elements_.size()) grow();
    const std::size_t slot = find(element);
    if (numbers_[slot] == kFree) {
      elements_[slot] = element;
      numbers_[slot] = 0;
      ++used_;
    }
    return numbers_[slot];
  }
  // The number of an element that is in the table.
  std::uint32_t& at(std::uint32_t element) { return numbers_[find(element)]; }
  std::uint32_t at(std::uint32_t element) const { return numbers_[find(element)]; }
  std::size_t size() const { return used_; }
  template <class Visit>
  void for_each(const Visit& visit) const {
    for (std::size_t slot = 0; slot < elements_.size(); ++slot) {
      if (numbers_[slot] != kFree) visit(elements_[slot], numbers_[slot]);
    }
  }

 private:
  static constexpr std::uint32_t kFree = 0xFFFFFFFF;  // no count or rank reaches it

  std::size_t find(std::uint32_t element) const {
    const std::size_t mask = elements_.size() - 1;
    // The product's high bits: its low bits hang on the element's low bits
    // alone, and an element's low bits are its last tokens, which many
    // elements share.
    std::size_t slot = (element * 0x9E3779B97F4A7C15ULL) >> (64 - bits_);
    while (numbers_[slot] != kFree && elements_[slot] != element) slot = (slot + 1) & mask;
    return slot;
  }
  void grow() {
    std::vector<std::uint32_t> elements = std::move(elements_);
    std::vector<std::uint32_t> numbers = std::move(numbers_);
    const std::size_t slots = std::max<std::size_t>(1024, elements.size() * 2);
    bits_ = std::countr_zero(slots);
    elements_.assign(slots, 0);
    numbers_.assign(slots, kFree);
    for (std::size_t slot = 0; slot < elements.size(); ++slot) {
      if (numbers[slot] == kFree) continue;
      const std::size_t to = find(elements[slot]);
      elements_[to] = elements[slot];
      numbers_[to] = numbers[slot];
    }
  }

  std::vector<std::uint32_t> elements_;
  std::vector<std::uint32_t> numbers_;
  std::size_t used_ = 0;
  int bits_ = 0;
};

}  // namespace

std::vector<SimilarPair> similar_pairs(std::vector<std::vector<std::uint32_t>> sets, double threshold,
                                       std::size_t max_comparisons,
                                       std::chrono::steady_clock::time_point deadline, bool& stopped,
                                       std::size_t max_threads) {
  // The global order: rarer elements first, ties by value; each set is
  // rewritten in place as the ranks of its elements in that order.
  ElementTable table;
  for (const auto& set : sets) {
    for (const auto e : set) ++table[e];
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> by_rarity;
  by_rarity.reserve(table.size());
  table.for_each([&](std::uint32_t e, std::uint32_t count) { by_rarity.emplace_back(count, e); });
  std::sort(by_rarity.begin(), by_rarity.end());
  for (std::uint32_t r = 0; r < by_rarity.size(); ++r) table.at(by_rarity[r].second) = r;
  const std::size_t ranks = by_rarity.size();
  by_rarity = {};
  std::vector<std::vector<std::uint32_t>>& ordered = sets;
  parallel_for(sets.size(), [&](std::size_t i) {
    for (auto& e : ordered[i]) e = std::as_const(table).at(e);
    std::sort(ordered[i].begin(), ordered[i].end());
  });
  table = {};
  // Each set is compared with the sets before it in growing size.
  std::vector<std::size_t> by_size(sets.size());
  std::iota(by_size.begin(), by_size.end(), 0);
  std::stable_sort(by_size.begin(), by_size.end(),
                   [&](std::size_t x, std::size_t y) { return sets[x].size() < sets[y].size(); });

  // A pair needs J >= t. With |y| <= |x| that means an overlap of at least
  // t/(1+t)(|x|+|y|), which is at least t|x| and at least 2t/(1+t)|y|: the
  // first shared element lies among the first |x| - ceil(t|x|) + 1 of x and
  // among the first |y| - ceil(2t/(1+t)|y|) + 1 of y.
  const double t = threshold - 1e-9;
  const double share = t / (1.0 + t);
  const auto prefix = [](std::size_t size, double fraction) {
    const double needed = std::ceil(fraction * static_cast<double>(size) - kSlack);
    const auto kept = needed <= 0 ? 0 : static_cast<std::size_t>(needed);
    return std::min(size, size - std::min(size, kept) + 1);
  };
  const auto least_overlap = [&](std::size_t x_size, std::size_t y_size) {
    return share * static_cast<double>(x_size + y_size) - kSlack;
  };

  // element rank -> (set, position) of the sets holding it early, in turn
  // order: the postings of rank r are postings[first[r] .. first[r + 1]).
  struct Posting {
    std::uint32_t turn;
    std::uint32_t position;
    std::uint32_t size;
  };
  std::vector<std::uint32_t> first(ranks + 1, 0);
  for (const auto& ys : ordered) {
    for (std::size_t p = 0, indexed = prefix(ys.size(), 2 * share); p < indexed; ++p) ++first[ys[p] + 1];
  }
  for (std::size_t r = 0; r < ranks; ++r) first[r + 1] += first[r];
  std::vector<Posting> postings(first.back());
  {
    std::vector<std::uint32_t> filled(first.begin(), first.end() - 1);
    for (std::size_t k = 0; k < by_size.size(); ++k) {
      const auto& ys = ordered[by_size[k]];
      for (std::size_t p = 0, indexed = prefix(ys.size(), 2 * share); p < indexed; ++p) {
        postings[filled[ys[p]]++] = {static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(p),
                                     static_cast<std::uint32_t>(ys.size())};
      }
    }
  }

  // Sets are probed side by side, a run of turns at a time; each run keeps
  // its own tallies and counts its own comparisons. The tallies are a few
  // bytes per set, millions of sets on a large index: runs take them from a
  // pool, one set of tallies per thread, and threads are as many as the pool
  // can hold within kTallyBytes. A set's tallies are reset as a run first
  // meets it, and each set is probed in one run only, so runs may share.
  constexpr std::size_t kRun = 256;
  constexpr std::size_t kTallyBytes = 192u << 20;
  const std::size_t runs = (by_size.size() + kRun - 1) / kRun;
  struct Tallies {
    std::vector<std::uint32_t> seen_at;  // the set x that last met y
    std::vector<std::int32_t> overlap;   // shared so far, -1 once ruled out
    // where the last shared element was met, in x and in y: every shared
    // element before it is counted, so the whole comparison starts after it
    std::vector<std::pair<std::uint32_t, std::uint32_t>> last_met;
  };
  constexpr auto kUnseen = static_cast<std::uint32_t>(-1);
  const std::size_t tally_bytes = std::max<std::size_t>(1, sets.size() * 16);
  if (max_threads == 0) max_threads = std::max(1U, std::thread::hardware_concurrency());
  max_threads = std::clamp<std::size_t>(kTallyBytes / tally_bytes, 1, max_threads);
  std::vector<std::unique_ptr<Tallies>> pool;
  std::mutex pool_mutex;
  const auto take_tallies = [&] {
    {
      const std::lock_guard lock(pool_mutex);
      if (!pool.empty()) {
        auto kept = std::move(pool.back());
        pool.pop_back();
        return kept;
      }
    }
    auto fresh = std::make_unique<Tallies>();
    fresh->seen_at.assign(sets.size(), kUnseen);
    fresh->overlap.assign(sets.size(), 0);
    fresh->last_met.resize(sets.size());
    return fresh;
  };
  std::vector<std::vector<SimilarPair>> found(runs);
  // The cap falls between two runs, the same two whatever the threads'
  // timing: finished runs are added up in run order, and the first run that
  // takes the sum past the cap is left out with every run after it. A run
  // gives up as soon as its own count and the sum of the runs before it
  // that are known already pass the cap, since it is left out either way.
  std::vector<std::optional<std::size_t>> run_comparisons(runs);
  std::mutex tally;
  std::size_t summed_runs = 0;  // runs [0, summed_runs) are in the sum
  std::atomic<std::size_t> summed{0};
  std::atomic<std::size_t> first_left_out{runs};
  std::atomic<bool> late{false};
  parallel_for(runs, [&](std::size_t run) {
    std::size_t comparisons = 0;
    std::unique_ptr<Tallies> tallies = take_tallies();
    auto& seen_at = tallies->seen_at;
    auto& overlap = tallies->overlap;
    auto& last_met = tallies->last_met;
    std::vector<std::size_t> met;
    const auto search = [&] {
      for (std::size_t k = run * kRun; k < std::min(by_size.size(), (run + 1) * kRun); ++k) {
        if (late || run >= first_left_out) return;
        if (std::chrono::steady_clock::now() > deadline) {
          late = true;
          return;
        }
        const std::size_t x = by_size[k];
        const auto& xs = ordered[x];
        const std::size_t size = xs.size();
        // Earlier sets are no larger, and J <= |y|/|x|.
        const double least_size = t * static_cast<double>(size) - kSlack;
        met.clear();
        for (std::size_t p = 0, probe = prefix(size, t); p < probe; ++p) {
          const Posting* const begin = postings.data() + first[xs[p]];
          const Posting* const end = postings.data() + first[xs[p] + 1];
          const Posting* it = std::partition_point(begin, end, [&](const Posting& e) {
            return static_cast<double>(e.size) < least_size;
          });
          for (; it != end && it->turn < k; ++it) {
            const std::size_t y = by_size[it->turn];
            const std::size_t y_size = it->size;
            if (seen_at[y] != x) {
              seen_at[y] = static_cast<std::uint32_t>(x);
              overlap[y] = 0;
              met.push_back(y);
            }
            if (overlap[y] < 0) continue;
            ++overlap[y];
            last_met[y] = {static_cast<std::uint32_t>(p), it->position};
            const std::size_t rest = std::min(size - p - 1, y_size - it->position - 1);
            if (static_cast<double>(overlap[y]) + static_cast<double>(rest) < least_overlap(size, y_size)) {
              overlap[y] = -1;
            }
          }
        }
        for (const std::size_t y : met) {
          if (overlap[y] < 0) continue;
          if (++comparisons + summed.load(std::memory_order_relaxed) > max_comparisons) return;
          const auto sim = jaccard_at_least(xs, ordered[y], least_overlap(size, ordered[y].size()),
                                            last_met[y].first + 1, last_met[y].second + 1,
                                            static_cast<std::size_t>(overlap[y]));
          if (sim && *sim > 0.0 && *sim + 1e-9 >= threshold) {
            found[run].push_back({std::min(x, y), std::max(x, y), *sim});
          }
        }
      }
    };
    search();
    {
      const std::lock_guard lock(pool_mutex);
      pool.push_back(std::move(tallies));
    }
    if (late) return;
    const std::lock_guard lock(tally);
    run_comparisons[run] = comparisons;
    for (; summed_runs < first_left_out && run_comparisons[summed_runs]; ++summed_runs) {
      if (summed + *run_comparisons[summed_runs] > max_comparisons) {
        first_left_out = summed_runs;
        break;
      }
      summed += *run_comparisons[summed_runs];
    }
  }, max_threads);
  if (late || first_left_out < runs) stopped = true;
  const std::size_t kept_runs = std::min(runs, first_left_out.load());
  std::size_t count = 0;
  for (std::size_t run = 0; run < kept_runs; ++run) count += found[run].size();
  // Sized once: grown pair by pair, a large index's pairs were copied and
  // their pages faulted in several times over.
  std::vector<SimilarPair> pairs;
  pairs.reserve(count);
  for (std::size_t run = 0; run < kept_runs; ++run) {
    pairs.insert(pairs.end(), found[run].begin(), found[run].end());
    std::vector<SimilarPair>().swap(found[run]);
  }
  std::sort(pairs.begin(), pairs.end(),
            [](const SimilarPair& l, const SimilarPair& r) { return l.a != r.a ? l.a < r.a : l.b < r.b; });
  return pairs;
}

}  // namespace quarno::tools

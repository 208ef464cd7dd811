// A trigram is three bytes as one number. A file's filter is built large
// (eight bits for each byte of the text) and folded in halves while it stays
// sparse, so it ends near what the file's distinct trigrams need, without
// counting them first: a few bits for each, so a trigram the file lacks
// passes for present a few times in a hundred.

#include "quarno/tools/text_trigrams.h"

#include <re2/filtered_re2.h>

#include <algorithm>
#include <bit>

namespace quarno::tools {

namespace {

constexpr std::size_t kMaxBits = std::size_t{1} << 24;
// Folding stops before a half would have more than this share of its bits set.
constexpr double kMostFill = 0.35;

unsigned char lowered(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

std::uint32_t trigram_at(std::string_view text, std::size_t i) {
  return static_cast<std::uint32_t>(lowered(static_cast<unsigned char>(text[i]))) << 16 |
         static_cast<std::uint32_t>(lowered(static_cast<unsigned char>(text[i + 1]))) << 8 |
         lowered(static_cast<unsigned char>(text[i + 2]));
}

// The trigram's three bit positions before they are cut to a filter's size;
// each keeps its low bits, so a position in a folded filter is the same cut
// shorter.
struct Probes {
  std::size_t at[3];
  explicit Probes(std::uint32_t trigram) {
    const std::uint64_t x = trigram * 0x9E3779B97F4A7C15ULL;
    const std::uint64_t y = trigram * 0xC2B2AE3D27D4EB4FULL;
    at[0] = static_cast<std::size_t>(x >> 40);
    at[1] = static_cast<std::size_t>(x >> 16) & (kMaxBits - 1);
    at[2] = static_cast<std::size_t>(y >> 40);
  }
};

std::size_t folded_count(const std::vector<std::uint64_t>& words) {
  const std::size_t half = words.size() / 2;
  std::size_t set = 0;
  for (std::size_t i = 0; i < half; ++i) set += static_cast<std::size_t>(std::popcount(words[i] | words[i + half]));
  return set;
}

}  // namespace

TrigramFilter TrigramFilter::of(std::string_view text) {
  const std::size_t bits = std::bit_ceil(std::clamp<std::size_t>(text.size() * 8, 64, kMaxBits));
  TrigramFilter filter;
  auto& words = filter.words_;
  words.assign(bits / 64, 0);
  for (std::size_t i = 0; i + 3 <= text.size(); ++i) {
    const Probes probes(trigram_at(text, i));
    for (const std::size_t at : probes.at) {
      const std::size_t bit = at & (bits - 1);
      words[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
  }
  while (words.size() > 1 &&
         static_cast<double>(folded_count(words)) <= kMostFill * static_cast<double>(words.size() / 2 * 64)) {
    const std::size_t half = words.size() / 2;
    for (std::size_t i = 0; i < half; ++i) words[i] |= words[i + half];
    words.resize(half);
  }
  words.shrink_to_fit();
  return filter;
}

bool TrigramFilter::may_hold(std::uint32_t trigram) const {
  const std::size_t mask = words_.size() * 64 - 1;
  const Probes probes(trigram);
  for (const std::size_t at : probes.at) {
    const std::size_t bit = at & mask;
    if (!(words_[bit / 64] >> (bit % 64) & 1)) return false;
  }
  return true;
}

TrigramNeeds::TrigramNeeds(const std::string& pattern, const RE2::Options& options) {
  const bool literal = options.literal();
  // The prefilter lowers the pattern's characters by Unicode's rules, which
  // take some beyond ASCII to ASCII letters; a pattern that may name such a
  // character trusts no letter of its atoms.
  bool beyond_ascii = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const auto c = static_cast<unsigned char>(pattern[i]);
    if (c >= 0x80) beyond_ascii = true;
    if (!literal && c == '\\' && i + 1 < pattern.size()) {
      const char next = pattern[++i];
      if (next == 'x' || next == 'p' || next == 'P' || (next >= '0' && next <= '9')) beyond_ascii = true;
    }
  }
  // A case-insensitive match may take a character beyond ASCII for some
  // ASCII letters; "(?" may turn that on inside the pattern.
  const bool folds = !options.case_sensitive() || (!literal && pattern.find("(?") != std::string::npos);
  const auto trusted = [&](std::string_view window) {
    for (const char ch : window) {
      const auto c = static_cast<unsigned char>(ch);
      if (c >= 0x80) return false;
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (beyond_ascii && letter) return false;
      if (folds && kLettersFoldedFromBeyondAscii.find(static_cast<char>(lowered(c))) != std::string_view::npos) {
        return false;
      }
    }
    return true;
  };

  auto prefilter = std::make_unique<re2::FilteredRE2>(3);
  int id = 0;
  if (prefilter->Add(pattern, options, &id) != RE2::NoError) return;
  std::vector<std::string> atoms;
  prefilter->Compile(&atoms);
  bool any = false;
  for (const auto& atom : atoms) {
    auto& trigrams = atom_trigrams_.emplace_back();
    for (std::size_t i = 0; i + 3 <= atom.size(); ++i) {
      if (trusted(std::string_view(atom).substr(i, 3))) trigrams.push_back(trigram_at(atom, i));
    }
    any = any || !trigrams.empty();
  }
  if (any) prefilter_ = std::move(prefilter);
}

TrigramNeeds::~TrigramNeeds() = default;

bool TrigramNeeds::may_match(const TrigramFilter& filter) const {
  if (!prefilter_) return true;
  std::vector<int> present;
  for (std::size_t i = 0; i < atom_trigrams_.size(); ++i) {
    const auto& trigrams = atom_trigrams_[i];
    if (std::all_of(trigrams.begin(), trigrams.end(), [&](std::uint32_t t) { return filter.may_hold(t); })) {
      present.push_back(static_cast<int>(i));
    }
  }
  std::vector<int> passed;
  prefilter_->AllPotentials(present, &passed);
  return !passed.empty();
}

}  // namespace quarno::tools

#pragma once
// Which files a text search may pass over without reading them: each file's
// byte trigrams kept as a small Bloom filter, and what a pattern needs of
// them (RE2's own prefilter: an AND/OR of literal atoms, each atom checked by
// its trigrams). A filter that says "no" is sure; "maybe" means read it.

#include <re2/re2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class FilteredRE2;
}

namespace quarno::tools {

// ASCII letters whose case-insensitive match also takes a character beyond
// ASCII (K: the Kelvin sign, s: the long s): a case-insensitive search that
// needs one of them needs nothing of the text's ASCII trigrams there.
inline constexpr std::string_view kLettersFoldedFromBeyondAscii = "ks";

// The trigrams of a text, ASCII letters lowered, every other byte as it is.
class TrigramFilter {
 public:
  static TrigramFilter of(std::string_view text);
  bool may_hold(std::uint32_t trigram) const;
  std::size_t bytes() const { return words_.capacity() * sizeof(std::uint64_t); }

 private:
  std::vector<std::uint64_t> words_ = std::vector<std::uint64_t>(1);  // a power of two of them
};

// What a search needs of a file's trigrams, for one pattern and the options
// it is searched with (literal or regex, case sensitivity).
class TrigramNeeds {
 public:
  TrigramNeeds(const std::string& pattern, const RE2::Options& options);
  ~TrigramNeeds();
  TrigramNeeds(const TrigramNeeds&) = delete;
  TrigramNeeds& operator=(const TrigramNeeds&) = delete;

  // False only when no text with this filter's trigrams holds a match.
  bool may_match(const TrigramFilter& filter) const;
  // Whether any file can be passed over at all.
  bool filters() const { return prefilter_ != nullptr; }

 private:
  std::unique_ptr<re2::FilteredRE2> prefilter_;  // none: every text may match
  std::vector<std::vector<std::uint32_t>> atom_trigrams_;  // per atom, the trigrams it is checked by
};

}  // namespace quarno::tools

#include "quarno/tools/duplicate_code.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "quarno/common/cancellation.h"
#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/common/utf8.h"
#include "quarno/engines/languages.h"
#include "quarno/fs/safe_reader.h"
#include "quarno/storage/repository.h"

namespace quarno::tools {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kShingle = 4;
// Bodies shorter than this say too little to call two of them duplicates.
constexpr std::size_t kMinTokens = 12;
// Verified pairs stop here; a threshold near 0 would otherwise pair everything.
constexpr std::size_t kMaxVerifiedPairs = 2000000;
constexpr std::chrono::seconds kSearchTimeBudget{5};

bool is_ident_start(unsigned char c) { return std::isalpha(c) || c == '_' || c == '$' || c >= 0x80; }
bool is_ident_char(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }

const std::unordered_set<std::string_view>& keywords() {
  static const std::unordered_set<std::string_view> words{
      "if",     "else",   "elif",    "for",      "while",  "do",       "return", "def",
      "function", "func", "fn",      "class",    "try",    "catch",    "except", "finally",
      "switch", "case",   "default", "break",    "continue", "new",    "await",  "async",
      "yield",  "throw",  "throws",  "raise",    "with",   "in",       "not",    "and",
      "or",     "is",     "lambda",  "const",    "let",    "var",      "static", "public",
      "private", "protected", "self", "this",    "super",  "None",     "null",   "nil",
      "true",   "false",  "True",    "False",    "import", "from",     "as",     "pass",
      "delete", "typeof", "instanceof", "match", "loop",   "go",       "defer",  "select",
      "end",    "then",   "begin",   "unless",   "until",  "foreach",  "echo",   "void"};
  return words;
}

bool uses_hash_comments(const std::string& path) {
  static const std::unordered_set<std::string> languages{"python", "ruby", "shell", "yaml", "toml",
                                                          "perl", "r", "elixir", "makefile",
                                                          "dockerfile"};
  const auto language = engines::detect_language(path);
  return language && languages.count(*language) > 0;
}

std::uint64_t fnv1a(std::uint64_t hash, std::string_view text) {
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  return hash ^ 0xff;  // separates tokens: ("ab","c") differs from ("a","bc")
}

// Sorted, unique hashes of the token 4-grams.
std::vector<std::uint64_t> shingles(const std::vector<std::string>& tokens) {
  std::vector<std::uint64_t> out;
  const std::size_t n = tokens.size() < kShingle ? 1 : tokens.size() - kShingle + 1;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t h = 14695981039346656037ULL;
    for (std::size_t j = i; j < std::min(tokens.size(), i + kShingle); ++j) h = fnv1a(h, tokens[j]);
    out.push_back(h);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

double jaccard(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
  std::size_t i = 0, j = 0, shared = 0;
  while (i < a.size() && j < b.size()) {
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

struct Body {
  storage::Repository::SymbolWithPath symbol;
  std::vector<std::uint64_t> shingles;  // sorted by hash
};

struct Pair {
  std::size_t a;
  std::size_t b;
  double similarity;
};

// Every pair at or above the threshold (and above 0), by prefix filtering: with
// shingles in one global order, rarest first, two sets whose Jaccard index is
// at least t share a shingle among their first |x| - ceil(t|x|) + 1.
// `stopped` is set when the comparison cap or the deadline ended the search
// early; the pairs found so far are returned.
std::vector<Pair> similar_pairs(const std::vector<Body>& bodies, double threshold,
                                std::chrono::steady_clock::time_point deadline, bool& stopped) {
  std::unordered_map<std::uint64_t, std::size_t> frequency;
  for (const auto& body : bodies) {
    for (auto h : body.shingles) ++frequency[h];
  }
  auto rarer = [&](std::uint64_t x, std::uint64_t y) {
    const auto fx = frequency[x];
    const auto fy = frequency[y];
    return fx != fy ? fx < fy : x < y;
  };
  std::vector<std::vector<std::uint64_t>> ordered(bodies.size());
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    ordered[i] = bodies[i].shingles;
    std::sort(ordered[i].begin(), ordered[i].end(), rarer);
  }
  std::vector<std::size_t> by_size(bodies.size());
  std::iota(by_size.begin(), by_size.end(), 0);
  std::stable_sort(by_size.begin(), by_size.end(), [&](std::size_t x, std::size_t y) {
    return bodies[x].shingles.size() < bodies[y].shingles.size();
  });

  auto prefix_length = [&](std::size_t size) {
    const auto needed = static_cast<std::size_t>(std::ceil(threshold * static_cast<double>(size) - 1e-9));
    return std::min(size, size - std::min(size, needed) + 1);
  };
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> index;
  std::vector<Pair> pairs;
  std::size_t verified = 0;
  std::vector<std::size_t> seen_at(bodies.size(), static_cast<std::size_t>(-1));
  for (const std::size_t x : by_size) {
    throw_if_cancelled();
    if (std::chrono::steady_clock::now() > deadline) {
      stopped = true;
      return pairs;
    }
    const auto size = ordered[x].size();
    const std::size_t prefix = prefix_length(size);
    for (std::size_t p = 0; p < prefix; ++p) {
      const auto found = index.find(ordered[x][p]);
      if (found == index.end()) continue;
      for (const std::size_t y : found->second) {
        if (seen_at[y] == x) continue;
        seen_at[y] = x;
        // Sizes only grow along by_size, so |y| <= |x|: J <= |y|/|x|.
        if (static_cast<double>(ordered[y].size()) + 1e-9 < threshold * static_cast<double>(size)) continue;
        if (++verified > kMaxVerifiedPairs) {
          get_logger("duplicate_code")->warn("Duplicate search stopped after {} comparisons", kMaxVerifiedPairs);
          stopped = true;
          return pairs;
        }
        const double sim = jaccard(bodies[x].shingles, bodies[y].shingles);
        if (sim > 0.0 && sim + 1e-9 >= threshold) pairs.push_back({std::min(x, y), std::max(x, y), sim});
      }
    }
    for (std::size_t p = 0; p < prefix; ++p) index[ordered[x][p]].push_back(x);
  }
  return pairs;
}

bool nested(const storage::Repository::SymbolWithPath& a, const storage::Repository::SymbolWithPath& b) {
  if (a.symbol.file_id != b.symbol.file_id) return false;
  auto inside = [](const models::Symbol& in, const models::Symbol& out) {
    return out.start_line <= in.start_line && in.end_line <= out.end_line;
  };
  return inside(a.symbol, b.symbol) || inside(b.symbol, a.symbol);
}

std::size_t find_root(std::vector<std::size_t>& parent, std::size_t x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

}  // namespace

std::vector<std::string> normalised_tokens(std::string_view text, bool hash_comments) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (std::isspace(c)) {
      ++i;
    } else if ((c == '/' && i + 1 < n && text[i + 1] == '/') || (hash_comments && c == '#')) {
      while (i < n && text[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      const auto end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
    } else if (c == '"' || c == '\'' || c == '`') {
      const char quote = static_cast<char>(c);
      const bool triple = i + 2 < n && text[i + 1] == quote && text[i + 2] == quote;
      if (triple) {
        const auto end = text.find(std::string(3, quote), i + 3);
        i = end == std::string_view::npos ? n : end + 3;
      } else {
        ++i;
        while (i < n && text[i] != quote && text[i] != '\n') i += text[i] == '\\' ? 2 : 1;
        ++i;
      }
      tokens.emplace_back("S");
    } else if (std::isdigit(c)) {
      while (i < n && (is_ident_char(static_cast<unsigned char>(text[i])) || text[i] == '.')) ++i;
      tokens.emplace_back("N");
    } else if (is_ident_start(c)) {
      const std::size_t start = i;
      while (i < n && is_ident_char(static_cast<unsigned char>(text[i]))) ++i;
      const std::string_view word = text.substr(start, i - start);
      tokens.emplace_back(keywords().count(word) ? std::string(word) : std::string("I"));
    } else {
      tokens.emplace_back(1, static_cast<char>(c));
      ++i;
    }
  }
  return tokens;
}

Json handle_get_duplicate_code(storage::Repository& repository, double similarity_threshold,
                               std::int64_t min_lines,
                               const std::optional<std::vector<std::string>>& kinds,
                               const std::optional<std::string>& component, bool source_only,
                               std::int64_t limit, std::int64_t offset) {
  const auto& root = repository.working_tree_root();
  if (!root || root->empty()) throw ValueError("Repository root not configured");
  std::optional<std::int64_t> component_id;
  if (component) {
    const auto found = repository.get_component_by_name(*component);
    if (!found || !found->id) throw ValueError("Component not found: " + *component);
    component_id = found->id;
  }
  const std::vector<std::string> wanted_kinds =
      kinds && !kinds->empty() ? *kinds : std::vector<std::string>{"function", "method"};

  // The loop answers nothing else while this runs: past the budget, the
  // groups found so far are the answer, flagged as a lower bound.
  const auto deadline = std::chrono::steady_clock::now() + kSearchTimeBudget;
  bool stopped = false;
  auto candidates = repository.get_duplicate_candidates(wanted_kinds, min_lines, component_id, source_only);
  std::vector<Body> bodies;
  // Candidates come ordered by path, so each file is read once.
  std::string current_path;
  std::vector<std::string> lines;
  bool readable = false;
  bool hash_comments = false;
  for (auto& candidate : candidates) {
    if (candidate.file_path != current_path) {
      throw_if_cancelled();
      if (std::chrono::steady_clock::now() > deadline) {
        stopped = true;
        break;
      }
      current_path = candidate.file_path;
      lines.clear();
      try {
        const auto content = quarno::fs::read_file_in_root(*root / current_path, *root);
        readable = content.bytes.find('\0') == std::string::npos;
        if (readable) lines = utf8::split(utf8::decode_replace(content.bytes), "\n");
      } catch (const std::exception&) {
        readable = false;  // gone, unreadable, a link or outside the root
      }
      hash_comments = uses_hash_comments(current_path);
    }
    if (!readable) continue;
    const auto first = static_cast<std::size_t>(std::max(1, candidate.symbol.start_line)) - 1;
    const auto last = std::min(lines.size(), static_cast<std::size_t>(std::max(0, candidate.symbol.end_line)));
    if (first >= last) continue;
    std::string text;
    for (std::size_t i = first; i < last; ++i) {
      text += lines[i];
      text += '\n';
    }
    const auto tokens = normalised_tokens(text, hash_comments);
    if (tokens.size() < kMinTokens) continue;
    bodies.push_back({std::move(candidate), shingles(tokens)});
  }

  auto pairs = similar_pairs(bodies, similarity_threshold, deadline, stopped);
  pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                             [&](const Pair& p) { return nested(bodies[p.a].symbol, bodies[p.b].symbol); }),
              pairs.end());
  std::vector<std::size_t> parent(bodies.size());
  std::iota(parent.begin(), parent.end(), 0);
  for (const auto& p : pairs) parent[find_root(parent, p.a)] = find_root(parent, p.b);

  struct Group {
    std::vector<std::size_t> members;
    double similarity_sum = 0.0;
    std::size_t pair_count = 0;
  };
  std::map<std::size_t, Group> groups_by_root;
  for (const auto& p : pairs) {
    auto& g = groups_by_root[find_root(parent, p.a)];
    g.similarity_sum += p.similarity;
    ++g.pair_count;
  }
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const auto it = groups_by_root.find(find_root(parent, i));
    if (it != groups_by_root.end()) it->second.members.push_back(i);
  }
  std::vector<Group> groups;
  for (auto& [root_index, g] : groups_by_root) groups.push_back(std::move(g));
  auto avg = [](const Group& g) {
    return std::round(g.similarity_sum / static_cast<double>(g.pair_count) * 1000.0) / 1000.0;
  };
  // Members keep the candidates' order (path, then line), so the first member
  // is a stable tie-break.
  std::stable_sort(groups.begin(), groups.end(), [&](const Group& a, const Group& b) {
    if (avg(a) != avg(b)) return avg(a) > avg(b);
    if (a.members.size() != b.members.size()) return a.members.size() > b.members.size();
    return a.members.front() < b.members.front();
  });

  const auto total = static_cast<std::int64_t>(groups.size());
  const auto first = std::min<std::size_t>(groups.size(), static_cast<std::size_t>(offset));
  const auto last = std::min<std::size_t>(groups.size(), first + static_cast<std::size_t>(limit));
  Json page = Json::array();
  for (std::size_t i = first; i < last; ++i) {
    Json members = Json::array();
    for (const auto m : groups[i].members) {
      const auto& s = bodies[m].symbol;
      members.push_back(Json{{"fqn", s.symbol.fqn},
                             {"name", s.symbol.name},
                             {"kind", s.symbol.kind},
                             {"file", s.file_path},
                             {"lines", s.symbol.end_line - s.symbol.start_line + 1}});
    }
    page.push_back(Json{{"members", std::move(members)},
                        {"avg_similarity", avg(groups[i])},
                        {"member_count", static_cast<std::int64_t>(groups[i].members.size())}});
  }
  const bool more = stopped || static_cast<std::int64_t>(last) < total;
  Json answer{{"duplicate_groups", std::move(page)},
              {"total_count", total},
              {"truncated", more},
              {"has_more", more},
              {"offset", offset}};
  if (stopped) {
    answer["total_is_lower_bound"] = true;
    answer["hint"] = "The search stopped at its work budget; narrow it with component or kinds.";
  }
  return answer;
}

}  // namespace quarno::tools

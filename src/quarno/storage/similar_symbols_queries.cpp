// Symbols shaped like a given one: the words of the name and of the
// parameters, the parameter count and the length, compared within a family
// of kinds.

#include <algorithm>
#include <unordered_set>

#include "quarno/common/utf8.h"
#include "quarno/storage/query_support.h"
#include "quarno/storage/repository.h"

namespace quarno::storage {

namespace {

// find_similar compares against at most this many symbols of the same family.
constexpr std::int64_t kMaxSimilarCandidates = 200000;

// Lower-case words of an identifier: "getUserName", "get_user_name" and
// "GetUSERName" all give get/user/name.
std::vector<std::string> identifier_words(std::string_view name) {
  std::vector<std::string> words;
  std::string current;
  auto flush = [&] {
    if (!current.empty()) words.push_back(utf8::lower(current));
    current.clear();
  };
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool upper = c >= 'A' && c <= 'Z';
    const bool lower = c >= 'a' && c <= 'z';
    const bool digit = c >= '0' && c <= '9';
    if (!upper && !lower && !digit && static_cast<unsigned char>(c) < 0x80) {
      flush();
      continue;
    }
    if (upper && !current.empty()) {
      const char prev = current.back();
      const bool prev_lower = (prev >= 'a' && prev <= 'z') || (prev >= '0' && prev <= '9');
      const bool next_lower = i + 1 < name.size() && name[i + 1] >= 'a' && name[i + 1] <= 'z';
      const bool prev_upper = prev >= 'A' && prev <= 'Z';
      if (prev_lower || (prev_upper && next_lower)) flush();
    }
    current += c;
  }
  flush();
  return words;
}

template <class Set>
double jaccard(const Set& a, const Set& b) {
  if (a.empty() && b.empty()) return 0.0;
  std::size_t shared = 0;
  for (const auto& x : a) shared += b.count(x);
  return static_cast<double>(shared) / static_cast<double>(a.size() + b.size() - shared);
}

// What find_similar compares: the words of the name, the words of the
// parameter list, the number of parameters and the length in lines.
struct Shape {
  std::unordered_set<std::string> name_words;
  std::unordered_set<std::string> param_words;
  std::size_t params = 0;
  int lines = 1;
};

Shape shape_of(const models::Symbol& s) {
  Shape shape;
  for (auto& w : identifier_words(s.name)) shape.name_words.insert(std::move(w));
  shape.lines = std::max(1, s.end_line - s.start_line + 1);
  if (!s.signature) return shape;
  const std::string& sig = *s.signature;
  const auto open = sig.find('(');
  if (open == std::string::npos) return shape;
  int nesting = 0;
  std::size_t close = open;
  for (; close < sig.size(); ++close) {
    if (sig[close] == '(') ++nesting;
    else if (sig[close] == ')' && --nesting == 0) break;
  }
  const std::string params = sig.substr(open + 1, close - open - 1);
  if (!utf8::strip(params).empty()) {
    shape.params = 1;
    int depth = 0;
    for (char c : params) {
      if (c == '(' || c == '[' || c == '<' || c == '{') ++depth;
      else if (c == ')' || c == ']' || c == '>' || c == '}') --depth;
      else if (c == ',' && depth == 0) ++shape.params;
    }
  }
  static const std::unordered_set<std::string> noise{"self", "cls", "this", "const", "mut", "let", "var"};
  for (auto& w : identifier_words(params)) {
    if (!noise.count(w)) shape.param_words.insert(std::move(w));
  }
  return shape;
}

double similarity(const Shape& a, const Shape& b) {
  const double names = jaccard(a.name_words, b.name_words);
  const double params = a.param_words.empty() && b.param_words.empty()
                            ? 0.5
                            : jaccard(a.param_words, b.param_words);
  const double counts = 1.0 - static_cast<double>(a.params > b.params ? a.params - b.params : b.params - a.params) /
                                  static_cast<double>(std::max<std::size_t>({a.params, b.params, 1}));
  const double size = static_cast<double>(std::min(a.lines, b.lines)) / std::max(a.lines, b.lines);
  return 0.45 * names + 0.25 * params + 0.15 * counts + 0.15 * size;
}

std::vector<std::string> kind_family(const std::string& kind) {
  if (kind == "function" || kind == "method") return {"function", "method"};
  if (query::is_type_kind(kind)) return query::type_kinds();
  return {kind};
}

}  // namespace

std::optional<Repository::SimilarSymbols> Repository::find_similar(const std::string& fqn,
                                                                  double similarity_threshold,
                                                                  std::int64_t limit) {
  auto target = get_symbol_by_fqn(fqn);
  if (!target || !target->id) return std::nullopt;
  const Shape target_shape = shape_of(*target);
  const auto family = kind_family(target->kind);
  SimilarSymbols result;
  auto& hits = result.similar;
  Statement st = db().prepare("SELECT " + std::string(query::kSymbolColumns) +
                              ", f.path FROM symbols s JOIN files f ON f.id = s.file_id "
                              "WHERE s.kind IN (" + query::placeholders(family.size()) +
                              ") AND s.id <> ? ORDER BY s.id LIMIT ?");
  int index = 0;
  for (const auto& k : family) st.bind(++index, k);
  st.bind(++index, *target->id);
  st.bind(++index, kMaxSimilarCandidates);
  while (st.step()) {
    auto symbol = query::read_symbol(st);
    const double score = similarity(target_shape, shape_of(symbol));
    if (score + 1e-9 < similarity_threshold || score <= 0.0) continue;
    hits.push_back({{std::move(symbol), st.text(query::kSymbolColumnCount)}, score});
  }
  std::stable_sort(hits.begin(), hits.end(), [](const SimilarSymbol& a, const SimilarSymbol& b) {
    if (a.similarity != b.similarity) return a.similarity > b.similarity;
    return a.match.symbol.fqn < b.match.symbol.fqn;
  });
  result.total_count = static_cast<std::int64_t>(hits.size());
  hits.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 0, result.total_count)));
  result.target = std::move(*target);
  return result;
}

}  // namespace quarno::storage

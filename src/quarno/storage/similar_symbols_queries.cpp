// Symbols shaped like a given one: the words of the name and of the
// parameters, the parameter count and the length, compared within a family
// of kinds.

#include <algorithm>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "quarno/common/bounded_cache.h"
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

using Words = std::span<const std::uint32_t>;  // words by their numbers, sorted, no repeats

// Jaccard index of two sets of words.
double jaccard(Words a, Words b) {
  if (a.empty() && b.empty()) return 0.0;
  std::size_t shared = 0;
  for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    const auto x = a[i];
    const auto y = b[j];
    if (x == y) ++shared;
    if (x <= y) ++i;
    if (x >= y) ++j;
  }
  return static_cast<double>(shared) / static_cast<double>(a.size() + b.size() - shared);
}

// The words as a sorted set: every candidate of a large tree gets one, and
// a few words sort faster than they hash into a set.
std::vector<std::string> word_set(std::vector<std::string> words) {
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

// What find_similar compares: the words of the name, the words of the
// parameter list, the number of parameters and the length in lines.
struct Shape {
  std::vector<std::string> name_words;
  std::vector<std::string> param_words;
  std::size_t params = 0;
  int lines = 1;
};

Shape shape_of(std::string_view name, const std::optional<std::string>& signature, int start_line, int end_line) {
  Shape shape;
  shape.name_words = word_set(identifier_words(name));
  shape.lines = std::max(1, end_line - start_line + 1);
  if (!signature) return shape;
  const std::string_view sig = *signature;
  const auto open = sig.find('(');
  if (open == std::string_view::npos) return shape;
  int nesting = 0;
  std::size_t close = open;
  for (; close < sig.size(); ++close) {
    if (sig[close] == '(') ++nesting;
    else if (sig[close] == ')' && --nesting == 0) break;
  }
  const std::string_view params = sig.substr(open + 1, close - open - 1);
  if (!utf8::strip_view(params).empty()) {
    shape.params = 1;
    int depth = 0;
    for (char c : params) {
      if (c == '(' || c == '[' || c == '<' || c == '{') ++depth;
      else if (c == ')' || c == ']' || c == '>' || c == '}') --depth;
      else if (c == ',' && depth == 0) ++shape.params;
    }
  }
  static const std::unordered_set<std::string> noise{"self", "cls", "this", "const", "mut", "let", "var"};
  auto words = identifier_words(params);
  std::erase_if(words, [](const std::string& w) { return noise.count(w) != 0; });
  shape.param_words = word_set(std::move(words));
  return shape;
}

// A shape as it is compared: its words by their numbers.
struct NumberedShape {
  Words name_words;
  Words param_words;
  std::size_t params = 0;
  int lines = 1;
};

double similarity(const NumberedShape& a, const NumberedShape& b) {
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

// A family's words by number, one number a word: the numbers only grow, so
// each state of the family shares them with the states before it.
class WordNumbers {
 public:
  // Numbers words while held; one hold for many words, as a file or a whole
  // family is shaped at a time.
  class Hold {
   public:
    explicit Hold(WordNumbers& words) : words_(words), lock_(words.mutex_) {}
    std::uint32_t number(const std::string& word) {
      return words_.numbers_.try_emplace(word, static_cast<std::uint32_t>(words_.numbers_.size())).first->second;
    }
    // Another symbol's shape in these numbers, its words kept in `storage`:
    // a word no member has gets a number no member has.
    NumberedShape shape(const Shape& shape, std::vector<std::uint32_t>& storage) const {
      auto unknown = static_cast<std::uint32_t>(words_.numbers_.size());
      storage.clear();
      for (const auto* words : {&shape.name_words, &shape.param_words}) {
        for (const auto& word : *words) {
          const auto it = words_.numbers_.find(word);
          storage.push_back(it != words_.numbers_.end() ? it->second : unknown++);
        }
        std::sort(storage.end() - static_cast<std::ptrdiff_t>(words->size()), storage.end());
      }
      const Words all(storage);
      return {all.first(shape.name_words.size()), all.subspan(shape.name_words.size()), shape.params, shape.lines};
    }

   private:
    WordNumbers& words_;
    std::lock_guard<std::mutex> lock_;
  };

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::uint32_t> numbers_;
};

// One file's symbols of a family, each with its shape, its words numbered,
// as of one write of the file: a family is kept as a few arrays a file, not
// as some allocations a symbol.
class FileShapes {
 public:
  struct Member {
    std::int64_t id;
    std::uint32_t fqn_at;
    std::uint32_t fqn_size;
    std::uint32_t words_at;  // its name's words, then its parameters'
    std::uint32_t name_words;
    std::uint32_t param_words;
    std::size_t params;
    int lines;
  };

  explicit FileShapes(std::string mark) : mark_(std::move(mark)) {}

  void add(std::int64_t id, std::string_view fqn, const Shape& shape, WordNumbers::Hold& numbers) {
    Member member{id, size32(fqns_.size()), size32(fqn.size()), size32(words_.size()), 0, 0, shape.params,
                  shape.lines};
    fqns_ += fqn;
    member.name_words = add_words(shape.name_words, numbers);
    member.param_words = add_words(shape.param_words, numbers);
    members_.push_back(member);
  }
  const std::string& mark() const { return mark_; }
  const std::vector<Member>& members() const { return members_; }
  std::string_view fqn(const Member& m) const { return std::string_view(fqns_).substr(m.fqn_at, m.fqn_size); }
  NumberedShape shape(const Member& m) const {
    const Words words(words_.data() + m.words_at, m.name_words + m.param_words);
    return {words.first(m.name_words), words.subspan(m.name_words), m.params, m.lines};
  }

 private:
  static std::uint32_t size32(std::size_t n) { return static_cast<std::uint32_t>(n); }
  std::uint32_t add_words(const std::vector<std::string>& words, WordNumbers::Hold& numbers) {
    for (const auto& word : words) words_.push_back(numbers.number(word));
    std::sort(words_.end() - static_cast<std::ptrdiff_t>(words.size()), words_.end());
    return size32(words.size());
  }

  std::string mark_;
  std::vector<Member> members_;
  std::string fqns_;
  std::vector<std::uint32_t> words_;
};

// A family as of one state of the index: its files' shapes, and the members
// compared, the first by id.
struct Family {
  std::string stamp;
  std::shared_ptr<WordNumbers> numbers;
  std::unordered_map<std::int64_t, std::shared_ptr<const FileShapes>> files;
  struct Compared {
    std::int64_t id;
    const FileShapes* file;
    const FileShapes::Member* member;
  };
  std::vector<Compared> compared;
};

// Every call scores a whole family, and a client asks again, for this symbol
// or another, mostly after a run that wrote a few files: a family is kept per
// store, and a new state of the index shapes again only the files written
// since the state kept.
constexpr std::size_t kKeptFamilies = 2;

BoundedCache<std::shared_ptr<const Family>>& shaped_families() {
  static BoundedCache<std::shared_ptr<const Family>> cache(kKeptFamilies);
  return cache;
}

std::shared_ptr<const Family> shaped_family(Database& db, const std::vector<std::string>& kinds) {
  const std::string stamp = db.change_stamp();
  std::string key = query::store_of(stamp);
  for (const auto& k : kinds) key += "\n" + k;
  const auto kept = shaped_families().get(key);
  if (kept && (*kept)->stamp == stamp) return *kept;
  auto family = std::make_shared<Family>();
  family->stamp = stamp;
  family->numbers = kept ? (*kept)->numbers : std::make_shared<WordNumbers>();
  // Files before symbols: a file written in between is shaped anew at the
  // next state, as its shapes are kept under its mark as read here.
  std::unordered_map<std::int64_t, std::shared_ptr<FileShapes>> unread;
  {
    Statement st = db.prepare("SELECT id, " + std::string(query::kFileMarkColumns) + " FROM files");
    while (st.step()) {
      const auto id = st.int64(0);
      auto mark = query::file_mark(st, 1);
      if (kept) {
        const auto known = (*kept)->files.find(id);
        if (known != (*kept)->files.end() && known->second->mark() == mark) {
          family->files.emplace(id, known->second);
          continue;
        }
      }
      unread.emplace(id, std::make_shared<FileShapes>(std::move(mark)));
    }
  }
  const std::string columns = "SELECT file_id, id, name, fqn, signature, start_line, end_line FROM symbols ";
  const auto take = [&](Statement& st, WordNumbers::Hold& numbers) {
    while (st.step()) {
      const auto file = unread.find(st.int64(0));
      if (file == unread.end()) continue;
      file->second->add(st.int64(1), st.text(3),
                        shape_of(st.text(2), st.opt_text(4), static_cast<int>(st.int64(5)),
                                 static_cast<int>(st.int64(6))),
                        numbers);
    }
  };
  const bool most = unread.size() * 4 > unread.size() + family->files.size();
  {
    WordNumbers::Hold numbers(*family->numbers);
    if (most) {
      // Most of the family: a kind at a time, through the kind's index.
      Statement st = db.prepare(columns + "WHERE kind = ?");
      for (const auto& k : kinds) {
        st.reset();
        st.bind(1, k);
        take(st, numbers);
      }
    } else {
      Statement st = db.prepare(columns + "WHERE file_id = ?1 AND kind IN (" +
                                query::placeholders(kinds.size()) + ")");
      for (const auto& [id, file] : unread) {
        st.reset();
        st.bind(1, id);
        for (std::size_t k = 0; k < kinds.size(); ++k) st.bind(static_cast<int>(k) + 2, kinds[k]);
        take(st, numbers);
      }
    }
  }
  for (auto& [id, file] : unread) family->files.emplace(id, std::move(file));
  for (const auto& [id, file] : family->files) {
    for (const auto& member : file->members()) family->compared.push_back({member.id, file.get(), &member});
  }
  // The first by id, as one query over every kind would have given them;
  // one more than are compared, as the target itself is among them or not.
  std::sort(family->compared.begin(), family->compared.end(),
            [](const Family::Compared& a, const Family::Compared& b) { return a.id < b.id; });
  if (family->compared.size() > static_cast<std::size_t>(kMaxSimilarCandidates + 1)) {
    family->compared.resize(static_cast<std::size_t>(kMaxSimilarCandidates + 1));
  }
  shaped_families().put(key, family);
  return family;
}

}  // namespace

std::optional<Repository::SimilarSymbols> Repository::find_similar(const std::string& fqn,
                                                                  double similarity_threshold,
                                                                  std::int64_t limit) {
  auto target = get_symbol_by_fqn(fqn);
  if (!target || !target->id) return std::nullopt;
  const Shape target_words = shape_of(target->name, target->signature, target->start_line, target->end_line);
  // Every candidate is scored from the few columns its shape needs; only the
  // page's symbols are read whole.
  struct Hit {
    double similarity;
    std::int64_t id;
    std::string fqn;
  };
  const auto family = shaped_family(db(), kind_family(target->kind));
  std::vector<std::uint32_t> target_numbers;
  const NumberedShape target_shape = WordNumbers::Hold(*family->numbers).shape(target_words, target_numbers);
  std::vector<Hit> hits;
  std::int64_t compared = 0;
  for (const auto& candidate : family->compared) {
    if (candidate.id == *target->id) continue;
    if (++compared > kMaxSimilarCandidates) break;
    const double score = similarity(target_shape, candidate.file->shape(*candidate.member));
    if (score + 1e-9 < similarity_threshold || score <= 0.0) continue;
    hits.push_back({score, candidate.id, std::string(candidate.file->fqn(*candidate.member))});
  }
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    if (a.similarity != b.similarity) return a.similarity > b.similarity;
    return a.fqn < b.fqn;
  });
  SimilarSymbols result;
  result.total_count = static_cast<std::int64_t>(hits.size());
  hits.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 0, result.total_count)));
  std::vector<std::int64_t> shown;
  for (const auto& hit : hits) shown.push_back(hit.id);
  std::unordered_map<std::int64_t, SymbolWithPath> rows;
  query::for_each_in_chunks(db(),
                            "SELECT " + std::string(query::kSymbolColumns) +
                                ", f.path FROM symbols s JOIN files f ON f.id = s.file_id WHERE s.id IN (%s)",
                            shown, [&](const Statement& st) {
                              rows.emplace(st.int64(0), SymbolWithPath{query::read_symbol(st),
                                                                       st.text(query::kSymbolColumnCount)});
                            });
  for (const auto& hit : hits) {
    // Gone where a run removed it since it was scored.
    if (const auto it = rows.find(hit.id); it != rows.end()) result.similar.push_back({std::move(it->second), hit.similarity});
  }
  result.target = std::move(*target);
  return result;
}

}  // namespace quarno::storage

#include "quarno/tools/duplicate_code.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "quarno/common/allocator.h"
#include "quarno/common/bounded_cache.h"
#include "quarno/common/cancellation.h"
#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/common/parallel.h"
#include "quarno/common/utf8.h"
#include "quarno/engines/languages.h"
#include "quarno/files/file_stamp.h"
#include "quarno/files/safe_reader.h"
#include "quarno/storage/repository.h"
#include "quarno/tools/similarity_join.h"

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

// Words that stay themselves in a normalised body; every other word is a name.
constexpr std::string_view kKeywords[] = {
    "if",     "else",   "elif",    "for",      "while",  "do",       "return", "def",
    "function", "func", "fn",      "class",    "try",    "catch",    "except", "finally",
    "switch", "case",   "default", "break",    "continue", "new",    "await",  "async",
    "yield",  "throw",  "throws",  "raise",    "with",   "in",       "not",    "and",
    "or",     "is",     "lambda",  "const",    "let",    "var",      "static", "public",
    "private", "protected", "self", "this",    "super",  "None",     "null",   "nil",
    "true",   "false",  "True",    "False",    "import", "from",     "as",     "pass",
    "delete", "typeof", "instanceof", "match", "loop",   "go",       "defer",  "select",
    "end",    "then",   "begin",   "unless",   "until",  "foreach",  "echo",   "void"};

// Every normalised token as one byte: a punctuation byte (always below 0x80)
// is itself, the keywords and the placeholders for names, numbers and
// strings come after 0x80. Four tokens then make one 32-bit shingle, the
// same for the same four tokens and for no others.
using TokenId = std::uint8_t;
constexpr TokenId kFirstWordId = 0x80;
constexpr std::size_t kKeywordCount = std::size(kKeywords);
constexpr TokenId kNameId = kFirstWordId + kKeywordCount;
constexpr TokenId kNumberId = kNameId + 1;
constexpr TokenId kStringId = kNameId + 2;
static_assert(kFirstWordId + kKeywordCount + 3 <= 0x100);

const std::unordered_map<std::string_view, TokenId>& keyword_ids() {
  static const auto ids = [] {
    std::unordered_map<std::string_view, TokenId> map;
    for (std::size_t i = 0; i < kKeywordCount; ++i) map[kKeywords[i]] = static_cast<TokenId>(kFirstWordId + i);
    return map;
  }();
  return ids;
}

bool uses_hash_comments(const std::string& path) {
  static const std::unordered_set<std::string> languages{"python", "ruby", "shell", "yaml", "toml",
                                                          "perl", "r", "elixir", "makefile",
                                                          "dockerfile"};
  const auto language = engines::detect_language(path);
  return language && languages.count(*language) > 0;
}

// Sorted, unique shingles of the token 4-grams.
std::vector<std::uint32_t> shingles(const std::vector<TokenId>& tokens) {
  std::vector<std::uint32_t> out;
  out.reserve(tokens.size());
  for (std::size_t i = 0; i + kShingle <= tokens.size(); ++i) {
    out.push_back(static_cast<std::uint32_t>(tokens[i]) << 24 | static_cast<std::uint32_t>(tokens[i + 1]) << 16 |
                  static_cast<std::uint32_t>(tokens[i + 2]) << 8 | tokens[i + 3]);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  // Millions of bodies are held at once on a large index: each keeps no
  // room beyond its shingles.
  out.shrink_to_fit();
  return out;
}

using Body = storage::Repository::DuplicateCandidates::Body;

bool nested(const Body& a, const Body& b) {
  if (a.file_id != b.file_id) return false;
  auto inside = [](const Body& in, const Body& out) {
    return out.start_line <= in.start_line && in.end_line <= out.end_line;
  };
  return inside(a, b) || inside(b, a);
}

std::size_t find_root(std::vector<std::size_t>& parent, std::size_t x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

// Calls emit(token, id) for each normalised token, in order; a token is a
// view of the text (a keyword, a punctuation byte) or of its placeholder.
template <class Emit>
void for_each_token(std::string_view text, bool hash_comments, const Emit& emit) {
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
      emit(std::string_view("S"), kStringId);
    } else if (std::isdigit(c)) {
      while (i < n && (is_ident_char(static_cast<unsigned char>(text[i])) || text[i] == '.')) ++i;
      emit(std::string_view("N"), kNumberId);
    } else if (is_ident_start(c)) {
      const std::size_t start = i;
      while (i < n && is_ident_char(static_cast<unsigned char>(text[i]))) ++i;
      const std::string_view word = text.substr(start, i - start);
      const auto keyword = keyword_ids().find(word);
      if (keyword != keyword_ids().end()) emit(word, keyword->second);
      else emit(std::string_view("I"), kNameId);
    } else {
      emit(text.substr(i, 1), static_cast<TokenId>(c));
      ++i;
    }
  }
}

using Lines = std::pair<int, int>;
using Shingles = std::optional<std::vector<std::uint32_t>>;  // none: too short to judge, or no text

// The shingles of one file's bodies by their lines, as of one stamp.
struct ShingledFile {
  quarno::files::FileStamp stamp;
  std::map<Lines, Shingles> bodies;
};

// What the kept shingles may take: a tree of some tens of thousands of
// functions whole, a tree of millions (whose search holds its own copy of
// every body's shingles meanwhile) its most recently read part.
constexpr std::size_t kCachedShingleBytes = 64u << 20;

// What one file's shingles take in memory, roughly: each body's elements and
// the map node holding them.
std::size_t shingled_bytes(const ShingledFile& file) {
  std::size_t bytes = sizeof(ShingledFile);
  for (const auto& [lines, shingled] : file.bodies) {
    bytes += 64 + (shingled ? shingled->capacity() * sizeof(std::uint32_t) : 0);
  }
  return bytes;
}

// The stamp a file's shingles are kept under: the default one where no
// regular file is there, as such a file gives no shingles.
quarno::files::FileStamp readable_stamp(const fs::path& file) {
  const auto stamp = quarno::files::stamp_of(file, false);
  return stamp && stamp->regular ? *stamp : quarno::files::FileStamp{};
}

// Bodies already shingled, by path: a later search reads only the files that
// changed since.
BoundedCache<std::shared_ptr<const ShingledFile>>& shingled_files() {
  static BoundedCache<std::shared_ptr<const ShingledFile>> cache(kCachedShingleBytes);
  return cache;
}

// The shingles of the bodies at `wanted` lines of one file (none where a body
// is too short to judge or the file cannot be read as text), the file read
// once for all of them.
std::map<Lines, Shingles> shingle_file(const quarno::files::TreeReader& reader, const std::filesystem::path& root,
                                       const std::string& path, const std::vector<Lines>& wanted) {
  std::map<Lines, Shingles> out;
  for (const auto& lines : wanted) out[lines];
  std::string text;
  try {
    const auto content = reader.read(root / path);
    if (content.bytes.find('\0') != std::string::npos) return out;
    text = utf8::decode_replace(content.bytes);
  } catch (const std::exception&) {
    return out;  // gone, unreadable, a link or outside the root
  }
  // Line k runs from starts[k] up to the line break before starts[k + 1].
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') starts.push_back(i + 1);
  }
  const bool hash_comments = uses_hash_comments(path);
  std::vector<TokenId> tokens;
  for (auto& [lines, shingled] : out) {
    const auto from = static_cast<std::size_t>(std::max(1, lines.first)) - 1;
    const auto to = std::min(starts.size(), static_cast<std::size_t>(std::max(0, lines.second)));
    if (from >= to) continue;
    // The body's lines, each ended by a line break.
    const std::size_t end = to < starts.size() ? starts[to] - 1 : text.size();
    std::string body = text.substr(starts[from], end - starts[from]);
    body += '\n';
    tokens.clear();
    for_each_token(body, hash_comments, [&](std::string_view, TokenId id) { tokens.push_back(id); });
    if (tokens.size() >= kMinTokens) shingled = shingles(tokens);
  }
  return out;
}

// shingle_file through the cache: a file that kept its stamp is not read
// again for the bodies seen before.
std::shared_ptr<const ShingledFile> shingled_file(const quarno::files::TreeReader& reader,
                                                  const std::filesystem::path& root, const std::string& path,
                                                  const std::vector<Lines>& wanted) {
  // Stamped before reading, so a change made meanwhile shows at the next search.
  const auto stamp = readable_stamp(root / path);
  if (!stamp.regular) return std::make_shared<const ShingledFile>();
  auto known = shingled_files().get(path);
  std::vector<Lines> missing;
  for (const auto& lines : wanted) {
    if (!known || !((*known)->stamp == stamp) || !(*known)->bodies.count(lines)) missing.push_back(lines);
  }
  if (missing.empty()) return *known;
  auto file = std::make_shared<ShingledFile>();
  file->stamp = stamp;
  if (known && (*known)->stamp == stamp) file->bodies = (*known)->bodies;
  file->bodies.merge(shingle_file(reader, root, path, missing));
  shingled_files().put(path, file, shingled_bytes(*file));
  return file;
}

// One search at a time: a search over a large index builds some hundreds of
// megabytes, so searches side by side would multiply that. A search waits
// for its turn (a stop request ends the wait) and hands what can be handed
// back to the system as it ends, once it built more than a page of kept
// groups takes.
constexpr std::size_t kBuiltBytes = 32u << 20;

class SearchTurn {
 public:
  SearchTurn() {
    while (!turn().try_lock_for(std::chrono::milliseconds(50))) throw_if_cancelled();
  }
  ~SearchTurn() {
    release_freed_memory_past(kBuiltBytes);
    turn().unlock();
  }
  SearchTurn(const SearchTurn&) = delete;
  SearchTurn& operator=(const SearchTurn&) = delete;

 private:
  static std::timed_mutex& turn() {
    static std::timed_mutex mutex;
    return mutex;
  }
};

struct Group {
  std::vector<std::size_t> members;
  double similarity_sum = 0.0;
  std::size_t pair_count = 0;
};

double average_similarity(const Group& g) {
  return std::round(g.similarity_sum / static_cast<double>(g.pair_count) * 1000.0) / 1000.0;
}

// What a body gave the comparison: where it lies (its file by its place in
// the search's paths) and a digest of its shingles.
struct Compared {
  std::uint32_t path = 0;
  int start_line = 0;
  int end_line = 0;
  std::uint64_t shingles = 0;
  bool operator==(const Compared&) const = default;
};

std::uint64_t digest(const std::vector<std::uint32_t>& set) {
  std::uint64_t h = 0xCBF29CE484222325ULL ^ set.size();
  for (const auto e : set) {
    h = (h ^ e) * 0x100000001B3ULL;
    h ^= h >> 31;
  }
  return h;
}

// Where a candidate lies: its file by its place in the search's paths.
struct Place {
  std::uint32_t path = 0;
  int start_line = 0;
  int end_line = 0;
  bool operator==(const Place&) const = default;
};

// Every group of one search, best first, with the bodies and files it read.
struct DuplicateSearch {
  std::string index_stamp;  // the state of the index it was made in
  std::vector<std::string> paths;
  std::vector<Place> candidates;
  std::vector<Body> bodies;
  // With the paths, all the groups depend on (besides the arguments).
  std::vector<Compared> compared;
  std::vector<Group> groups;
  bool stopped = false;
  // Each path's stamp as read: the search holds while none of them moves.
  std::vector<quarno::files::FileStamp> stamps;
  // Found before the time budget ran out, so another search would find the same.
  bool complete = false;
  // Its groups come from its own join, not from an earlier search's.
  bool joined = false;

  bool still_holds(const fs::path& root) const {
    std::atomic<bool> moved{false};
    parallel_for(paths.size(), [&](std::size_t i) {
      if (!moved && !(readable_stamp(root / paths[i]) == stamps[i])) moved = true;
    });
    return !moved;
  }
};

// The stamps the files at `paths` have now.
std::vector<quarno::files::FileStamp> stamps_now(const fs::path& root, const std::vector<std::string>& paths) {
  std::vector<quarno::files::FileStamp> stamps(paths.size());
  parallel_for(paths.size(), [&](std::size_t i) { stamps[i] = readable_stamp(root / paths[i]); });
  return stamps;
}

// The bodies `earlier` compared among `candidates`, where it had the same
// candidates in files that kept their stamps (so each body would give the
// shingles it gave): none otherwise. Candidates at the same lines of a file
// are compared alike, so each compared body is the next candidate at its place.
std::optional<std::vector<Body>> compared_as_before(const DuplicateSearch& earlier, const fs::path& root,
                                                    const std::vector<std::string>& paths,
                                                    const std::vector<Place>& places,
                                                    const std::vector<Body>& candidates) {
  if (!earlier.complete || earlier.paths != paths || earlier.candidates != places ||
      earlier.stamps != stamps_now(root, paths)) {
    return std::nullopt;
  }
  std::vector<Body> bodies;
  std::size_t next = 0;
  for (std::size_t c = 0; c < candidates.size() && next < earlier.compared.size(); ++c) {
    const auto& compared = earlier.compared[next];
    if (Place{compared.path, compared.start_line, compared.end_line} == places[c]) {
      bodies.push_back(candidates[c]);
      ++next;
    }
  }
  if (next != earlier.compared.size()) return std::nullopt;
  return bodies;
}

// `earlier`, a search with these arguments in another state of the index,
// gives its groups where it compared the same bodies.
std::shared_ptr<DuplicateSearch> search_duplicates(storage::Repository& repository, const fs::path& root,
                                                   double similarity_threshold, std::int64_t min_lines,
                                                   const std::vector<std::string>& wanted_kinds,
                                                   std::optional<std::int64_t> component_id, bool source_only,
                                                   const DuplicateSearch* earlier) {
  // Past the budget, the groups found so far are the answer, flagged as a
  // lower bound; it starts with the search's turn.
  const auto deadline = std::chrono::steady_clock::now() + kSearchTimeBudget;
  auto search = std::make_shared<DuplicateSearch>();
  bool stopped = false;
  auto found = repository.get_duplicate_candidates(wanted_kinds, min_lines, component_id, source_only);
  search->paths = std::move(found.paths);
  const auto& paths = search->paths;
  auto& candidates = found.bodies;
  search->candidates.reserve(candidates.size());
  for (const auto& c : candidates) search->candidates.push_back({c.path, c.start_line, c.end_line});
  // The same candidates in files as they were: the same bodies compared,
  // and no file needs reading.
  if (earlier) {
    if (auto bodies = compared_as_before(*earlier, root, paths, search->candidates, candidates)) {
      search->bodies = std::move(*bodies);
      search->compared = earlier->compared;
      search->stamps = earlier->stamps;
      search->groups = earlier->groups;
      search->stopped = earlier->stopped;
      search->complete = true;
      return search;
    }
  }
  search->stamps.resize(paths.size());
  // Candidates come ordered by path: each file is read once, files side by
  // side on several threads.
  std::vector<std::pair<std::size_t, std::size_t>> files;  // [first, last) candidates of one file
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    if (files.empty() || candidates[c].path != candidates[files.back().first].path) files.emplace_back(c, c);
    files.back().second = c + 1;
  }
  std::vector<Shingles> shingled(candidates.size());
  const quarno::files::TreeReader reader(root);
  std::atomic<bool> late{false};
  parallel_for(files.size(), [&](std::size_t f) {
    if (late || std::chrono::steady_clock::now() > deadline) {
      late = true;
      return;
    }
    const auto [first, last] = files[f];
    std::vector<Lines> wanted;
    for (std::size_t c = first; c < last; ++c) wanted.emplace_back(candidates[c].start_line, candidates[c].end_line);
    const auto path = candidates[first].path;
    const auto file = shingled_file(reader, root, paths[path], wanted);
    search->stamps[path] = file->stamp;
    for (std::size_t c = first; c < last; ++c) {
      const auto it = file->bodies.find(wanted[c - first]);
      if (it != file->bodies.end()) shingled[c] = it->second;
    }
  });
  stopped = late;
  auto& bodies = search->bodies;
  std::vector<std::vector<std::uint32_t>> sets;
  bodies.reserve(candidates.size());
  sets.reserve(candidates.size());
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    if (!shingled[c]) continue;
    bodies.push_back(candidates[c]);
    sets.push_back(std::move(*shingled[c]));
  }
  std::vector<Shingles>().swap(shingled);
  std::vector<Body>().swap(candidates);
  search->compared.resize(bodies.size());
  parallel_for(bodies.size(), [&](std::size_t b) {
    search->compared[b] = {bodies[b].path, bodies[b].start_line, bodies[b].end_line, digest(sets[b])};
  });
  // An index run that left every body as it was (a file indexed again
  // unchanged, an edit outside the bodies compared) leaves the groups as
  // they were: only the symbols' ids may have moved.
  if (!late && earlier && earlier->complete && earlier->paths == search->paths &&
      earlier->compared == search->compared) {
    search->groups = earlier->groups;
    search->stopped = earlier->stopped;
    search->complete = true;
    return search;
  }

  // Pairs come ordered by their members, so each group adds up its
  // similarities in the same order every time.
  auto pairs = similar_pairs(std::move(sets), similarity_threshold, kMaxVerifiedPairs, deadline, stopped);
  search->complete = std::chrono::steady_clock::now() <= deadline;
  search->joined = true;
  if (stopped && !late) {
    get_logger("duplicate_code")->warn("Duplicate search stopped at its work budget");
  }
  pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                             [&](const SimilarPair& p) { return nested(bodies[p.a], bodies[p.b]); }),
              pairs.end());
  std::vector<std::size_t> parent(bodies.size());
  std::iota(parent.begin(), parent.end(), 0);
  for (const auto& p : pairs) parent[find_root(parent, p.a)] = find_root(parent, p.b);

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
  auto& groups = search->groups;
  for (auto& [root_index, g] : groups_by_root) groups.push_back(std::move(g));
  // Members keep the candidates' order (path, then line), so the first member
  // is a stable tie-break.
  std::stable_sort(groups.begin(), groups.end(), [&](const Group& a, const Group& b) {
    if (average_similarity(a) != average_similarity(b)) return average_similarity(a) > average_similarity(b);
    if (a.members.size() != b.members.size()) return a.members.size() > b.members.size();
    return a.members.front() < b.members.front();
  });
  search->stopped = stopped;
  return search;
}

// A search as kept in the store: its paths, their stamps, its candidates'
// places, the bodies it compared and its groups, as fixed-size numbers.
class SearchWriter {
 public:
  template <class T>
  void put(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    out_.append(reinterpret_cast<const char*>(&value), sizeof(T));
  }
  void put(std::string_view text) {
    put(static_cast<std::uint64_t>(text.size()));
    out_ += text;
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// Reads what SearchWriter wrote; fails once past the end.
class SearchReader {
 public:
  explicit SearchReader(std::string_view in) : in_(in) {}
  template <class T>
  bool get(T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (in_.size() < sizeof(T)) return false;
    std::memcpy(&value, in_.data(), sizeof(T));
    in_.remove_prefix(sizeof(T));
    return true;
  }
  bool get(std::string& text) {
    std::uint64_t size = 0;
    if (!get(size) || in_.size() < size) return false;
    text.assign(in_.substr(0, size));
    in_.remove_prefix(size);
    return true;
  }
  // A count of items each at least `item` bytes long, as many as are left.
  bool count(std::size_t& n, std::size_t item) {
    std::uint64_t value = 0;
    if (!get(value) || value > in_.size() / item) return false;
    n = static_cast<std::size_t>(value);
    return true;
  }
  bool done() const { return in_.empty(); }

 private:
  std::string_view in_;
};

constexpr std::uint64_t kSearchFormat = 1;

std::string encoded(const DuplicateSearch& search) {
  SearchWriter out;
  out.put(kSearchFormat);
  out.put(static_cast<std::uint64_t>(search.paths.size()));
  for (std::size_t i = 0; i < search.paths.size(); ++i) {
    out.put(std::string_view(search.paths[i]));
    out.put(search.stamps[i]);
  }
  out.put(static_cast<std::uint64_t>(search.candidates.size()));
  for (const auto& place : search.candidates) out.put(place);
  out.put(static_cast<std::uint64_t>(search.compared.size()));
  for (const auto& compared : search.compared) out.put(compared);
  out.put(static_cast<std::uint64_t>(search.groups.size()));
  for (const auto& group : search.groups) {
    out.put(static_cast<std::uint64_t>(group.members.size()));
    for (const auto m : group.members) out.put(static_cast<std::uint64_t>(m));
    out.put(group.similarity_sum);
    out.put(static_cast<std::uint64_t>(group.pair_count));
  }
  out.put(search.stopped);
  return out.take();
}

// A complete search as encoded wrote it; none for anything else.
std::shared_ptr<DuplicateSearch> decoded(std::string_view text) {
  SearchReader in(text);
  auto search = std::make_shared<DuplicateSearch>();
  std::uint64_t format = 0;
  std::size_t n = 0;
  if (!in.get(format) || format != kSearchFormat || !in.count(n, sizeof(std::uint64_t))) return nullptr;
  search->paths.resize(n);
  search->stamps.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!in.get(search->paths[i]) || !in.get(search->stamps[i])) return nullptr;
  }
  if (!in.count(n, sizeof(Place))) return nullptr;
  search->candidates.resize(n);
  for (auto& place : search->candidates) {
    if (!in.get(place) || place.path >= search->paths.size()) return nullptr;
  }
  if (!in.count(n, sizeof(Compared))) return nullptr;
  search->compared.resize(n);
  for (auto& compared : search->compared) {
    if (!in.get(compared)) return nullptr;
  }
  if (!in.count(n, sizeof(std::uint64_t))) return nullptr;
  search->groups.resize(n);
  for (auto& group : search->groups) {
    std::uint64_t pairs = 0;
    if (!in.count(n, sizeof(std::uint64_t)) || n == 0) return nullptr;
    group.members.resize(n);
    for (auto& m : group.members) {
      std::uint64_t member = 0;
      if (!in.get(member) || member >= search->compared.size()) return nullptr;
      m = static_cast<std::size_t>(member);
    }
    if (!in.get(group.similarity_sum) || !in.get(pairs) || pairs == 0) return nullptr;
    group.pair_count = static_cast<std::size_t>(pairs);
  }
  if (!in.get(search->stopped) || !in.done()) return nullptr;
  search->complete = true;
  return search;
}

// A search over a large index takes seconds, and clients page through its
// groups or ask again: searches are kept per state of the index and
// arguments, and used while the files they read keep their stamps.
constexpr std::size_t kKeptSearches = 8;

std::shared_ptr<const DuplicateSearch> duplicates(storage::Repository& repository, const fs::path& root,
                                                  double similarity_threshold, std::int64_t min_lines,
                                                  const std::vector<std::string>& wanted_kinds,
                                                  std::optional<std::int64_t> component_id, bool source_only) {
  static BoundedCache<std::shared_ptr<const DuplicateSearch>> kept(kKeptSearches);
  Json arguments{similarity_threshold, min_lines, wanted_kinds, component_id ? Json(*component_id) : Json(),
                 source_only};
  const std::string key = arguments.dump();
  const std::string index_stamp = repository.db().change_stamp();
  const auto known = kept.get(key);
  if (known && (*known)->index_stamp == index_stamp && (*known)->still_holds(root)) return *known;
  // A server started again finds the last search its store kept.
  std::shared_ptr<const DuplicateSearch> earlier = known ? *known : nullptr;
  if (!earlier) {
    if (const auto stored = repository.get_duplicate_search(key)) earlier = decoded(*stored);
  }
  auto search = search_duplicates(repository, root, similarity_threshold, min_lines, wanted_kinds, component_id,
                                  source_only, earlier.get());
  search->index_stamp = index_stamp;
  if (search->complete) {
    kept.put(key, search);
    if (search->joined) repository.put_duplicate_search(key, encoded(*search));
  }
  return search;
}

Json duplicates_page(storage::Repository& repository, const DuplicateSearch& search, std::int64_t limit,
                     std::int64_t offset) {
  const auto& groups = search.groups;
  const auto& bodies = search.bodies;
  const auto total = static_cast<std::int64_t>(groups.size());
  const auto first = std::min<std::size_t>(groups.size(), static_cast<std::size_t>(offset));
  const auto last = std::min<std::size_t>(groups.size(), first + static_cast<std::size_t>(limit));
  // Only the page's members are named.
  std::vector<std::int64_t> shown;
  for (std::size_t i = first; i < last; ++i) {
    for (const auto m : groups[i].members) shown.push_back(bodies[m].id);
  }
  std::unordered_map<std::int64_t, models::Symbol> heads;
  for (auto& head : repository.symbol_heads_by_ids(shown)) heads.emplace(*head.id, std::move(head));
  Json page = Json::array();
  for (std::size_t i = first; i < last; ++i) {
    Json members = Json::array();
    for (const auto m : groups[i].members) {
      const Body& body = bodies[m];
      const auto head = heads.find(body.id);
      if (head == heads.end()) continue;  // removed by a run since the search began
      members.push_back(Json{{"fqn", head->second.fqn},
                             {"name", head->second.name},
                             {"kind", head->second.kind},
                             {"file", search.paths[body.path]},
                             {"lines", body.end_line - body.start_line + 1}});
    }
    page.push_back(Json{{"members", std::move(members)},
                        {"avg_similarity", average_similarity(groups[i])},
                        {"member_count", static_cast<std::int64_t>(groups[i].members.size())}});
  }
  const bool more = search.stopped || static_cast<std::int64_t>(last) < total;
  Json answer{{"duplicate_groups", std::move(page)},
              {"total_count", total},
              {"truncated", more},
              {"has_more", more},
              {"offset", offset}};
  if (search.stopped) {
    answer["total_is_lower_bound"] = true;
    answer["hint"] = "The search stopped at its work budget; narrow it with component or kinds.";
  }
  return answer;
}

}  // namespace

std::vector<std::string> normalised_tokens(std::string_view text, bool hash_comments) {
  std::vector<std::string> tokens;
  for_each_token(text, hash_comments, [&](std::string_view token, TokenId) { tokens.emplace_back(token); });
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
  const SearchTurn turn;
  Json answer;
  run_apart([&] {
    // The thread's own connection to the store goes with the thread.
    struct Connection {
      storage::Database& db;
      ~Connection() { db.release_thread_connection(); }
    } connection{repository.db()};
    const auto search =
        duplicates(repository, *root, similarity_threshold, min_lines, wanted_kinds, component_id, source_only);
    answer = duplicates_page(repository, *search, limit, offset);
  });
  return answer;
}

}  // namespace quarno::tools

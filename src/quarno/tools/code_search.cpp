// A literal or a bounded regular expression over the indexed files' text,
// each file read through the safe reader, long lines cut. A file read once
// leaves its trigrams behind under its stamp: while the stamp holds, a later
// search that its trigrams rule out passes over it unread.

#include "quarno/tools/code_search.h"

#include <re2/re2.h>

#include <chrono>
#include <memory>

#include "quarno/common/bounded_cache.h"
#include "quarno/common/cancellation.h"
#include "quarno/common/errors.h"
#include "quarno/common/parallel.h"
#include "quarno/common/utf8.h"
#include "quarno/files/safe_reader.h"
#include "quarno/storage/query_support.h"
#include "quarno/storage/repository.h"
#include "quarno/tools/text_trigrams.h"

namespace quarno::tools {

namespace fs = std::filesystem;

namespace {

// Counting stops here: the page is right, the total is then a lower bound.
constexpr std::size_t kMaxCountedMatches = 10000;
// What one search may cost: longer patterns and bigger automata make every
// byte searched slower, and the loop answers nothing else meanwhile.
constexpr std::size_t kMaxRegexBytes = 1000;
constexpr std::int64_t kMaxRegexMemory = 16 << 20;
constexpr std::chrono::seconds kSearchTimeBudget{5};
// Minified or generated lines are cut to this many code points in answers.
constexpr std::size_t kMaxLineChars = 500;

bool is_doc_path(std::string_view path) {
  const std::string lower = utf8::lower(path);
  for (const char* ext : {".md", ".txt", ".rst", ".adoc"}) {
    if (lower.ends_with(ext)) return true;
  }
  return false;
}

std::string clip_line(const std::string& line) {
  if (utf8::length(line) <= kMaxLineChars) return line;
  return utf8::take(line, kMaxLineChars) + "...";
}

// Where each line of `text` lies: [begin, begin + size), a CR before the
// line break left out, no empty last line after a final line break.
std::vector<std::pair<std::size_t, std::size_t>> line_spans(const std::string& text) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = std::min(text.find('\n', begin), text.size());
    const std::size_t size = end > begin && text[end - 1] == '\r' ? end - begin - 1 : end - begin;
    spans.emplace_back(begin, size);
    begin = end + 1;
  }
  return spans;
}

// What a search learnt of one file as of its stamp: whether it is text (a
// file that is not is skipped), and then its trigrams.
struct KeptFile {
  quarno::files::FileStamp stamp;
  bool text = false;
  TrigramFilter trigrams;
};

// A few bytes for each distinct trigram of each file: a tree of ten thousand
// files takes some tens of megabytes; a larger one keeps its files read last.
constexpr std::size_t kKeptBytes = 96u << 20;

BoundedCache<std::shared_ptr<const KeptFile>>& kept_files() {
  static BoundedCache<std::shared_ptr<const KeptFile>> cache(kKeptBytes);
  return cache;
}

// What one file gave a search: nothing when it could not be read as text,
// else its matching lines (with where each match starts), the text kept
// only when it has any.
struct FileHits {
  bool read = false;
  std::shared_ptr<const KeptFile> kept;  // what to keep of it, when what was kept did not hold
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> lines;
  std::vector<std::pair<std::size_t, std::size_t>> hits;  // (line index, byte offset in the line)
};

// Each thread reads its files into one buffer, cleared and mapped only as it
// grows; only a file with a match keeps its text.
std::string& read_buffer() {
  thread_local std::string buffer;
  return buffer;
}

// What is known of a file before reading it: nothing (it is read), that it
// holds no match, or that it is no text.
enum class Known : unsigned char { unread, no_match, not_text };
struct Look {
  Known known = Known::unread;
  std::optional<quarno::files::FileStamp> stamp;  // none: the reader refuses it before opening
  bool kept = false;                              // what is kept of it holds
};

// Stamped before reading, so a change made meanwhile shows at the next search.
Look look(const quarno::files::TreeReader& reader, const std::string& full,
          const std::optional<std::shared_ptr<const KeptFile>>& kept, const TrigramNeeds& needs) {
  Look out;
  out.stamp = reader.stamp(full);
  if (!out.stamp || !kept || !((*kept)->stamp == *out.stamp)) return out;
  out.kept = true;
  if (!(*kept)->text) out.known = Known::not_text;
  else if (!needs.may_match((*kept)->trigrams)) out.known = Known::no_match;
  return out;
}

std::shared_ptr<const KeptFile> kept_file(const quarno::files::FileStamp& stamp, bool binary, std::string_view text) {
  auto file = std::make_shared<KeptFile>();
  file->stamp = stamp;
  file->text = !binary;
  if (!binary) file->trigrams = TrigramFilter::of(text);
  return file;
}

void keep(const std::string& key, std::shared_ptr<const KeptFile> file) {
  const std::size_t bytes = sizeof(KeptFile) + key.size() + file->trigrams.bytes();
  kept_files().put(key, std::move(file), bytes);
}

// A file's text as a search sees it, read into the thread's buffer (invalid
// UTF-8 replaced, the replaced text held in `decoded`), and whether it is no
// text; none when it cannot be read.
std::optional<std::string_view> read_text(const quarno::files::TreeReader& reader, const std::string& full,
                                          std::string& decoded, bool& binary) {
  std::string& buffer = read_buffer();
  std::string_view text;
  try {
    text = std::string_view(buffer.data(), reader.read_into(full, buffer));
  } catch (const std::exception&) {
    return std::nullopt;  // gone, unreadable, a link or outside the root
  }
  binary = text.find('\0') != std::string_view::npos;
  if (!binary && !utf8::is_valid(text)) {
    decoded = utf8::decode_replace(text);
    text = decoded;
  }
  return text;
}

// Files searched side by side at a time: the answer is put together in path
// order after each batch, so a search that reaches its match cap early reads
// few files past it.
constexpr std::size_t kFilesPerBatch = 256;

}  // namespace

Json handle_search_code(storage::Repository& repository, const std::optional<fs::path>& repo_root,
                        const std::string& query_text, bool is_regex, const std::optional<std::string>& file_pattern,
                        const std::optional<std::string>& component, bool case_sensitive,
                        std::int64_t context_lines, std::int64_t limit, std::int64_t offset, bool source_only) {
  Json result{{"query", query_text}, {"is_regex", is_regex}, {"matches", Json::array()},
              {"total_count", 0},    {"truncated", false},   {"has_more", false},
              {"offset", offset},    {"files_searched", 0}};
  auto fail = [&](const std::string& message) {
    result["error"] = message;
    return result;
  };
  if (query_text.empty()) return fail("Query must not be empty");
  if (!repo_root || repo_root->empty()) return fail("Repository root not configured");
  const fs::path root = *repo_root;

  std::optional<std::int64_t> component_id;
  if (component) {
    const auto found = repository.get_component_by_name(*component);
    if (!found || !found->id) return fail("Component not found: " + *component);
    component_id = found->id;
  }
  std::optional<storage::query::PathGlob> glob;
  if (file_pattern && !file_pattern->empty()) {
    glob.emplace(*file_pattern);
    if (!glob->ok()) return fail("Invalid file pattern: " + *file_pattern);
  }
  if (is_regex && query_text.size() > kMaxRegexBytes) {
    throw ValueError("Regex too long: " + std::to_string(query_text.size()) + " bytes (at most " +
                     std::to_string(kMaxRegexBytes) + ")");
  }
  RE2::Options options;
  options.set_case_sensitive(case_sensitive);
  options.set_literal(!is_regex);
  options.set_log_errors(false);
  options.set_max_mem(kMaxRegexMemory);
  const RE2 pattern(query_text, options);
  if (!pattern.ok()) return fail("Invalid regex: " + pattern.error());
  // Matches are found line by line, each line a text of its own, so ^ and $
  // hold at each line's ends. A file is first matched whole, to pass over those
  // without a match at once: with ^ and $ at line ends there, every line's
  // match is a match of the whole text too (CR line ends aside, which the
  // lines lose). A pattern that names the text's own ends (\A, \z) or turns
  // that mode off would not be, so it goes line by line only.
  const RE2* prefilter = is_regex ? nullptr : &pattern;
  std::unique_ptr<RE2> by_lines;
  static const RE2 text_bound(R"(\\[Az]|\(\?[a-zA-Z]*-[a-zA-Z]*m)");
  if (is_regex && !RE2::PartialMatch(query_text, text_bound)) {
    by_lines = std::make_unique<RE2>("(?m)" + query_text, options);
    if (by_lines->ok()) prefilter = by_lines.get();
  }
  const auto deadline = std::chrono::steady_clock::now() + kSearchTimeBudget;

  std::vector<std::string> paths = repository.get_paths_of_component(component_id);
  std::erase_if(paths, [&](const std::string& path) {
    return (glob && !glob->matches(path)) || (source_only && is_doc_path(path));
  });

  // First what is kept of each file tells, without reading it, which files
  // cannot hold a match or are no text; then the others are read, a batch at
  // a time, and every file is counted in path order.
  const TrigramNeeds needs(query_text, options);
  const quarno::files::TreeReader reader(root);
  std::vector<std::string> keys;
  keys.reserve(paths.size());
  for (const auto& path : paths) keys.push_back((root / path).string());
  const auto kept = kept_files().get_many(keys);
  std::vector<Look> looks(paths.size());
  parallel_for(paths.size(), [&](std::size_t i) { looks[i] = look(reader, keys[i], kept[i], needs); });
  std::vector<std::size_t> unread;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (looks[i].known == Known::unread) unread.push_back(i);
  }
  const auto search_file = [&](std::size_t index) {
    FileHits out;
    bool binary = false;
    const auto read = read_text(reader, keys[index], out.text, binary);
    if (!read) return out;
    const std::string_view text = *read;
    if (const auto& stamp = looks[index].stamp; stamp && !looks[index].kept) {
      out.kept = kept_file(*stamp, binary, text);
    }
    if (binary) return out;
    out.read = true;
    const bool whole_text_holds = !is_regex || text.find('\r') == std::string_view::npos;
    if (prefilter && whole_text_holds && !RE2::PartialMatch(text, *prefilter)) return out;
    if (out.text.empty()) out.text = text;
    out.lines = line_spans(out.text);
    for (std::size_t i = 0; i < out.lines.size() && out.hits.size() < kMaxCountedMatches; ++i) {
      const std::string_view line(out.text.data() + out.lines[i].first, out.lines[i].second);
      re2::StringPiece hit;
      if (pattern.Match(line, 0, line.size(), RE2::UNANCHORED, &hit, 1)) {
        out.hits.emplace_back(i, static_cast<std::size_t>(hit.data() - line.data()));
      }
    }
    if (out.hits.empty()) {
      out.text.clear();
      out.lines.clear();
    }
    return out;
  };

  Json matches = Json::array();
  std::int64_t total = 0;
  std::int64_t searched = 0;
  std::int64_t skipped = 0;
  bool capped = false;
  bool out_of_time = false;
  const auto context = static_cast<std::size_t>(context_lines);
  std::vector<FileHits> batch;
  std::size_t counted = 0;  // paths before it are counted
  const std::size_t batches = std::max<std::size_t>(1, (unread.size() + kFilesPerBatch - 1) / kFilesPerBatch);
  for (std::size_t b = 0; b < batches && !capped; ++b) {
    if (std::chrono::steady_clock::now() > deadline) {
      out_of_time = capped = true;
      break;
    }
    const std::size_t first = b * kFilesPerBatch;
    const std::size_t count = std::min(kFilesPerBatch, unread.size() - first);
    batch.assign(count, FileHits{});
    parallel_for(count, [&](std::size_t k) { batch[k] = search_file(unread[first + k]); });
    const std::size_t last = b + 1 < batches ? unread[first + count - 1] + 1 : paths.size();
    for (std::size_t k = 0; counted < last && !capped; ++counted) {
      if (looks[counted].known != Known::unread) {
        ++(looks[counted].known == Known::no_match ? searched : skipped);
        continue;
      }
      const FileHits& file = batch[k++];
      if (file.kept) keep(keys[counted], file.kept);
      if (!file.read) {
        ++skipped;
        continue;
      }
      ++searched;
      const auto line = [&](std::size_t i) {
        return std::string_view(file.text.data() + file.lines[i].first, file.lines[i].second);
      };
      const auto clipped = [&](std::size_t i) { return clip_line(std::string(line(i))); };
      for (const auto& [i, at] : file.hits) {
        ++total;
        if (total > offset && static_cast<std::int64_t>(matches.size()) < limit) {
          const auto column = utf8::length(line(i).substr(0, at)) + 1;
          Json before = Json::array();
          Json after = Json::array();
          for (std::size_t j = i >= context ? i - context : 0; j < i; ++j) before.push_back(clipped(j));
          for (std::size_t j = i + 1; j < file.lines.size() && j <= i + context; ++j) {
            after.push_back(clipped(j));
          }
          matches.push_back(Json{{"file", paths[counted]},
                                 {"line", static_cast<std::int64_t>(i + 1)},
                                 {"column", static_cast<std::int64_t>(column)},
                                 {"text", clipped(i)},
                                 {"context_before", std::move(before)},
                                 {"context_after", std::move(after)}});
        }
        if (total >= static_cast<std::int64_t>(kMaxCountedMatches)) {
          capped = true;
          break;
        }
      }
    }
  }
  // The calling thread outlives the search: its buffer, up to the largest
  // file read, is not kept for the next.
  std::string().swap(read_buffer());
  const bool more = capped || offset + static_cast<std::int64_t>(matches.size()) < total;
  result["matches"] = std::move(matches);
  result["total_count"] = total;
  result["truncated"] = more;
  result["has_more"] = more;
  result["files_searched"] = searched;
  if (skipped) result["files_skipped"] = skipped;
  if (capped) result["total_is_lower_bound"] = true;
  if (out_of_time) {
    result["hint"] = "The search stopped at its time budget; narrow it with file_pattern or component.";
  }
  return result;
}

void prepare_search_filters(storage::Repository& repository, const fs::path& root) {
  const std::vector<std::string> paths = repository.get_paths_of_component(std::nullopt);
  const quarno::files::TreeReader reader(root);
  std::vector<std::string> keys;
  keys.reserve(paths.size());
  for (const auto& path : paths) keys.push_back((root / path).string());
  const auto kept = kept_files().get_many(keys);
  // A batch at a time, so a stop request ends it between batches.
  for (std::size_t first = 0; first < keys.size(); first += kFilesPerBatch) {
    throw_if_cancelled();
    parallel_for(std::min(kFilesPerBatch, keys.size() - first), [&](std::size_t k) {
      const std::size_t i = first + k;
      const auto stamp = reader.stamp(keys[i]);
      if (!stamp || (kept[i] && (*kept[i])->stamp == *stamp)) return;
      std::string decoded;
      bool binary = false;
      const auto text = read_text(reader, keys[i], decoded, binary);
      if (text) keep(keys[i], kept_file(*stamp, binary, *text));
    });
  }
  std::string().swap(read_buffer());
}

}  // namespace quarno::tools

#include "quarno/git/git_revision.h"

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>

#include "quarno/common/bounded_cache.h"
#include "quarno/common/parallel.h"
#include "quarno/common/utf8.h"
#include "quarno/engines/languages.h"
#include "quarno/engines/treesitter.h"
#include "quarno/files/safe_reader.h"
#include "quarno/git/git.h"

namespace quarno::git {

namespace fs = std::filesystem;

namespace {

// Parsed versions kept: a large change set's files several times over, a
// few tens of megabytes at most.
constexpr std::size_t kCachedVersions = 2000;

const engines::TreeSitterEngine& engine() {
  static const engines::TreeSitterEngine instance;
  return instance;
}

// The symbols of a file's content under its path (its language and its
// qualified names come from the path), keyed by both.
BoundedCache<std::vector<models::Symbol>>& parsed_versions() {
  static BoundedCache<std::vector<models::Symbol>> cache(kCachedVersions);
  return cache;
}

struct Blob {
  std::string path;
  std::string id;
};

// The blobs the paths name at `revision`, for the paths that are regular
// files there within the size limit of readable files.
std::vector<Blob> blobs_at(const fs::path& root, const std::string& revision,
                           const std::vector<std::string>& paths) {
  // "<rev>:<path>" lines; a name with a line break cannot be asked for this way.
  std::vector<std::string> asked;
  std::string request;
  for (const auto& path : paths) {
    if (path.empty() || path.find('\n') != std::string::npos) continue;
    asked.push_back(path);
    request += revision + ":" + path + "\n";
  }
  std::vector<Blob> blobs;
  if (asked.empty()) return blobs;
  const auto check = run_bytes(root, {"cat-file", "--batch-check"}, request);
  if (!check.ok) return blobs;
  // Answers come in the order asked: "<id> blob <size>" or "<name> missing".
  const auto lines = utf8::split(check.out, "\n");
  for (std::size_t i = 0; i < asked.size() && i < lines.size(); ++i) {
    const auto parts = utf8::split(lines[i], " ");
    if (parts.size() != 3 || parts[1] != "blob") continue;
    std::uint64_t size = 0;
    try {
      size = std::stoull(parts[2]);
    } catch (const std::exception&) {
      continue;
    }
    if (size > quarno::files::kMaxReadBytes) continue;
    blobs.push_back({asked[i], parts[0]});
  }
  return blobs;
}

// One object of `cat-file --batch` output starting at `at`: "<id> <type>
// <size>\n<bytes>\n", or "<id> missing\n". None while the output so far
// does not hold all of it.
struct BatchObject {
  std::optional<std::string_view> content;  // a file's content within the size limit
  std::size_t next = 0;                     // where the next object starts
};
std::optional<BatchObject> batch_object(std::string_view out, std::size_t at) {
  const auto header_end = out.find('\n', at);
  if (header_end == std::string_view::npos) return std::nullopt;
  const auto parts = utf8::split(out.substr(at, header_end - at), " ");
  BatchObject object;
  object.next = header_end + 1;
  if (parts.size() != 3) return object;
  std::size_t size = 0;
  try {
    size = static_cast<std::size_t>(std::stoull(parts[2]));
  } catch (const std::exception&) {
    return object;
  }
  if (object.next + size >= out.size()) return std::nullopt;  // the bytes and their line break
  if (parts[1] == "blob" && size <= quarno::files::kMaxReadBytes) object.content = out.substr(object.next, size);
  object.next += size + 1;
  return object;
}

std::string object_request(const std::vector<Blob>& blobs) {
  std::string wanted;
  for (const auto& blob : blobs) wanted += blob.id + "\n";
  return wanted;
}

// path -> content of each blob; one git process for all of them. An id that
// names no file's content within the size limit gives nothing.
std::unordered_map<std::string, std::string> read_blobs(const fs::path& root, const std::vector<Blob>& blobs) {
  std::unordered_map<std::string, std::string> contents;
  if (blobs.empty()) return contents;
  const auto batch = run_bytes(root, {"cat-file", "--batch"}, object_request(blobs));
  if (!batch.ok) return contents;
  std::size_t at = 0;
  for (const auto& blob : blobs) {
    const auto object = batch_object(batch.out, at);
    if (!object) break;
    if (object->content) contents[blob.path] = *object->content;
    at = object->next;
  }
  return contents;
}

// Largest first, so no long file is left to start while the other threads
// have run out of work. The copy of each path in the working tree tells
// roughly how long the file is, at no more cost than a look at it.
void sort_largest_first(const fs::path& root, std::vector<Blob>& blobs) {
  std::vector<std::pair<std::uintmax_t, Blob>> sized;
  for (auto& blob : blobs) {
    std::error_code error;
    const fs::path copy = root / blob.path;
    std::uintmax_t size = 0;
    if (fs::is_regular_file(fs::symlink_status(copy, error))) size = fs::file_size(copy, error);
    sized.emplace_back(error ? 0 : size, std::move(blob));
  }
  std::stable_sort(sized.begin(), sized.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = 0; i < blobs.size(); ++i) blobs[i] = std::move(sized[i].second);
}

// The symbols of each blob (not "file" symbols), none for an id that names no
// file's content within the size limit. One git process reads the blobs in
// the order given, and each is parsed as soon as git has written it, on all
// cores, each thread with its own parsers.
std::vector<std::optional<std::vector<models::Symbol>>> read_and_parse(const fs::path& root,
                                                                       const std::vector<Blob>& blobs) {
  std::vector<std::optional<std::vector<models::Symbol>>> parsed(blobs.size());
  if (blobs.empty()) return parsed;
  struct Arrivals {
    std::mutex mutex;
    std::condition_variable more;
    std::vector<std::optional<std::string>> contents;
    std::size_t count = 0;  // blobs written so far
    bool over = false;      // git is done, or failed
  } arrivals;
  arrivals.contents.resize(blobs.size());
  const auto mark_over = [&] {
    const std::lock_guard lock(arrivals.mutex);
    arrivals.over = true;
    arrivals.more.notify_all();
  };
  auto reading = std::async(std::launch::async, [&] {
    std::size_t at = 0;
    GitResult batch;
    try {
      batch = run_bytes(root, {"cat-file", "--batch"}, object_request(blobs), [&](const std::string& out) {
        std::unique_lock lock(arrivals.mutex, std::defer_lock);
        while (arrivals.count < blobs.size()) {
          const auto object = batch_object(out, at);
          if (!object) break;
          at = object->next;
          lock.lock();
          if (object->content) arrivals.contents[arrivals.count].emplace(*object->content);
          ++arrivals.count;
          arrivals.more.notify_all();
          lock.unlock();
        }
      });
    } catch (...) {
      mark_over();
      throw;
    }
    mark_over();
    return batch.ok;
  });
  const auto& parser = engine();
  parallel_for(blobs.size(), [&](std::size_t i) {
    std::optional<std::string> content;
    {
      std::unique_lock lock(arrivals.mutex);
      arrivals.more.wait(lock, [&] { return arrivals.count > i || arrivals.over; });
      if (arrivals.count <= i || !arrivals.contents[i]) return;
      content = std::move(arrivals.contents[i]);
    }
    const std::string& path = blobs[i].path;
    auto result = parser.parse_content(utf8::decode_replace(*content), *engines::detect_language(path), path, 0,
                                       engines::ParseScope::symbols_only);
    auto& symbols = parsed[i].emplace();
    for (auto& symbol : result.symbols) {
      if (symbol.kind != "file") symbols.push_back(std::move(symbol));
    }
  });
  // A failed read tells nothing for sure of what it wrote before failing.
  if (!reading.get()) parsed.assign(blobs.size(), std::nullopt);
  return parsed;
}

}  // namespace

std::unordered_map<std::string, std::string> read_files_at(const fs::path& root, const std::string& revision,
                                                           const std::vector<std::string>& paths) {
  return read_blobs(root, blobs_at(root, revision, paths));
}

std::unordered_map<std::string, std::vector<models::Symbol>> symbols_at(
    const fs::path& root, const std::string& revision, const std::vector<std::string>& paths) {
  std::vector<std::string> supported;
  for (const auto& path : paths) {
    if (engines::detect_language(path)) supported.push_back(path);
  }
  std::vector<std::pair<std::string, std::string>> objects;
  for (auto& blob : blobs_at(root, revision, supported)) objects.emplace_back(std::move(blob.path), std::move(blob.id));
  return symbols_of_objects(root, objects);
}

std::unordered_map<std::string, std::vector<models::Symbol>> symbols_of_objects(
    const fs::path& root, const std::vector<std::pair<std::string, std::string>>& objects) {
  std::unordered_map<std::string, std::vector<models::Symbol>> symbols;
  std::vector<Blob> unparsed;
  for (const auto& [path, id] : objects) {
    if (!engines::detect_language(path)) continue;
    if (auto known = parsed_versions().get(id + '\n' + path)) {
      symbols[path] = std::move(*known);
    } else {
      unparsed.push_back({path, id});
    }
  }
  sort_largest_first(root, unparsed);
  auto parsed = read_and_parse(root, unparsed);
  for (std::size_t i = 0; i < unparsed.size(); ++i) {
    if (!parsed[i]) continue;
    parsed_versions().put(unparsed[i].id + '\n' + unparsed[i].path, *parsed[i]);
    symbols[unparsed[i].path] = std::move(*parsed[i]);
  }
  return symbols;
}

}  // namespace quarno::git

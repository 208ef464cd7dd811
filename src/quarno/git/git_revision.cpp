#include "quarno/git/git_revision.h"

#include <algorithm>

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

// path -> content of each blob; one git process for all of them. An id that
// names no file's content within the size limit gives nothing.
std::unordered_map<std::string, std::string> read_blobs(const fs::path& root, const std::vector<Blob>& blobs) {
  std::unordered_map<std::string, std::string> contents;
  if (blobs.empty()) return contents;
  std::string wanted;
  for (const auto& blob : blobs) wanted += blob.id + "\n";
  const auto batch = run_bytes(root, {"cat-file", "--batch"}, wanted);
  if (!batch.ok) return contents;
  // "<id> <type> <size>\n<bytes>\n" per object, or "<id> missing\n".
  const std::string& out = batch.out;
  std::size_t at = 0;
  for (const auto& blob : blobs) {
    const auto header_end = out.find('\n', at);
    if (header_end == std::string::npos) break;
    const auto parts = utf8::split(std::string_view(out).substr(at, header_end - at), " ");
    at = header_end + 1;
    if (parts.size() != 3) continue;
    const auto size = static_cast<std::size_t>(std::stoull(parts[2]));
    if (at + size > out.size()) break;
    if (parts[1] == "blob" && size <= quarno::files::kMaxReadBytes) contents[blob.path] = out.substr(at, size);
    at += size + 1;
  }
  return contents;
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
  const auto contents = read_blobs(root, unparsed);
  std::vector<const Blob*> files;
  for (const auto& blob : unparsed) {
    if (contents.count(blob.path)) files.push_back(&blob);
  }
  // Largest first, so no long file is left to start while the other threads
  // have run out of work.
  std::stable_sort(files.begin(), files.end(), [&](const Blob* a, const Blob* b) {
    return contents.at(a->path).size() > contents.at(b->path).size();
  });
  // Files parse on their own, each thread with its own parsers.
  std::vector<std::vector<models::Symbol>> parsed(files.size());
  const auto& parser = engine();
  parallel_for(files.size(), [&](std::size_t i) {
    const std::string& path = files[i]->path;
    auto result = parser.parse_content(utf8::decode_replace(contents.at(path)),
                                       *engines::detect_language(path), path, 0,
                                       engines::ParseScope::symbols_only);
    for (auto& symbol : result.symbols) {
      if (symbol.kind != "file") parsed[i].push_back(std::move(symbol));
    }
  });
  for (std::size_t i = 0; i < files.size(); ++i) {
    parsed_versions().put(files[i]->id + '\n' + files[i]->path, parsed[i]);
    symbols[files[i]->path] = std::move(parsed[i]);
  }
  return symbols;
}

}  // namespace quarno::git

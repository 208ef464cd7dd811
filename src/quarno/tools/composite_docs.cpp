// The documentation pack: the repository's readme, architecture and
// contributing notes, build manifests, changelog and the doc comments of its
// exported API, condensed so that together they fit one token budget.

#include <algorithm>
#include <map>
#include <set>

#include "quarno/common/logging.h"
#include "quarno/common/utf8.h"
#include "quarno/files/safe_reader.h"
#include "quarno/storage/repository.h"
#include "quarno/storage/test_paths.h"
#include "quarno/tools/composite_handlers.h"
#include "quarno/tools/composite_support.h"
#include "quarno/tools/token_estimate.h"

namespace quarno::tools {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kMinShareTokens = 24;
constexpr std::int64_t kApiSymbols = 300;
constexpr std::size_t kApiDocChars = 240;

auto& logger() {
  static auto log = get_logger("composite_docs");
  return log;
}

// Where each kind of document lives: directories under the root and the
// lower-cased file stems (the name before its first dot) that mark it.
struct DocKind {
  const char* name;
  std::vector<const char*> dirs;
  std::vector<const char*> stems;
  bool stem_prefix;  // a stem that starts with one of them counts too
};

const std::vector<DocKind>& doc_kinds() {
  static const std::vector<DocKind> kinds = {
      {"readme", {"", "docs", "doc"}, {"readme"}, false},
      {"architecture", {"", "docs", "doc"}, {"architecture", "design", "overview"}, true},
      {"contributing", {"", ".github", "docs", "doc"}, {"contributing", "developers", "development", "hacking"}, false},
      {"config", {""}, {}, false},
      {"api", {"docs", "doc"}, {"api"}, true},
      {"changelog", {""}, {"changelog", "changes", "history", "news", "releases"}, false},
  };
  return kinds;
}

// Build and package manifests worth showing as they are; files that may hold
// secrets (.env and the like) are never among them.
const std::vector<const char*>& config_files() {
  static const std::vector<const char*> names = {
      "package.json", "pyproject.toml", "setup.cfg", "setup.py", "requirements.txt",
      "Cargo.toml", "go.mod", "pom.xml", "build.gradle", "build.gradle.kts", "settings.gradle",
      "CMakeLists.txt", "Makefile", "Gemfile", "composer.json", "tsconfig.json",
      "Dockerfile", "docker-compose.yml", "docker-compose.yaml", "mix.exs", "Package.swift"};
  return names;
}

const std::set<std::string>& doc_extensions() {
  static const std::set<std::string> exts = {"", ".md", ".markdown", ".rst", ".txt", ".adoc"};
  return exts;
}

struct Doc {
  std::string type;
  std::string path;
  std::string content;
  std::int64_t tokens = 0;
};

Json doc_entry(const Doc& doc, const std::string& content, bool cut) {
  Json entry = Json::object();
  entry["type"] = doc.type;
  entry["path"] = doc.path;
  entry["content"] = content;
  entry["tokens"] = estimate_tokens(content);
  entry["truncated"] = cut;
  return entry;
}

// The entry of the document's text cut to the most that keeps the entry
// within `room` tokens of the answer.
Json cut_entry(const Doc& doc, std::int64_t room) {
  std::size_t low = 0;
  std::size_t high = utf8::length(doc.content);
  Json best = doc_entry(doc, composite::clip_text(doc.content, 0), true);
  while (low < high) {
    const std::size_t middle = low + (high - low + 1) / 2;
    Json entry = doc_entry(doc, composite::clip_text(doc.content, middle), true);
    if (element_tokens(entry, kAnswerItemDepth) <= room) {
      best = std::move(entry);
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return best;
}

bool is_doc_of(const DocKind& kind, const std::string& file_name) {
  const std::string lower = utf8::lower(file_name);
  if (std::string(kind.name) == "config") {
    return std::any_of(config_files().begin(), config_files().end(),
                       [&](const char* name) { return file_name == name; });
  }
  const auto dot = lower.find('.');
  const std::string stem = lower.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : lower.substr(lower.rfind('.'));
  if (!doc_extensions().count(ext)) return false;
  return std::any_of(kind.stems.begin(), kind.stems.end(), [&](const char* s) {
    return stem == s || (kind.stem_prefix && stem.starts_with(s));
  });
}

// Badges, images and comments say little to an agent; runs of blank lines
// cost tokens for nothing.
std::string condense(const std::string& text) {
  std::string out;
  bool blank = false;
  bool in_comment = false;
  for (auto line : utf8::split(text, "\n")) {
    line = utf8::rstrip(line);
    const std::string trimmed = utf8::strip(line);
    if (in_comment) {
      if (trimmed.find("-->") != std::string::npos) in_comment = false;
      continue;
    }
    if (trimmed.starts_with("<!--")) {
      in_comment = trimmed.find("-->") == std::string::npos;
      continue;
    }
    if (trimmed.starts_with("[![") || trimmed.starts_with("![")) continue;
    if (trimmed.empty()) {
      if (blank || out.empty()) continue;
      blank = true;
    } else {
      blank = false;
    }
    out += line;
    out += '\n';
  }
  return utf8::rstrip(out);
}

std::vector<Doc> find_docs(const fs::path& root, const DocKind& kind) {
  std::vector<Doc> docs;
  for (const char* dir : kind.dirs) {
    const fs::path where = std::string(dir).empty() ? root : root / dir;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(where, ec))) continue;
    std::vector<std::string> names;
    for (fs::directory_iterator it(where, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
      const std::string name = it->path().filename().string();
      if (is_doc_of(kind, name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
      const fs::path relative = std::string(dir).empty() ? fs::path(name) : fs::path(dir) / name;
      try {
        const auto file = quarno::files::read_file_in_root(root / relative, root);
        Doc doc{kind.name, relative.generic_string(), condense(utf8::decode_replace(file.bytes)), 0};
        if (!doc.content.empty()) docs.push_back(std::move(doc));
      } catch (const std::exception& error) {
        // Links, oversized and unreadable files are left out.
        logger()->debug("Doc file skipped: {}: {}", relative.generic_string(), error.what());
      }
    }
  }
  return docs;
}

// The first paragraph of a doc comment, on one line.
std::string summary(const std::string& docstring) {
  std::string out;
  for (const auto& line : utf8::split(docstring, "\n")) {
    const std::string t = utf8::strip(line);
    if (t.empty()) {
      if (!out.empty()) break;
      continue;
    }
    if (!out.empty()) out += ' ';
    out += t;
  }
  return composite::clip_text(out, kApiDocChars);
}

// The exported API as its doc comments describe it, file by file.
std::optional<Doc> api_from_index(storage::Repository& repository) {
  const auto exported = repository.get_exported_symbols(std::nullopt, kApiSymbols, {});
  const auto paths = repository.get_file_paths_batch(exported.symbols);
  std::map<std::string, std::vector<const models::Symbol*>> by_file;
  for (const auto& symbol : exported.symbols) {
    if (!symbol.docstring || !symbol.id || symbol.kind == "file") continue;
    const auto it = paths.find(*symbol.id);
    if (it == paths.end() || storage::is_test_path(it->second)) continue;
    by_file[it->second].push_back(&symbol);
  }
  if (by_file.empty()) return std::nullopt;
  std::string text;
  for (const auto& [path, symbols] : by_file) {
    text += path + "\n";
    for (const auto* s : symbols) {
      text += "  " + (s->signature ? utf8::strip(*s->signature) : s->kind + " " + s->name) +
              "\n    " + summary(*s->docstring) + "\n";
    }
  }
  return Doc{"api", "(index: doc comments of exported symbols)", utf8::rstrip(text), 0};
}

}  // namespace

Json handle_build_doc_pack(storage::Repository& repository, const fs::path& repo_root,
                           const std::optional<std::vector<std::string>>& include,
                           std::int64_t token_budget) {
  Json out = Json::object();
  std::error_code ec;
  if (!fs::is_directory(repo_root, ec)) {
    out["error"] = "Repository root not found: " + repo_root.string();
    out["docs"] = Json::array();
    out["tokens_used"] = 0;
    return out;
  }

  // The kinds asked for, in the order asked (all, in table order, when the
  // list is missing or empty), each once.
  std::vector<const DocKind*> kinds;
  std::vector<std::string> unknown;
  if (include && !include->empty()) {
    for (const auto& asked : *include) {
      const std::string word = utf8::lower(utf8::strip(asked));
      const auto it = std::find_if(doc_kinds().begin(), doc_kinds().end(),
                                   [&](const DocKind& k) { return word == k.name; });
      if (it == doc_kinds().end()) {
        unknown.push_back(asked);
      } else if (std::find(kinds.begin(), kinds.end(), &*it) == kinds.end()) {
        kinds.push_back(&*it);
      }
    }
  } else {
    for (const auto& kind : doc_kinds()) kinds.push_back(&kind);
  }

  std::vector<Doc> docs;
  std::vector<std::string> missing;
  for (const DocKind* kind : kinds) {
    auto found = find_docs(repo_root, *kind);
    if (std::string(kind->name) == "api") {
      if (auto api = api_from_index(repository)) found.push_back(std::move(*api));
    }
    if (found.empty()) missing.push_back(kind->name);
    for (auto& doc : found) docs.push_back(std::move(doc));
  }

  // The answer around its documents, its count stood in for by the budget;
  // "omitted" and "unknown_kinds" follow "missing" when there are any.
  const auto answer = [&](Json entries, const Json& omitted) {
    Json answer = Json::object();
    answer["docs"] = std::move(entries);
    answer["tokens_used"] = token_budget;
    answer["token_budget"] = token_budget;
    answer["missing"] = missing;
    if (!omitted.empty()) answer["omitted"] = omitted;
    if (!unknown.empty()) answer["unknown_kinds"] = unknown;
    return answer;
  };

  // Small documents keep all of their text; the large ones share what is
  // left. Each costs its entry in the answer, its text escaped.
  std::vector<std::int64_t> whole(docs.size());
  std::vector<std::int64_t> least(docs.size());
  for (std::size_t i = 0; i < docs.size(); ++i) {
    docs[i].tokens = estimate_tokens(docs[i].content);
    whole[i] = element_tokens(doc_entry(docs[i], docs[i].content, false), kAnswerItemDepth);
    least[i] = std::min(whole[i], element_tokens(doc_entry(docs[i], "", true), kAnswerItemDepth) +
                                      std::min(kMinShareTokens, docs[i].tokens));
  }
  // A document whose share would not hold the least worth showing gives
  // way, the last of the order asked first, and the others share again.
  std::vector<bool> kept(docs.size(), true);
  std::vector<std::int64_t> share(docs.size(), 0);
  Json omitted = Json::array();
  for (std::size_t left = docs.size(); left > 0; --left) {
    std::vector<std::size_t> by_size;
    for (std::size_t i = 0; i < docs.size(); ++i) {
      if (kept[i]) by_size.push_back(i);
    }
    std::stable_sort(by_size.begin(), by_size.end(), [&](std::size_t a, std::size_t b) { return whole[a] < whole[b]; });
    std::int64_t remaining = token_budget - frame_tokens(answer(Json::array(), omitted));
    bool enough = true;
    for (std::size_t k = 0; k < by_size.size(); ++k) {
      const auto i = by_size[k];
      const auto fair = remaining / static_cast<std::int64_t>(by_size.size() - k);
      share[i] = std::min(whole[i], fair);
      remaining -= share[i];
      enough = enough && share[i] >= least[i];
    }
    if (enough) break;
    kept[left - 1] = false;
    omitted.push_back(docs[left - 1].path);
  }
  // Listed in the order the documents were found.
  std::reverse(omitted.begin(), omitted.end());

  Json entries = Json::array();
  for (std::size_t i = 0; i < docs.size(); ++i) {
    if (!kept[i]) continue;
    entries.push_back(share[i] < whole[i] ? cut_entry(docs[i], share[i])
                                          : doc_entry(docs[i], docs[i].content, false));
  }
  out = answer(std::move(entries), omitted);
  count_answer_tokens(out);
  return out;
}

}  // namespace quarno::tools

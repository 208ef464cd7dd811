// Each finder adds the files it relates to the one asked about, with a
// relationship and a confidence; a file found by several keeps every
// relationship and is ranked by its strongest.

#include "quarno/tools/related_files.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <unordered_map>

#include "quarno/common/utf8.h"
#include "quarno/engines/languages.h"
#include "quarno/storage/query_support.h"
#include "quarno/storage/repository.h"
#include "quarno/tools/answer_parts.h"

namespace quarno::tools {

namespace {

using storage::query::parent_dir;

constexpr std::size_t kMaxRelatedFiles = 100;
constexpr std::size_t kMaxSiblingFiles = 30;

// Build and tool configuration files known by name, besides those the language
// table recognises by name alone.
constexpr std::array<const char*, 24> kConfigNames{
    "package.json",    "tsconfig.json",      "jsconfig.json",   "pyproject.toml",
    "setup.py",        "setup.cfg",          "tox.ini",         "pytest.ini",
    "requirements.txt", "Pipfile",           "Cargo.toml",      "pom.xml",
    "composer.json",   "Gemfile",            "CMakeLists.txt",  "babel.config.js",
    "jest.config.js",  "jest.config.ts",     "vite.config.ts",  "vite.config.js",
    "webpack.config.js", ".eslintrc.json",   ".prettierrc",     "build.gradle.kts"};

std::string file_name(std::string_view path) {
  const auto cut = path.find_last_of('/');
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// The file name without its extensions ("auth.test.ts" -> "auth.test").
std::string stem(std::string_view path) {
  std::string name = file_name(path);
  const auto dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Relating is generous here: any path that mentions "test" counts.
bool mentions_test(std::string_view path) { return utf8::lower(path).find("test") != std::string::npos; }

// The files found so far, by path, for the file at `origin`.
class RelatedFiles {
 public:
  explicit RelatedFiles(std::string origin) : origin_(std::move(origin)) {}

  const std::string& origin() const { return origin_; }

  void add(const std::string& other, const std::string& relationship, double confidence,
           std::int64_t references = 0) {
    if (other == origin_) return;
    auto& r = related_[other];
    if (std::find(r.relationships.begin(), r.relationships.end(), relationship) == r.relationships.end()) {
      r.relationships.push_back(relationship);
    }
    r.references += references;
    if (confidence > r.confidence) {
      r.confidence = confidence;
      r.relationship = relationship;
    }
  }

  // The strongest first (by path among equals), at most kMaxRelatedFiles.
  Json answer(Json result) const {
    std::vector<std::pair<std::string, Related>> ranked(related_.begin(), related_.end());
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
      return a.second.confidence > b.second.confidence;
    });
    Json files = Json::array();
    for (std::size_t i = 0; i < ranked.size() && i < kMaxRelatedFiles; ++i) {
      const auto& [other, r] = ranked[i];
      Json entry{{"path", other},
                 {"relationship", r.relationship},
                 {"relationships", r.relationships},
                 {"confidence", round3(r.confidence)}};
      if (r.references) entry["references"] = r.references;
      files.push_back(std::move(entry));
    }
    result["related_files"] = std::move(files);
    result["total_count"] = static_cast<std::int64_t>(ranked.size());
    result["truncated"] = ranked.size() > kMaxRelatedFiles;
    return result;
  }

 private:
  struct Related {
    double confidence = 0.0;
    std::string relationship;
    std::vector<std::string> relationships;
    std::int64_t references = 0;
  };
  std::string origin_;
  std::map<std::string, Related> related_;
};

// Files whose symbols this file references, and files referencing it: a
// test and the code it tests when `tests`, imports otherwise when `imports`.
void add_linked_files(storage::Repository& repository, std::int64_t file_id, bool imports, bool tests,
                      RelatedFiles& related) {
  const bool origin_is_test = mentions_test(related.origin());
  for (const auto& [other, links] : repository.get_files_linked_from(file_id)) {
    if (origin_is_test && tests && !mentions_test(other)) {
      related.add(other, "tested_code", 0.95, links);
    } else if (imports) {
      related.add(other, "imports", std::min(0.95, 0.6 + 0.05 * static_cast<double>(links)), links);
    }
  }
  for (const auto& [other, links] : repository.get_files_linking_to(file_id)) {
    if (!origin_is_test && mentions_test(other) && tests) {
      related.add(other, "test", 0.95, links);
    } else if (imports) {
      related.add(other, "imported_by", std::min(0.9, 0.5 + 0.05 * static_cast<double>(links)), links);
    }
  }
}

// Test files named after the source file (test_auth.py, auth.test.ts,
// AuthTest.java), or for a test file, the source it is named after.
void add_tests_by_name(storage::Repository& repository, RelatedFiles& related) {
  static const RE2 affixes(R"((?i)^(?:test_|tests_)?(.*?)(?:_test|_tests|\.test|\.spec|_spec|test|tests)?$)");
  const bool origin_is_test = mentions_test(related.origin());
  const std::string base_stem = utf8::lower(stem(related.origin()));
  std::string core;
  if (!RE2::FullMatch(base_stem, affixes, &core) || core.empty()) core = base_stem;
  for (const auto& other : repository.find_paths_containing(core)) {
    std::string other_core;
    if (!RE2::FullMatch(utf8::lower(stem(other)), affixes, &other_core) || other_core != core) continue;
    const bool other_is_test = mentions_test(file_name(other)) || mentions_test(parent_dir(other));
    if (!origin_is_test && other_is_test) related.add(other, "test", 0.8);
    else if (origin_is_test && !other_is_test) related.add(other, "tested_code", 0.8);
  }
}

// Configuration files in the file's directory and each directory above it
// (the nearer, the stronger), and data files beside it (settings.yaml,
// config.json), which configure it too.
void add_config_files(storage::Repository& repository, RelatedFiles& related) {
  std::vector<std::string> candidates;
  std::unordered_map<std::string, int> level_of;
  std::vector<std::string> names(kConfigNames.begin(), kConfigNames.end());
  for (const auto& [name, language] : engines::CONFIG_FILENAMES()) names.push_back(name);
  std::string dir(parent_dir(related.origin()));
  for (int level = 0;; ++level) {
    for (const auto& name : names) {
      const std::string candidate = dir.empty() ? name : dir + "/" + name;
      if (level_of.emplace(candidate, level).second) candidates.push_back(candidate);
    }
    if (dir.empty()) break;
    dir = std::string(parent_dir(dir));
  }
  for (const auto& other : repository.get_indexed_paths(candidates)) {
    related.add(other, "config", std::max(0.3, 0.7 - 0.1 * level_of[other]));
  }
  const std::vector<std::string> data_languages{"json", "yaml", "toml", "ini", "xml"};
  for (const auto& other :
       repository.get_paths_in_directory(std::string(parent_dir(related.origin())), data_languages)) {
    related.add(other, "config", 0.5);
  }
}

// The first files of the same directory, by path.
void add_siblings(storage::Repository& repository, RelatedFiles& related) {
  std::size_t added = 0;
  for (const auto& other : repository.get_paths_in_directory(std::string(parent_dir(related.origin())))) {
    if (added == kMaxSiblingFiles) break;
    if (other == related.origin()) continue;
    related.add(other, "same_directory", 0.3);
    ++added;
  }
}

// The finders the request names, or none with `error` set.
std::optional<std::set<std::string>> finders_named(const std::vector<std::string>& words, std::string& error) {
  static const std::map<std::string, std::string> kTypeWords{
      {"test", "test"},       {"tests", "test"},           {"config", "config"},
      {"configs", "config"},  {"configuration", "config"}, {"import", "imports"},
      {"imports", "imports"}, {"directory", "directory"},  {"sibling", "directory"},
      {"siblings", "directory"}};
  std::set<std::string> finders;
  for (const auto& word : words) {
    const auto it = kTypeWords.find(utf8::lower(utf8::strip(word)));
    if (it == kTypeWords.end()) {
      error = "Unknown relationship type: " + word + " (use test, config, imports or directory)";
      return std::nullopt;
    }
    finders.insert(it->second);
  }
  return finders;
}

}  // namespace

Json handle_get_related_files(storage::Repository& repository, const std::string& path,
                              const std::optional<std::vector<std::string>>& relationship_types) {
  Json result{{"path", path}, {"related_files", Json::array()}, {"total_count", 0}, {"truncated", false}};
  std::set<std::string> wanted;
  if (relationship_types) {
    std::string error;
    const auto named = finders_named(*relationship_types, error);
    if (!named) {
      result["error"] = error;
      return result;
    }
    wanted = *named;
  }
  auto want = [&](const char* finder) { return wanted.empty() || wanted.count(finder) > 0; };

  const std::string rel = storage::query::normalise_relative(path);
  const auto file = repository.get_file_by_path(rel);
  if (!file || !file->id()) {
    result["error"] = "File not found: " + path;
    return result;
  }
  RelatedFiles related(rel);
  if (want("imports") || want("test")) add_linked_files(repository, *file->id(), want("imports"), want("test"), related);
  if (want("test")) add_tests_by_name(repository, related);
  if (want("config")) add_config_files(repository, related);
  if (want("directory")) add_siblings(repository, related);
  return related.answer(std::move(result));
}

}  // namespace quarno::tools

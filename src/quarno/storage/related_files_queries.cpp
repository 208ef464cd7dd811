// Files related to a file: its imports and importers, its tests, its siblings
// and the configuration files near it, ranked by how strongly they relate.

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

namespace quarno::storage {

namespace {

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

bool is_test_path(std::string_view path) {
  return utf8::lower(path).find("test") != std::string::npos;
}

}  // namespace

Json Repository::get_related_files(const std::string& path,
                                   const std::optional<std::vector<std::string>>& relationship_types) {
  Json result{{"path", path}, {"related_files", Json::array()}, {"total_count", 0}, {"truncated", false}};
  static const std::map<std::string, std::string> kTypeWords{
      {"test", "test"},       {"tests", "test"},           {"config", "config"},
      {"configs", "config"},  {"configuration", "config"}, {"import", "imports"},
      {"imports", "imports"}, {"directory", "directory"},  {"sibling", "directory"},
      {"siblings", "directory"}};
  std::set<std::string> wanted;
  if (relationship_types) {
    for (const auto& word : *relationship_types) {
      const auto it = kTypeWords.find(utf8::lower(utf8::strip(word)));
      if (it == kTypeWords.end()) {
        result["error"] = "Unknown relationship type: " + word + " (use test, config, imports or directory)";
        return result;
      }
      wanted.insert(it->second);
    }
  }
  auto want = [&](const char* type) { return wanted.empty() || wanted.count(type) > 0; };

  const std::string rel = query::normalise_relative(path);
  const auto file = get_file_by_path(rel);
  if (!file || !file->id()) {
    result["error"] = "File not found: " + path;
    return result;
  }
  const std::int64_t file_id = *file->id();

  struct Related {
    double confidence = 0.0;
    std::string relationship;
    std::vector<std::string> relationships;
    std::int64_t references = 0;
  };
  std::map<std::string, Related> related;
  auto add = [&](const std::string& other, const std::string& relationship, double confidence,
                 std::int64_t references = 0) {
    if (other == rel) return;
    auto& r = related[other];
    if (std::find(r.relationships.begin(), r.relationships.end(), relationship) == r.relationships.end()) {
      r.relationships.push_back(relationship);
    }
    r.references += references;
    if (confidence > r.confidence) {
      r.confidence = confidence;
      r.relationship = relationship;
    }
  };

  const bool file_is_test = is_test_path(rel);
  if (want("imports") || want("test")) {
    // Files whose symbols this file references, and files referencing it.
    Statement out = db().query(
        "SELECT tf.path, SUM(e.kind = 'import'), COUNT(*) FROM symbols s "
        "JOIN edges e ON e.source_id = s.id JOIN symbols t ON t.id = e.target_id "
        "JOIN files tf ON tf.id = t.file_id WHERE s.file_id = ?1 AND tf.id <> ?1 GROUP BY tf.path",
        file_id);
    while (out.step()) {
      const std::string other = out.text(0);
      const std::int64_t count = out.int64(2);
      if (file_is_test && want("test") && !is_test_path(other)) {
        add(other, "tested_code", 0.95, count);
      } else if (want("imports")) {
        add(other, "imports", std::min(0.95, 0.6 + 0.05 * static_cast<double>(count)), count);
      }
    }
    Statement in = db().query(
        "SELECT sf.path, COUNT(*) FROM symbols t JOIN edges e ON e.target_id = t.id "
        "JOIN symbols s ON s.id = e.source_id JOIN files sf ON sf.id = s.file_id "
        "WHERE t.file_id = ?1 AND sf.id <> ?1 GROUP BY sf.path",
        file_id);
    while (in.step()) {
      const std::string other = in.text(0);
      const std::int64_t count = in.int64(1);
      if (!file_is_test && is_test_path(other) && want("test")) {
        add(other, "test", 0.95, count);
      } else if (want("imports")) {
        add(other, "imported_by", std::min(0.9, 0.5 + 0.05 * static_cast<double>(count)), count);
      }
    }
  }

  if (want("test")) {
    // Test files named after the source file (test_auth.py, auth.test.ts,
    // AuthTest.java), or for a test file, the source it is named after.
    static const RE2 affixes(R"((?i)^(?:test_|tests_)?(.*?)(?:_test|_tests|\.test|\.spec|_spec|test|tests)?$)");
    std::string base_stem = utf8::lower(stem(rel));
    std::string core;
    if (!RE2::FullMatch(base_stem, affixes, &core) || core.empty()) core = base_stem;
    Statement st = db().query(
        "SELECT path FROM files WHERE lower(path) LIKE ? ESCAPE '\\' ORDER BY path",
        "%" + escape_like(core) + "%");
    while (st.step()) {
      const std::string other = st.text(0);
      std::string other_core;
      const std::string other_stem = utf8::lower(stem(other));
      if (!RE2::FullMatch(other_stem, affixes, &other_core) || other_core != core) continue;
      const bool other_is_test = is_test_path(file_name(other)) || is_test_path(query::parent_dir(other));
      if (!file_is_test && other_is_test) add(other, "test", 0.8);
      else if (file_is_test && !other_is_test) add(other, "tested_code", 0.8);
    }
  }

  if (want("config")) {
    // Configuration files in the file's directory and each directory above it.
    std::vector<std::string> candidates;
    std::unordered_map<std::string, int> level_of;
    std::vector<std::string> names(kConfigNames.begin(), kConfigNames.end());
    for (const auto& [name, language] : engines::CONFIG_FILENAMES()) names.push_back(name);
    std::string dir(query::parent_dir(rel));
    for (int level = 0;; ++level) {
      for (const auto& name : names) {
        const std::string candidate = dir.empty() ? name : dir + "/" + name;
        if (level_of.emplace(candidate, level).second) candidates.push_back(candidate);
      }
      if (dir.empty()) break;
      dir = std::string(query::parent_dir(dir));
    }
    query::for_each_in_chunks(db(), "SELECT path FROM files WHERE path IN (%s)", candidates,
                              [&](const Statement& st) {
                                const std::string other = st.text(0);
                                add(other, "config", std::max(0.3, 0.7 - 0.1 * level_of[other]));
                              });
    // Data files beside it (settings.yaml, config.json) configure it too.
    const std::string prefix = query::parent_dir(rel).empty() ? "" : std::string(query::parent_dir(rel)) + "/";
    Statement st = db().query(
        "SELECT path FROM files WHERE path >= ?1 AND path < ?2 AND language IN "
        "('json', 'yaml', 'toml', 'ini', 'xml') ORDER BY path",
        prefix, prefix + '\xFF');
    while (st.step()) {
      const std::string other = st.text(0);
      if (other.find('/', prefix.size()) == std::string::npos) add(other, "config", 0.5);
    }
  }

  if (want("directory")) {
    const std::string dir(query::parent_dir(rel));
    const std::string prefix = dir.empty() ? "" : dir + "/";
    Statement st = db().query(
        "SELECT path FROM files WHERE path >= ?1 AND path < ?2 ORDER BY path", prefix,
        prefix + '\xFF');
    std::size_t added = 0;
    while (st.step() && added < kMaxSiblingFiles) {
      const std::string other = st.text(0);
      if (other.find('/', prefix.size()) != std::string::npos) continue;
      if (other == rel) continue;
      add(other, "same_directory", 0.3);
      ++added;
    }
  }

  std::vector<std::pair<std::string, Related>> ranked(related.begin(), related.end());
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.second.confidence > b.second.confidence;
  });
  Json files = Json::array();
  for (std::size_t i = 0; i < ranked.size() && i < kMaxRelatedFiles; ++i) {
    const auto& [other, r] = ranked[i];
    Json entry{{"path", other},
               {"relationship", r.relationship},
               {"relationships", r.relationships},
               {"confidence", query::round3(r.confidence)}};
    if (r.references) entry["references"] = r.references;
    files.push_back(std::move(entry));
  }
  result["related_files"] = std::move(files);
  result["total_count"] = static_cast<std::int64_t>(ranked.size());
  result["truncated"] = ranked.size() > kMaxRelatedFiles;
  return result;
}

}  // namespace quarno::storage

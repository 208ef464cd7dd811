// Read queries behind the test-mapping tools: the tests of a source file, by
// the evidence of test_evidence.h, and the sources of a test file, judged by
// import edges between their symbols and by test-file naming.
//
// An import's line is the line its edge keeps (for an edge stored before
// edges kept lines, the first line of the importing symbol).

#include <algorithm>
#include <map>
#include <tuple>

#include "quarno/storage/repository.h"
#include "quarno/storage/test_evidence.h"
#include "quarno/storage/test_paths.h"

namespace quarno::storage {

namespace {

struct ImportLink {
  std::int64_t file_id;  // the file at the other end of the import
  std::string path;
  std::string fqn;  // the imported symbol
  std::string name;
  std::int64_t line;
};

// The imported symbols of one linked file, each once, at its first line.
struct LinkedFile {
  std::map<std::string, std::pair<std::string, std::int64_t>> symbols;  // fqn -> (name, line)

  void add(const ImportLink& link) {
    auto [it, inserted] = symbols.try_emplace(link.fqn, link.name, link.line);
    if (!inserted && link.line < it->second.second) it->second.second = link.line;
  }
};
using LinkedFiles = std::map<std::string, LinkedFile>;  // by path

void append_entries(std::vector<Repository::MappedFile>& out, const LinkedFiles& files,
                    const LinkedFiles* skip = nullptr) {
  for (const auto& [path, file] : files) {
    if (skip && skip->count(path)) continue;
    std::vector<std::tuple<std::int64_t, std::string, std::string>> ordered;
    for (const auto& [fqn, named] : file.symbols) ordered.emplace_back(named.second, fqn, named.first);
    std::sort(ordered.begin(), ordered.end());
    Repository::MappedFile entry{path, {}};
    for (const auto& [line, fqn, name] : ordered) entry.imported_symbols.push_back({fqn, name, line});
    out.push_back(std::move(entry));
  }
}

std::string normalized(std::string path) {
  while (path.starts_with("./")) path.erase(0, 2);
  return path;
}

// Imports made by the file's symbols from other files.
std::vector<ImportLink> links_from(Database& db, std::int64_t file_id) {
  std::vector<ImportLink> links;
  Statement st = db.query(
      "SELECT tf.id, tf.path, t.fqn, t.name, MIN(COALESCE(e.line, src.start_line)) FROM symbols src "
      "JOIN edges e ON e.source_id = src.id AND e.kind = 'import' "
      "JOIN symbols t ON t.id = e.target_id JOIN files tf ON tf.id = t.file_id "
      "WHERE src.file_id = ?1 AND tf.id <> ?1 GROUP BY tf.id, t.id",
      file_id);
  while (st.step()) links.push_back({st.int64(0), st.text(1), st.text(2), st.text(3), st.int64(4)});
  return links;
}

// The symbols of the files on a test's nearest way that it links to.
std::vector<LinkedSymbol> links_on_the_way(Database& db, const TestEvidence& evidence) {
  std::vector<LinkedSymbol> symbols;
  Statement st = db.prepare(
      "SELECT t.fqn, t.name, MIN(COALESCE(e.line, src.start_line)) FROM symbols src "
      "JOIN edges e ON e.source_id = src.id JOIN symbols t ON t.id = e.target_id "
      "WHERE src.file_id = ?1 AND t.file_id IN (SELECT value FROM json_each(?2)) GROUP BY t.id");
  st.bind_all(evidence.file_id, Json(evidence.reached_via).dump());
  while (st.step()) symbols.push_back({st.text(0), st.text(1), st.int64(2)});
  return symbols;
}

}  // namespace

std::optional<std::vector<Repository::MappedFile>> Repository::get_tests_for(const std::string& path,
                                                                            bool include_indirect) {
  const auto file = get_file_by_path(normalized(path));
  if (!file || !file->id()) return std::nullopt;

  // The file's own tests, the best tied first; then, on request, the tests
  // of the files linking to it, nearest first.
  struct Found {
    double score;
    int distance;
    const std::string* path;
    std::vector<LinkedSymbol> symbols;
  };
  std::vector<Found> found;
  const auto tests = find_test_evidence(db(), {{*file->id(), file->path()}}, include_indirect);
  for (const auto& [test, evidence] : tests) {
    if (!evidence.direct.empty()) {
      const DirectTie& tie = evidence.direct.front();
      std::vector<LinkedSymbol> symbols = tie.used;
      symbols.insert(symbols.end(), tie.imported.begin(), tie.imported.end());
      symbols.insert(symbols.end(), tie.called_by_name.begin(), tie.called_by_name.end());
      found.push_back({evidence_score(evidence), 1, &test, std::move(symbols)});
    } else {
      found.push_back({0.0, evidence.nearest(), &test, links_on_the_way(db(), evidence)});
    }
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return std::tie(a.distance, b.score, *a.path) < std::tie(b.distance, a.score, *b.path);
  });

  std::vector<MappedFile> entries;
  for (auto& f : found) {
    std::sort(f.symbols.begin(), f.symbols.end(), [](const LinkedSymbol& a, const LinkedSymbol& b) {
      return std::tie(a.line, a.fqn) < std::tie(b.line, b.fqn);
    });
    MappedFile entry{*f.path, {}};
    for (auto& s : f.symbols) entry.imported_symbols.push_back({std::move(s.fqn), std::move(s.name), s.line});
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<std::vector<Repository::MappedFile>> Repository::get_code_for_test(const std::string& path) {
  const auto file = get_file_by_path(normalized(path));
  if (!file || !file->id()) return std::nullopt;

  LinkedFiles imported;
  for (const auto& link : links_from(db(), *file->id())) {
    if (!is_test_path(link.path)) imported[link.path].add(link);
  }
  // The file a test is named after, wherever it lives (test_models.py covers
  // models.py); only a test file is named after another.
  LinkedFiles named;
  if (is_test_path(file->path()) && !test_subject(file->path()).empty()) {
    const std::string subject = test_subject(file->path()) + path_extension(file->path());
    Statement st = db().prepare("SELECT path FROM files WHERE (path = ?1 OR path GLOB ?2) AND id <> ?3 AND NOT " +
                                test_path_sql("path") + " ORDER BY path");
    st.bind_all(subject, "*/" + escape_glob(subject), *file->id());
    while (st.step()) named.try_emplace(st.text(0));
  }

  std::vector<MappedFile> entries;
  append_entries(entries, imported);
  append_entries(entries, named, &imported);
  return entries;
}

}  // namespace quarno::storage

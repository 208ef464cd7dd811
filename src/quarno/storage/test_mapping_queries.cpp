// Read queries behind the test-mapping tools: the tests of a source file and
// the sources of a test file, judged by import edges between their symbols
// and by test-file naming.
//
// An import's line is the line its edge keeps (for an edge stored before
// edges kept lines, the first line of the importing symbol).

#include <map>
#include <set>

#include "quarno/storage/repository.h"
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

// Imports from other files into the symbols of the given files.
std::vector<ImportLink> links_into(Database& db, const std::vector<std::int64_t>& file_ids) {
  std::vector<ImportLink> links;
  Statement st = db.prepare(
      "SELECT sf.id, sf.path, t.fqn, t.name, MIN(COALESCE(e.line, src.start_line)) FROM symbols t "
      "JOIN edges e ON e.target_id = t.id AND e.kind = 'import' "
      "JOIN symbols src ON src.id = e.source_id JOIN files sf ON sf.id = src.file_id "
      "WHERE t.file_id IN (SELECT value FROM json_each(?1)) AND src.file_id <> t.file_id "
      "GROUP BY sf.id, t.id");
  st.bind(1, Json(file_ids).dump());
  while (st.step()) links.push_back({st.int64(0), st.text(1), st.text(2), st.text(3), st.int64(4)});
  return links;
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

}  // namespace

std::optional<std::vector<Repository::MappedFile>> Repository::get_tests_for(const std::string& path,
                                                                            bool include_indirect) {
  const auto file = get_file_by_path(normalized(path));
  if (!file || !file->id()) return std::nullopt;

  // Round 0 finds the file's own tests; each later round the tests of the
  // files that import the previous round's files, each file visited once.
  LinkedFiles direct;
  LinkedFiles indirect;
  std::set<std::int64_t> visited{*file->id()};
  std::vector<std::int64_t> frontier{*file->id()};
  std::vector<std::string> frontier_paths{file->path()};
  for (bool first = true; !frontier.empty(); first = false) {
    LinkedFiles& tests = first ? direct : indirect;
    std::vector<std::int64_t> next;
    std::vector<std::string> next_paths;
    for (const auto& link : links_into(db(), frontier)) {
      if (is_test_path(link.path)) {
        tests[link.path].add(link);
      } else if (include_indirect && visited.insert(link.file_id).second) {
        next.push_back(link.file_id);
        next_paths.push_back(link.path);
      }
    }
    for (const auto& test : tests_named_after(db(), frontier_paths)) tests.try_emplace(test);
    if (!include_indirect) break;
    frontier = std::move(next);
    frontier_paths = std::move(next_paths);
  }

  std::vector<MappedFile> entries;
  append_entries(entries, direct);
  append_entries(entries, indirect, &direct);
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

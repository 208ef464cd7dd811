// What relating one file to others reads: the files its symbols link to and
// from, paths by a piece of their text, which of some paths are indexed, and
// the files of one directory or one component.

#include "quarno/storage/query_support.h"
#include "quarno/storage/repository.h"

namespace quarno::storage {

namespace {

// (path, links) rows of a statement.
std::vector<Repository::LinkedFile> linked_files(Statement st) {
  std::vector<Repository::LinkedFile> files;
  while (st.step()) files.push_back({st.text(0), st.int64(1)});
  return files;
}

}  // namespace

std::vector<Repository::LinkedFile> Repository::get_files_linked_from(std::int64_t file_id) {
  return linked_files(db().query(
      "SELECT tf.path, COUNT(*) FROM symbols s "
      "JOIN edges e ON e.source_id = s.id JOIN symbols t ON t.id = e.target_id "
      "JOIN files tf ON tf.id = t.file_id WHERE s.file_id = ?1 AND tf.id <> ?1 GROUP BY tf.path",
      file_id));
}

std::vector<Repository::LinkedFile> Repository::get_files_linking_to(std::int64_t file_id) {
  return linked_files(db().query(
      "SELECT sf.path, COUNT(*) FROM symbols t JOIN edges e ON e.target_id = t.id "
      "JOIN symbols s ON s.id = e.source_id JOIN files sf ON sf.id = s.file_id "
      "WHERE t.file_id = ?1 AND sf.id <> ?1 GROUP BY sf.path",
      file_id));
}

std::vector<std::string> Repository::find_paths_containing(const std::string& lower_text) {
  std::vector<std::string> paths;
  Statement st = db().query("SELECT path FROM files WHERE lower(path) LIKE ? ESCAPE '\\' ORDER BY path",
                            "%" + escape_like(lower_text) + "%");
  while (st.step()) paths.push_back(st.text(0));
  return paths;
}

std::vector<std::string> Repository::get_indexed_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> indexed;
  query::for_each_in_chunks(db(), "SELECT path FROM files WHERE path IN (%s)", paths,
                            [&](const Statement& st) { indexed.push_back(st.text(0)); });
  return indexed;
}

std::vector<std::string> Repository::get_paths_in_directory(const std::string& dir,
                                                            const std::vector<std::string>& languages) {
  const std::string prefix = dir.empty() ? "" : dir + "/";
  std::vector<std::string> paths;
  // Every path under the directory sorts in [prefix, prefix + 0xFF); deeper
  // ones are left out here.
  Statement st = db().prepare("SELECT path FROM files WHERE path >= ? AND path < ?" +
                              std::string(languages.empty() ? "" : " AND language IN (" +
                                                                       query::placeholders(languages.size()) + ")") +
                              " ORDER BY path");
  st.bind(1, prefix);
  st.bind(2, prefix + '\xFF');
  for (std::size_t i = 0; i < languages.size(); ++i) st.bind(static_cast<int>(i) + 3, languages[i]);
  while (st.step()) {
    std::string path = st.text(0);
    if (path.find('/', prefix.size()) == std::string::npos) paths.push_back(std::move(path));
  }
  return paths;
}

std::vector<std::string> Repository::get_paths_of_component(std::optional<std::int64_t> component_id) {
  std::vector<std::string> paths;
  Statement st = db().query("SELECT path FROM files WHERE (?1 IS NULL OR component_id = ?1) ORDER BY path",
                            component_id);
  while (st.step()) paths.push_back(st.text(0));
  return paths;
}

}  // namespace quarno::storage

// What the context builder reads: every symbol's name, the names its code
// refers to and every file's path (once per state of the store), the
// symbols found by them, the symbols of a
// few files, whole rows of the few ranked closely, and the links around
// those. Symbols looked at in bulk are read without signature and doc
// comment ("heads"), which are most of a row. Each read is a bounded number
// of statements.

#include <algorithm>

#include "quarno/storage/query_support.h"
#include "quarno/storage/repository.h"

namespace quarno::storage {

namespace {

using namespace query;

// read_symbol_with_bases's columns, without the signature and the doc comment.
constexpr const char* kHeadColumns =
    "s.id, s.file_id, s.name, s.kind, s.fqn, s.start_line, s.end_line, NULL, s.is_export, NULL, 0, "
    "s.bases";
constexpr const char* kWholeColumns =
    "s.id, s.file_id, s.name, s.kind, s.fqn, s.start_line, s.end_line, s.signature, s.is_export, "
    "s.docstring, s.docstring_truncated, s.bases";

}  // namespace

void Repository::for_each_symbol_name(
    const std::function<void(std::int64_t, std::string_view, std::int64_t, std::int64_t)>& take) {
  auto st = db_->prepare("SELECT id, name, file_id, start_line FROM symbols");
  while (st.step()) take(st.int64(0), st.text(1), st.int64(2), st.int64(3));
}

void Repository::for_each_referenced_name(const std::function<void(std::int64_t, std::string_view)>& take) {
  // A symbol's references come together (the links by their key, the
  // pending ones mostly in file order): a reader can drop repeats cheaply.
  auto st = db_->prepare(
      "SELECT e.source_id, t.name FROM edges e JOIN symbols t ON t.id = e.target_id WHERE e.kind <> 'import' "
      "UNION ALL SELECT source_id, target_name FROM pending_references WHERE kind <> 'import'");
  while (st.step()) take(st.int64(0), st.text(1));
}

std::vector<Repository::ContextFile> Repository::context_files() {
  std::vector<ContextFile> files;
  auto st = db_->prepare("SELECT id, path, language, component_id FROM files");
  while (st.step()) {
    ContextFile file{st.int64(0), st.text(1), st.text(2), std::nullopt};
    if (!st.is_null(3)) file.component_id = st.int64(3);
    files.push_back(std::move(file));
  }
  return files;
}

std::vector<models::Symbol> Repository::symbol_heads_by_ids(const std::vector<std::int64_t>& ids) {
  std::vector<models::Symbol> out;
  for_each_in_chunks(*db_, std::string("SELECT ") + kHeadColumns + " FROM symbols s WHERE s.id IN (%s)",
                     ids, [&](const Statement& st) { out.push_back(read_symbol_with_bases(st)); });
  return out;
}

std::vector<models::Symbol> Repository::symbol_heads_named(const std::vector<std::string>& names) {
  std::vector<models::Symbol> out;
  for_each_in_chunks(*db_,
                     std::string("SELECT ") + kHeadColumns +
                         " FROM symbols s WHERE s.name COLLATE NOCASE IN (%s)",
                     names, [&](const Statement& st) { out.push_back(read_symbol_with_bases(st)); });
  return out;
}

std::vector<models::Symbol> Repository::symbol_heads_by_fqns(const std::vector<std::string>& fqns) {
  std::vector<models::Symbol> out;
  for_each_in_chunks(*db_, std::string("SELECT ") + kHeadColumns + " FROM symbols s WHERE s.fqn IN (%s)",
                     fqns, [&](const Statement& st) { out.push_back(read_symbol_with_bases(st)); });
  return out;
}

std::vector<models::Symbol> Repository::symbol_heads_in_files(const std::vector<std::int64_t>& file_ids) {
  std::vector<models::Symbol> out;
  for_each_in_chunks(*db_, std::string("SELECT ") + kHeadColumns + " FROM symbols s WHERE s.file_id IN (%s)",
                     file_ids, [&](const Statement& st) { out.push_back(read_symbol_with_bases(st)); });
  return out;
}

std::vector<models::Symbol> Repository::symbols_by_ids(const std::vector<std::int64_t>& ids) {
  std::vector<models::Symbol> out;
  for_each_in_chunks(*db_, std::string("SELECT ") + kWholeColumns + " FROM symbols s WHERE s.id IN (%s)",
                     ids, [&](const Statement& st) { out.push_back(read_symbol_with_bases(st)); });
  return out;
}

std::unordered_map<std::int64_t, std::int64_t> Repository::incoming_link_counts(
    const std::vector<std::int64_t>& ids) {
  std::unordered_map<std::int64_t, std::int64_t> counts;
  for_each_in_chunks(*db_,
                     "SELECT target_id, COUNT(*) FROM edges WHERE target_id IN (%s) GROUP BY target_id",
                     ids, [&](const Statement& st) { counts[st.int64(0)] = st.int64(1); });
  return counts;
}

std::vector<std::int64_t> Repository::symbols_using_name(const std::string& name, std::int64_t limit) {
  // Uses the links resolved to a symbol of that name, and those still
  // pending under it. Past the limit, the first by place in the tree: the
  // same in every index of it (ids follow the order files were parsed in).
  static constexpr const char* kUsers =
      "SELECT source_id AS id FROM pending_references WHERE target_name = ?1 UNION "
      "SELECT e.source_id FROM symbols t JOIN edges e ON e.target_id = t.id WHERE t.name = ?1";
  std::vector<std::int64_t> ids;
  auto all = db_->query(std::string(kUsers) + " LIMIT ?2", name, limit + 1);
  while (all.step()) ids.push_back(all.int64(0));
  if (static_cast<std::int64_t>(ids.size()) <= limit) return ids;
  ids.clear();
  auto first = db_->query(std::string("SELECT u.id FROM (") + kUsers +
                              ") u JOIN symbols s ON s.id = u.id JOIN files f ON f.id = s.file_id "
                              "ORDER BY f.path, s.start_line, s.fqn LIMIT ?2",
                          name, limit);
  while (first.step()) ids.push_back(first.int64(0));
  return ids;
}

std::vector<models::Edge> Repository::links_around(std::int64_t symbol_id, std::int64_t limit) {
  // Past the limit, the links of the first symbols by place in the tree.
  std::vector<models::Edge> out;
  const std::string select = "SELECT e.source_id, e.target_id, e.kind FROM edges e ";
  for (const auto& [own, other] : {std::pair{"source_id", "target_id"}, std::pair{"target_id", "source_id"}}) {
    const std::string where = std::string("WHERE e.") + own + " = ?1 ";
    std::vector<models::Edge> found;
    auto read = [&](Statement st) {
      found.clear();
      while (st.step()) found.emplace_back(std::nullopt, st.int64(0), st.int64(1), st.text(2));
    };
    read(db_->query(select + where + "LIMIT ?2", symbol_id, limit + 1));
    if (static_cast<std::int64_t>(found.size()) > limit) {
      read(db_->query(select + "JOIN symbols s ON s.id = e." + other + " JOIN files f ON f.id = s.file_id " + where +
                          "ORDER BY f.path, s.start_line, s.fqn, e.kind LIMIT ?2",
                      symbol_id, limit));
    }
    out.insert(out.end(), found.begin(), found.end());
  }
  return out;
}

}  // namespace quarno::storage

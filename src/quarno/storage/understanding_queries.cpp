// The agent's cached understandings: one row per (scope, target), written on
// store, counted on recall, matched by target path, and compared with what
// the index holds now to tell whether the source changed since caching.
// Also the lookup of indexed files by name that maps stack-trace frames.

#include <string>
#include <utility>

#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/common/sha256.h"
#include "quarno/storage/query_support.h"
#include "quarno/storage/repository.h"
#include "quarno/storage/rows.h"

namespace quarno::storage {

namespace {

constexpr const char* kColumns = query::kUnderstandingColumns;

auto& logger() {
  static auto log = get_logger("understanding_queries");
  return log;
}

// A row that no longer makes a valid record (edited by hand, older layout) is
// left out rather than failing every listing that passes over it.
std::vector<models::Understanding> read_all(Statement& st) {
  std::vector<models::Understanding> out;
  while (st.step()) {
    try {
      out.push_back(models::Understanding::from_row(to_row(st)));
    } catch (const ValueError& error) {
      logger()->warn("Skipping unreadable understanding row {}: {}", st.int64(0), error.what());
    }
  }
  return out;
}

// The file part of a class target ("src/a.py::Cls" -> "src/a.py").
std::string file_of_class_target(const std::string& target) {
  const auto cut = target.find("::");
  return cut == std::string::npos ? target : target.substr(0, cut);
}

}  // namespace

std::int64_t Repository::upsert_understanding(const models::Understanding& understanding) {
  auto iso = [](const std::optional<DateTime>& dt) -> std::optional<std::string> {
    return dt ? std::optional<std::string>(dt->isoformat()) : std::nullopt;
  };
  std::int64_t id = 0;
  db().write_aside([&] {
    auto tx = db().transaction();
    auto st = db().query(
      "INSERT INTO understandings (scope, target_path, understanding, source_hash, created_at, "
      "accessed_at, access_count) VALUES (?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(scope, target_path) DO UPDATE SET understanding = excluded.understanding, "
      "source_hash = excluded.source_hash, created_at = excluded.created_at RETURNING id",
      understanding.scope(), understanding.target_path(), understanding.understanding().dump(),
      understanding.source_hash(), iso(understanding.created_at()),
      iso(understanding.accessed_at()), understanding.access_count());
    if (st.step()) id = st.int64(0);
    while (st.step()) {
    }
    tx.commit();
  });
  return id;
}

std::vector<models::Understanding> Repository::get_understandings_for_target(
    const std::string& target_path) {
  auto st = db().query(std::string("SELECT ") + kColumns +
                           " FROM understandings WHERE target_path = ? "
                           "ORDER BY created_at DESC, id DESC",
                       target_path);
  return read_all(st);
}

std::vector<models::Understanding> Repository::get_all_understandings() {
  auto st = db().prepare(std::string("SELECT ") + kColumns + " FROM understandings ORDER BY id");
  return read_all(st);
}

std::vector<models::Understanding> Repository::get_understandings_within(const std::string& target_path) {
  const std::string escaped = escape_like(target_path);
  auto st = db().query(std::string("SELECT ") + kColumns +
                           " FROM understandings WHERE target_path LIKE ? ESCAPE '\\' "
                           "OR target_path LIKE ? ESCAPE '\\' ORDER BY target_path, id",
                       escaped + "::%", escaped + "/%");
  return read_all(st);
}

void Repository::record_understanding_access(std::int64_t id, const DateTime& accessed_at) {
  db().write_aside([&] {
    db().execute(
      "UPDATE understandings SET accessed_at = ?, access_count = access_count + 1 WHERE id = ?",
      accessed_at.isoformat(), id);
  });
}

std::int64_t Repository::delete_understandings(const std::string& target_path,
                                               const std::optional<std::string>& scope) {
  std::int64_t removed = 0;
  db().write_aside([&] {
    // The project entry is not a path: a directory that happens to be named
    // "project" keeps its entries.
    if (target_path == "project" && (!scope || *scope == "project")) {
      removed = db().execute("DELETE FROM understandings WHERE target_path = 'project' AND scope = 'project'");
      return;
    }
    const std::string escaped = escape_like(target_path);
    const std::string where =
        "(target_path = ?1 OR target_path LIKE ?2 ESCAPE '\\' OR target_path LIKE ?3 ESCAPE '\\')";
    removed = scope ? db().execute("DELETE FROM understandings WHERE scope = ?4 AND " + where, target_path,
                                   escaped + "/%", escaped + "::%", *scope)
                    : db().execute("DELETE FROM understandings WHERE " + where, target_path, escaped + "/%",
                                   escaped + "::%");
  });
  return removed;
}

std::optional<std::string> Repository::current_source_hash(const std::string& scope,
                                                           const std::string& target_path) {
  if (scope == "file" || scope == "class") {
    auto st = db().query("SELECT content_hash FROM files WHERE path = ?",
                         scope == "class" ? file_of_class_target(target_path) : target_path);
    if (!st.step()) return std::nullopt;
    return st.text(0);
  }
  // A module or the project: one digest over the paths and hashes of its
  // files, so adding, removing or changing any of them changes it.
  Statement st = scope == "project"
                     ? db().prepare("SELECT path, content_hash FROM files ORDER BY path")
                     : db().query("SELECT path, content_hash FROM files WHERE path LIKE ? "
                                  "ESCAPE '\\' ORDER BY path",
                                  escape_like(target_path) + "/%");
  std::string listing;
  bool any = false;
  while (st.step()) {
    any = true;
    listing += st.text(0);
    listing += '\0';
    listing += st.text(1);
    listing += '\n';
  }
  if (!any) return std::nullopt;
  return sha256_hex(listing);
}

std::vector<std::string> Repository::find_file_paths_by_name(const std::string& file_name) {
  auto st = db().query("SELECT path FROM files WHERE path = ?1 OR path LIKE ?2 ESCAPE '\\' ORDER BY path",
                       file_name, "%/" + escape_like(file_name));
  std::vector<std::string> out;
  while (st.step()) out.push_back(st.text(0));
  return out;
}

}  // namespace quarno::storage

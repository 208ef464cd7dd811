// What link resolution reads of the stored symbols, and the keys each file's
// links were resolved from (see indexing/link_inputs.h), by their digests
// (link_keys.h): kept in one table keyed by (key, file), so the files a
// change touches are one range read per key, and as one record per file, so
// they can be dropped again.

#include <algorithm>

#include "quarno/engines/languages.h"
#include "quarno/storage/link_keys.h"
#include "quarno/storage/query_support.h"
#include "quarno/storage/repository.h"

namespace quarno::storage {

namespace {

// The columns read_symbol_with_bases reads, with the signature and the doc
// comment left empty: resolution never reads them, and they are most of a row.
constexpr const char* kLinkColumns =
    "s.id, s.file_id, s.name, s.kind, s.fqn, s.start_line, s.end_line, NULL, 0, NULL, 0, s.bases";

}  // namespace

void Repository::for_each_symbol_for_links(const std::function<void(models::Symbol&&)>& take, FileIdRange files) {
  auto st = db_->query(std::string("SELECT ") + kLinkColumns +
                           " FROM symbols s WHERE s.file_id > ? AND s.file_id <= ? ORDER BY s.file_id, s.id",
                       files.after, files.through);
  while (st.step()) take(query::read_symbol_with_bases(st));
}

std::vector<models::Symbol> Repository::symbols_named(const std::string& name) {
  std::vector<models::Symbol> out;
  auto st = db_->query(std::string("SELECT ") + kLinkColumns + " FROM symbols s WHERE s.name = ?", name);
  while (st.step()) out.push_back(query::read_symbol_with_bases(st));
  return out;
}

std::vector<models::Symbol> Repository::symbols_with_bases() {
  std::vector<models::Symbol> out;
  auto st = db_->prepare(std::string("SELECT ") + kLinkColumns + " FROM symbols s WHERE s.bases IS NOT NULL");
  while (st.step()) out.push_back(query::read_symbol_with_bases(st));
  return out;
}

std::optional<std::string> Repository::get_file_surface(std::int64_t file_id) {
  auto st = db_->query("SELECT surface FROM file_references WHERE file_id = ?", file_id);
  if (!st.step()) return std::nullopt;
  return st.opt_text(0);
}

std::int64_t Repository::count_code_symbols_named(const std::string& name) {
  std::int64_t count = 0;
  auto st = db_->query(
      "SELECT f.language, COUNT(*) FROM symbols s JOIN files f ON f.id = s.file_id WHERE s.name = ? "
      "GROUP BY f.language",
      name);
  while (st.step()) {
    if (engines::CODE_LANGUAGES().count(st.text(0))) count += st.int64(1);
  }
  return count;
}

std::int64_t Repository::count_files_in_folder(std::string_view folder) {
  if (folder.empty()) {
    auto st = db_->query("SELECT COUNT(*) FROM files WHERE instr(path, '/') = 0");
    return st.step() ? st.int64(0) : 0;
  }
  // The paths below the folder sort between "folder/" and "folder0" ('0'
  // follows '/').
  const std::string from = std::string(folder) + "/";
  const std::string to = std::string(folder) + "0";
  auto st = db_->query("SELECT COUNT(*) FROM files WHERE path >= ? AND path < ? AND instr(substr(path, ?), '/') = 0",
                       from, to, static_cast<std::int64_t>(from.size() + 1));
  return st.step() ? st.int64(0) : 0;
}

std::set<std::int64_t> Repository::files_reading(const std::set<std::string>& keys) {
  std::set<std::int64_t> out;
  auto st = db_->prepare("SELECT file_id FROM link_inputs WHERE key = ?");
  for (const auto& key : keys) {
    st.bind(1, link_key_digest(key));
    while (st.step()) out.insert(st.int64(0));
    st.reset();
  }
  return out;
}

void Repository::drop_link_inputs(std::int64_t file_id) {
  std::string record;
  {
    auto st = db_->query("SELECT keys FROM file_link_inputs WHERE file_id = ?", file_id);
    if (!st.step()) return;
    record = st.blob(0);
  }
  auto st = db_->prepare("DELETE FROM link_inputs WHERE key = ? AND file_id = ?");
  for (const std::int64_t digest : read_link_key_record(record)) {
    st.bind(1, digest);
    st.bind(2, file_id);
    st.run();
    st.reset();
  }
  db_->execute("DELETE FROM file_link_inputs WHERE file_id = ?", file_id);
}

void Repository::put_link_inputs(std::int64_t file_id, const std::vector<std::string>& keys) {
  drop_link_inputs(file_id);
  std::vector<std::int64_t> digests;
  digests.reserve(keys.size());
  for (const auto& key : keys) digests.push_back(link_key_digest(key));
  auto st = db_->prepare("INSERT OR IGNORE INTO link_inputs (key, file_id) VALUES (?, ?)");
  for (const std::int64_t digest : digests) {
    st.bind(1, digest);
    st.bind(2, file_id);
    st.run();
    st.reset();
  }
  auto keep = db_->prepare("INSERT INTO file_link_inputs (file_id, keys) VALUES (?, ?)");
  keep.bind(1, file_id);
  keep.bind_blob(2, link_key_record(digests));
  keep.run();
}

void Repository::delete_all_links() {
  db_->execute_script(
      "DELETE FROM edges; DELETE FROM pending_references; DELETE FROM link_inputs; DELETE FROM file_link_inputs;");
}

}  // namespace quarno::storage

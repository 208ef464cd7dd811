#include "quarno/storage/schema.h"

#include <cstddef>
#include <map>
#include <set>
#include <string>

#include "quarno/common/errors.h"

namespace quarno::storage {

namespace {

// Deleting a file row takes its symbols, and deleting a symbol takes every
// edge and pending reference it is part of, so no row can point at a symbol
// that is gone.
constexpr const char* kSchemaV1 = R"SQL(
CREATE TABLE IF NOT EXISTS components (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  layer TEXT,
  path_pattern TEXT
);
CREATE TABLE IF NOT EXISTS files (
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL UNIQUE,
  language TEXT NOT NULL,
  content_hash TEXT NOT NULL,
  file_mtime REAL,
  component_id INTEGER REFERENCES components(id) ON DELETE SET NULL,
  indexed_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_files_component ON files(component_id);
CREATE INDEX IF NOT EXISTS idx_files_language ON files(language);

CREATE TABLE IF NOT EXISTS symbols (
  id INTEGER PRIMARY KEY,
  file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  kind TEXT NOT NULL,
  fqn TEXT NOT NULL,
  start_line INTEGER NOT NULL,
  end_line INTEGER NOT NULL,
  signature TEXT,
  is_export INTEGER NOT NULL DEFAULT 0,
  docstring TEXT,
  docstring_truncated INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_symbols_file ON symbols(file_id);

CREATE TABLE IF NOT EXISTS edges (
  id INTEGER PRIMARY KEY,
  source_id INTEGER NOT NULL REFERENCES symbols(id) ON DELETE CASCADE,
  target_id INTEGER NOT NULL REFERENCES symbols(id) ON DELETE CASCADE,
  kind TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS pending_references (
  id INTEGER PRIMARY KEY,
  file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
  source_id INTEGER NOT NULL REFERENCES symbols(id) ON DELETE CASCADE,
  target_name TEXT NOT NULL,
  line INTEGER NOT NULL,
  kind TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS understandings (
  id INTEGER PRIMARY KEY,
  scope TEXT NOT NULL,
  target_path TEXT NOT NULL,
  understanding TEXT NOT NULL,
  source_hash TEXT,
  created_at TEXT,
  accessed_at TEXT,
  access_count INTEGER NOT NULL DEFAULT 0,
  UNIQUE(scope, target_path)
);
CREATE INDEX IF NOT EXISTS idx_understandings_path ON understandings(target_path);
)SQL";

// Edges keep the line of the reference that made them. Every lookup by target
// goes through idx_edges_target_kind (its prefix serves target-only lookups),
// and no query filters by kind alone. run_state says whether the last writing
// run completed, and when the last one that completed finished; file_references keeps each file's references (with their
// source symbols) so that edges can be rebuilt without parsing the file again.
constexpr const char* kSchemaV3 = R"SQL(
DROP INDEX IF EXISTS idx_edges_target;
DROP INDEX IF EXISTS idx_edges_kind;
CREATE TABLE IF NOT EXISTS run_state (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  state TEXT NOT NULL,
  kind TEXT,
  started_at TEXT,
  finished_at TEXT
);
CREATE TABLE IF NOT EXISTS file_references (
  file_id INTEGER PRIMARY KEY REFERENCES files(id) ON DELETE CASCADE,
  refs BLOB NOT NULL
);
)SQL";

// Edges keyed by their link: the table itself is the unique (source, target,
// kind) index, so a link is one b-tree entry plus its reverse index, not a row
// and two indexes.
constexpr const char* kEdgesByLink = R"SQL(
CREATE TABLE edges_by_link (
  source_id INTEGER NOT NULL REFERENCES symbols(id) ON DELETE CASCADE,
  target_id INTEGER NOT NULL REFERENCES symbols(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  line INTEGER,
  PRIMARY KEY (source_id, target_id, kind)
) WITHOUT ROWID;
INSERT OR IGNORE INTO edges_by_link (source_id, target_id, kind, line)
  SELECT source_id, target_id, kind, line FROM edges ORDER BY id;
DROP TABLE edges;
ALTER TABLE edges_by_link RENAME TO edges;
)SQL";

// What each file's links were resolved from (indexing/link_inputs.h): the
// digest of what other files read of it (file_references.surface), the keys
// its links read (as digests, link_keys.h), and the same keys by key, so that a change finds the files
// to link again. A file's keys have a table of their own: kept beside its
// references, each linking would write those again whole.
constexpr const char* kLinkInputs = R"SQL(
CREATE TABLE IF NOT EXISTS link_inputs (
  key INTEGER NOT NULL,
  file_id INTEGER NOT NULL,
  PRIMARY KEY (key, file_id)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS file_link_inputs (
  file_id INTEGER PRIMARY KEY REFERENCES files(id) ON DELETE CASCADE,
  keys BLOB NOT NULL
);
)SQL";

// The words a symbol's code writes beyond names (indexing/symbol_words.h).
constexpr const char* kSymbolWords = R"SQL(
CREATE TABLE IF NOT EXISTS symbol_words (
  symbol_id INTEGER PRIMARY KEY REFERENCES symbols(id) ON DELETE CASCADE,
  words TEXT NOT NULL
);
)SQL";

// Duplicate searches kept beside the index under their arguments, the newest
// few (tools/duplicate_code.cpp): a server started again answers from the
// search its last run made while the bodies it compared are as they were.
constexpr const char* kDuplicateSearches = R"SQL(
CREATE TABLE IF NOT EXISTS duplicate_searches (
  arguments TEXT NOT NULL UNIQUE,
  search BLOB NOT NULL
);
)SQL";

// How many links the store holds, kept in step by every write of a link
// (a link taken by a deleted symbol too) in that write's own transaction, so
// that it is right for every reader whatever wrote: counting the table reads
// all of it. A bulk write of the links sets the upkeep aside (null: not kept)
// and counts the table once at its end.
constexpr const char* kEdgeTally = R"SQL(
CREATE TABLE IF NOT EXISTS edge_tally (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  edges INTEGER
);
)SQL";

constexpr const char* kEdgeTallyTriggers = R"SQL(
CREATE TRIGGER IF NOT EXISTS edges_tally_insert AFTER INSERT ON edges BEGIN
  UPDATE edge_tally SET edges = edges + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS edges_tally_delete AFTER DELETE ON edges BEGIN
  UPDATE edge_tally SET edges = edges - 1 WHERE id = 1;
END;
)SQL";

bool has_table(Database& db, const char* table) {
  auto st = db.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", std::string(table));
  return st.step();
}

bool search_index_keeps_positions(Database& db) {
  auto st = db.prepare("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'symbol_search'");
  return st.step() && st.text(0).find("detail=none") == std::string::npos;
}

bool edges_keyed_by_link(Database& db) {
  auto st = db.prepare("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'edges'");
  return st.step() && st.text(0).find("WITHOUT ROWID") != std::string::npos;
}

bool has_trigger(Database& db, const char* trigger) {
  auto st = db.query("SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name = ?", std::string(trigger));
  return st.step();
}

// Upkeep by triggers set aside (`trigger` one of them, gone) is made good by
// `catch_up` from the rows, then the triggers are made again.
void resume_upkeep(Database& db, const char* trigger, const char* catch_up, const char* triggers) {
  if (has_trigger(db, trigger)) return;
  db.execute_script(catch_up);
  db.execute_script(triggers);
}

// The declared type of a column; none when the table lacks it.
std::optional<std::string> column_type(Database& db, const char* table, const char* column) {
  auto st = db.prepare(std::string("PRAGMA table_info(") + table + ")");
  while (st.step()) {
    if (st.text(1) == column) return st.text(2);
  }
  return std::nullopt;
}

bool has_column(Database& db, const char* table, const char* column) {
  return column_type(db, table, column).has_value();
}

// The indexes behind symbol search: names with every column that ranks the
// hits of one name (so ranking reads no table rows), and trigrams of
// qualified names for substrings, kept in step by triggers. A qualified name
// ends with its symbol's name, so its trigrams find names too. Without
// positions the index costs a third as much to build; a search checks its
// candidates on the rows instead. The name is kept but not indexed so that
// the index is filled in row order: a scan of the qualified names alone would
// take their index, in name order, and FTS5 writes a segment at every row id
// out of order.
constexpr const char* kSchemaSymbolSearch = R"SQL(
DROP INDEX IF EXISTS idx_symbols_name_nocase;
CREATE VIRTUAL TABLE IF NOT EXISTS symbol_search USING fts5(
  name UNINDEXED, fqn, content='symbols', content_rowid='id', tokenize='trigram', detail=none
);
INSERT INTO symbol_search(symbol_search) VALUES ('rebuild');
)SQL";

constexpr const char* kSymbolSearchTriggers = R"SQL(
CREATE TRIGGER IF NOT EXISTS symbols_search_insert AFTER INSERT ON symbols BEGIN
  INSERT INTO symbol_search(rowid, name, fqn) VALUES (new.id, new.name, new.fqn);
END;
CREATE TRIGGER IF NOT EXISTS symbols_search_delete AFTER DELETE ON symbols BEGIN
  INSERT INTO symbol_search(symbol_search, rowid, name, fqn) VALUES ('delete', old.id, old.name, old.fqn);
END;
CREATE TRIGGER IF NOT EXISTS symbols_search_update AFTER UPDATE OF name, fqn ON symbols BEGIN
  INSERT INTO symbol_search(symbol_search, rowid, name, fqn) VALUES ('delete', old.id, old.name, old.fqn);
  INSERT INTO symbol_search(rowid, name, fqn) VALUES (new.id, new.name, new.fqn);
END;
)SQL";

// The lookup indexes of symbols and links, made last by every schema step and
// dropped and made again from the rows by bulk writes. idx_edges_target_kind
// serves the reverse-edge walks (callers, impact, dead code) and
// idx_symbols_export_kind the exported-symbol listings. The symbols' file
// index is not among them: the writer's own lookups use it.
struct IndexDefinition {
  const char* name;
  const char* on;
};
constexpr IndexDefinition kSymbolIndexes[] = {
    {"idx_symbols_name", "symbols(name)"},
    {"idx_symbols_fqn", "symbols(fqn)"},
    {"idx_symbols_kind", "symbols(kind)"},
    {"idx_symbols_export_kind", "symbols(is_export, kind)"},
    {"idx_symbols_name_rank", "symbols(name COLLATE NOCASE, kind, is_export, file_id, start_line)"},
};
constexpr IndexDefinition kLinkIndexes[] = {
    {"idx_edges_target_kind", "edges(target_id, kind, source_id)"},
    {"idx_pending_target", "pending_references(target_name)"},
    {"idx_pending_file", "pending_references(file_id)"},
    {"idx_pending_source", "pending_references(source_id)"},
};

template <std::size_t N>
void create_indexes(Database& db, const IndexDefinition (&indexes)[N]) {
  std::string script;
  for (const auto& index : indexes) {
    script += std::string("CREATE INDEX IF NOT EXISTS ") + index.name + " ON " + index.on + ";\n";
  }
  db.execute_script(script);
}

template <std::size_t N>
void drop_indexes(Database& db, const IndexDefinition (&indexes)[N]) {
  std::string script;
  for (const auto& index : indexes) script += std::string("DROP INDEX IF EXISTS ") + index.name + ";\n";
  db.execute_script(script);
}

// Every table (those behind the search index included) with its columns.
using TableColumns = std::map<std::string, std::set<std::string>>;

TableColumns table_columns(Database& db) {
  TableColumns out;
  auto tables = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
  while (tables.step()) out[tables.text(0)];
  for (auto& [table, columns] : out) {
    auto st = db.query("SELECT name FROM pragma_table_info(?)", table);
    while (st.step()) columns.insert(st.text(0));
  }
  return out;
}

// What a store made now holds: the shape to compare with, from the same
// steps, so it never goes stale.
const TableColumns& expected_tables() {
  static const TableColumns expected = [] {
    Database fresh(":memory:");
    ensure_schema(fresh);
    return table_columns(fresh);
  }();
  return expected;
}

}  // namespace

void check_schema(Database& db) {
  const TableColumns present = table_columns(db);
  const auto damaged = [&db](const std::string& what) {
    db.note_damage(what);
    throw StoreDamaged(what);
  };
  for (const auto& [table, columns] : expected_tables()) {
    const auto found = present.find(table);
    if (found == present.end()) damaged("the table " + table + " is missing");
    for (const auto& column : columns) {
      if (!found->second.contains(column)) damaged("the column " + column + " of the table " + table + " is missing");
    }
  }
}

void check_pages(Database& db) {
  auto st = db.prepare("PRAGMA quick_check(1)");
  if (!st.step()) return;
  std::string found = st.text(0);
  if (found == "ok") return;
  const std::string heading = "*** in database main ***\n";
  if (found.starts_with(heading)) found.erase(0, heading.size());
  db.note_damage(found);
  throw StoreDamaged(found);
}

void ensure_schema(Database& db) {
  std::int64_t version = 0;
  {
    auto stmt = db.prepare("PRAGMA user_version");
    if (stmt.step()) version = stmt.int64(0);
  }
  if (version > SCHEMA_VERSION) {
    throw OperationalError("index store was written by a newer version (schema " +
                           std::to_string(version) + ")");
  }
  if (version == SCHEMA_VERSION) return;
  auto tx = db.transaction();
  // Every step is idempotent (IF NOT EXISTS), so a file at any older version
  // takes them all; a later version appends its step here.
  db.execute_script(kSchemaV1);
  if (!has_column(db, "edges", "line")) db.execute_script("ALTER TABLE edges ADD COLUMN line INTEGER");
  db.execute_script(kSchemaV3);
  // A store from before the run record has no references kept and may hold
  // the leftovers of an interrupted run: its next run rebuilds its edges.
  db.execute_script(
      "INSERT OR IGNORE INTO run_state (id, state) SELECT 1, 'incomplete' "
      "WHERE EXISTS (SELECT 1 FROM files)");
  // The bases a type's declaration names (one per line), and the module a
  // pending reference was imported from.
  if (!has_column(db, "symbols", "bases")) db.execute_script("ALTER TABLE symbols ADD COLUMN bases TEXT");
  if (!has_column(db, "pending_references", "module")) {
    db.execute_script("ALTER TABLE pending_references ADD COLUMN module TEXT NOT NULL DEFAULT ''");
  }
  if (search_index_keeps_positions(db)) {
    // A search index with positions is made again without them.
    pause_symbol_search(db);
    db.execute_script("DROP TABLE symbol_search");
  }
  db.execute_script(kSchemaSymbolSearch);
  db.execute_script(kSymbolSearchTriggers);
  if (!edges_keyed_by_link(db)) db.execute_script(kEdgesByLink);
  if (!has_column(db, "file_references", "surface")) {
    // References kept before this layout lack what links are now resolved
    // from: every file is read and parsed again by the next run, which also
    // makes every link again. A hash of zeros matches no file's content.
    db.execute_script(
        "ALTER TABLE file_references ADD COLUMN surface TEXT;"
        "DELETE FROM file_references;"
        "UPDATE files SET content_hash = hex(zeroblob(32)), file_mtime = NULL;"
        "UPDATE run_state SET state = 'incomplete';");
  }
  if (column_type(db, "link_inputs", "key") == "TEXT") {
    // Keys kept as their texts (link_keys.h): the next run makes every link,
    // and the keys, again.
    db.execute_script(
        "DROP TABLE link_inputs; DROP TABLE IF EXISTS file_link_inputs;"
        "UPDATE run_state SET state = 'incomplete';");
  }
  db.execute_script(kLinkInputs);
  if (has_column(db, "file_references", "inputs")) {
    // Keys kept beside the references were written by builds that read
    // fewer of them (no manifests): the next run makes every link, and the
    // keys they read, again from the kept references.
    db.execute_script(
        "ALTER TABLE file_references DROP COLUMN inputs;"
        "DELETE FROM link_inputs;"
        "UPDATE run_state SET state = 'incomplete';");
  }
  if (!has_table(db, "symbol_words")) {
    // A store from before the words were kept: the next run reads and parses
    // every file again, which writes them.
    db.execute_script(kSymbolWords);
    db.execute_script(
        "UPDATE files SET content_hash = hex(zeroblob(32)), file_mtime = NULL;"
        "UPDATE run_state SET state = 'incomplete';");
  }
  if (version > 0 && version < 10) {
    // Links read finer keys since: a change fires only those, so the next
    // run makes every link, and the keys they read, again.
    db.execute_script(
        "DELETE FROM link_inputs; DELETE FROM file_link_inputs;"
        "UPDATE run_state SET state = 'incomplete';");
  }
  db.execute_script("DROP INDEX IF EXISTS idx_edges_link");
  create_indexes(db, kSymbolIndexes);
  create_indexes(db, kLinkIndexes);
  db.execute_script(kEdgeTally);
  resume_edge_tally(db);
  db.execute_script(kDuplicateSearches);
  db.execute_script("PRAGMA user_version = " + std::to_string(SCHEMA_VERSION));
  tx.commit();
}

void pause_symbol_search(Database& db) {
  db.execute_script(
      "DROP TRIGGER IF EXISTS symbols_search_insert;"
      "DROP TRIGGER IF EXISTS symbols_search_delete;"
      "DROP TRIGGER IF EXISTS symbols_search_update;");
}

bool symbol_search_current(Database& db) { return has_trigger(db, "symbols_search_insert"); }

void resume_symbol_search(Database& db) {
  resume_upkeep(db, "symbols_search_insert", "INSERT INTO symbol_search(symbol_search) VALUES ('rebuild');",
                kSymbolSearchTriggers);
}

void pause_symbol_indexes(Database& db) { drop_indexes(db, kSymbolIndexes); }
void resume_symbol_indexes(Database& db) { create_indexes(db, kSymbolIndexes); }

void drop_link_indexes(Database& db) {
  drop_indexes(db, kLinkIndexes);
  pause_edge_tally(db);
}

void create_link_indexes(Database& db) {
  create_indexes(db, kLinkIndexes);
  resume_edge_tally(db);
}

void pause_edge_tally(Database& db) {
  db.execute_script(
      "DROP TRIGGER IF EXISTS edges_tally_insert;"
      "DROP TRIGGER IF EXISTS edges_tally_delete;"
      "UPDATE edge_tally SET edges = NULL;");
}

void resume_edge_tally(Database& db) {
  resume_upkeep(db, "edges_tally_delete", "INSERT OR REPLACE INTO edge_tally (id, edges) SELECT 1, COUNT(*) FROM edges;",
                kEdgeTallyTriggers);
}

}  // namespace quarno::storage

// The SQLite store: schema, transactions, concurrency and the indexing operations.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <tuple>

#include "quarno/common/errors.h"
#include "quarno/storage/repository.h"
#include "quarno/storage/schema.h"
#include "support/test_support.h"

using namespace quarno;
using quarno::storage::Repository;
using quarno::testing::TempDir;

namespace {

// One 64-character content hash, shared by every file these tests add.
const std::string kHash(64, 'a');

// dir is declared before repo, so the directory exists when repo opens the database file in it and
// is removed only after repo is destroyed.
class StoreTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<Repository> repo = storage::create_repository((dir.path() / "index.db").string());

  std::int64_t add_file(const std::string& path, const std::string& language = "python") {
    return repo->insert_file(models::File(std::nullopt, path, language, kHash, 1.5));
  }
  // The id comes from last_insert_rowid, so it is the row the one-element batch just added only if
  // no other insert comes between the two calls.
  std::int64_t add_symbol(std::int64_t file_id, const std::string& name, int start = 1, int end = 1) {
    repo->insert_symbols_batch({models::Symbol(std::nullopt, file_id, name, "function",
                                               "m." + name, start, end, std::nullopt, true,
                                               std::nullopt)});
    return repo->db().last_insert_rowid();
  }
};

TEST_F(StoreTest, SchemaVersionIsRecordedAndANewerFileIsRefused) {
  {
    // These statements sit in their own block so they are finished before close is called below.
    auto st = repo->db().prepare("PRAGMA user_version");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.int64(0), storage::SCHEMA_VERSION);
    auto journal = repo->db().prepare("PRAGMA journal_mode");
    ASSERT_TRUE(journal.step());
    EXPECT_EQ(journal.text(0), "wal");
  }

  // A user_version above SCHEMA_VERSION marks a file from a newer schema, and opening it must
  // throw OperationalError instead of using it.
  repo->db().execute_script("PRAGMA user_version = 99");
  repo->close();
  EXPECT_THROW(Repository((dir.path() / "index.db").string()), OperationalError);
}

TEST_F(StoreTest, FileRoundTripKeepsValuesExactlyAndBindsQuotes) {
  // Quotes, a semicolon and an SQL comment in the path: the round trip keeps it intact only if
  // values are bound rather than pasted into the SQL text.
  const std::string path = "src/it's \"quoted\"; DROP TABLE files;--.py";
  const auto id = repo->insert_file(models::File(std::nullopt, path, "python", kHash, 1712345678.123456, std::nullopt));
  ASSERT_GT(id, 0);
  auto file = repo->get_file_by_path(path);
  ASSERT_TRUE(file);
  EXPECT_EQ(*file->id(), id);
  // The double is compared exactly, so the microsecond part must survive storage without rounding.
  EXPECT_EQ(*file->file_mtime(), 1712345678.123456);
  EXPECT_FALSE(file->component_id());
  // indexed_at was not given but is filled in by the store.
  EXPECT_TRUE(file->indexed_at());
  EXPECT_EQ(repo->get_file_by_id(id)->path(), path);
  EXPECT_FALSE(repo->get_file_by_path("missing.py"));
  EXPECT_EQ(repo->count_files(), 1);

  repo->update_file(models::File(id, path, "python", std::string(64, 'b'), 2.0, std::nullopt));
  EXPECT_EQ(repo->get_file_by_id(id)->content_hash(), std::string(64, 'b'));
  repo->update_file_mtime(id, 3.25);
  EXPECT_EQ(*repo->get_file_by_id(id)->file_mtime(), 3.25);
}

TEST_F(StoreTest, ConstraintFailuresAreIntegrityErrorsWithSqliteText) {
  add_file("a.py");
  try {
    add_file("a.py");
    FAIL() << "duplicate path stored";
  } catch (const IntegrityError& e) {
    // The message carries SQLite's own wording, so it names the UNIQUE constraint.
    EXPECT_NE(std::string(e.what()).find("UNIQUE"), std::string::npos) << e.what();
  }
  // No file 999 exists, so the symbol row is refused as a constraint failure.
  EXPECT_THROW(add_symbol(999, "orphan"), IntegrityError);
  // A missing table is an OperationalError, not an IntegrityError.
  EXPECT_THROW(repo->db().execute("SELECT * FROM no_such_table"), OperationalError);
}

TEST_F(StoreTest, ExceptionInsideTransactionLeavesNothing) {
  try {
    // The throw unwinds the guard without a commit, which rolls back both inserts.
    auto tx = repo->db().transaction();
    const auto id = add_file("a.py");
    add_symbol(id, "f");
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(repo->count_files(), 0);
  EXPECT_EQ(repo->count_symbols(), 0);
  // The guard also ends the transaction, so later calls start outside one.
  EXPECT_FALSE(repo->db().in_transaction());
}

TEST_F(StoreTest, NestedTransactionRollsBackOnlyItsOwnWrites) {
  {
    auto outer = repo->db().transaction();
    add_file("kept.py");
    try {
      // An inner guard left by an exception rolls back only its own write, and kept.py, written
      // outside it, survives.
      auto inner = repo->db().transaction();
      add_file("dropped.py");
      throw std::runtime_error("inner");
    } catch (const std::runtime_error&) {
    }
    {
      auto inner = repo->db().transaction();
      add_file("inner_kept.py");
      inner.commit();
    }
    outer.commit();
  }
  EXPECT_TRUE(repo->get_file_by_path("kept.py"));
  EXPECT_TRUE(repo->get_file_by_path("inner_kept.py"));
  EXPECT_FALSE(repo->get_file_by_path("dropped.py"));
  // A guard left without commit() undoes its writes.
  { auto tx = repo->db().transaction(); add_file("uncommitted.py"); }
  EXPECT_FALSE(repo->get_file_by_path("uncommitted.py"));
}

TEST_F(StoreTest, ReaderSeesCommittedDataWhileWriterWrites) {
  add_file("old.py");
  std::promise<void> written, checked;
  auto checked_future = checked.get_future();
  // The promises fix the order: the writer inserts inside an open transaction, signals written,
  // and waits for checked before committing, so the reads below happen while its write is still
  // pending.
  std::thread writer([&] {
    auto tx = repo->db().transaction();
    add_file("new.py");
    written.set_value();
    checked_future.wait();
    tx.commit();
    // Each thread that used the store gives back its own connection before it exits.
    repo->db().release_thread_connection();
  });
  written.get_future().wait();
  // The open write transaction neither blocks this read nor shows through.
  EXPECT_EQ(repo->count_files(), 1);
  EXPECT_FALSE(repo->get_file_by_path("new.py"));
  checked.set_value();
  writer.join();
  // After the commit, the main thread sees both files.
  EXPECT_EQ(repo->count_files(), 2);
}

TEST_F(StoreTest, TwoWritersTakeTurnsInsteadOfFailing) {
  std::atomic<int> failures{0};
  // Both threads run 20 separate write transactions at once. A writer that finds the database
  // locked must wait rather than throw, so 40 files land and nothing fails.
  auto work = [&](const std::string& prefix) {
    try {
      for (int i = 0; i < 20; ++i) {
        auto tx = repo->db().transaction();
        add_file(prefix + std::to_string(i) + ".py");
        tx.commit();
      }
    } catch (const std::exception&) {
      // Any exception ends that thread's loop early and counts as one failure.
      failures++;
    }
    repo->db().release_thread_connection();
  };
  std::thread a(work, "a"), b(work, "b");
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(repo->count_files(), 40);
}

TEST_F(StoreTest, EdgesPendingReferencesAndDeletion) {
  const auto a = add_file("a.py"), b = add_file("b.py");
  const auto a_caller = add_symbol(a, "caller", 1, 10);
  const auto b_target = add_symbol(b, "target", 1, 5);
  const auto b_helper = add_symbol(b, "helper", 6, 9);
  const auto a_util = add_symbol(a, "util", 11, 12);
  // Four edges with one repeated: the store keeps a link only once, so three remain.
  repo->insert_edges_batch({models::Edge(std::nullopt, a_caller, b_target, "call"),
                            models::Edge(std::nullopt, a_caller, b_target, "call"),  // same link again
                            models::Edge(std::nullopt, b_helper, a_util, "call"),
                            models::Edge(std::nullopt, b_helper, b_target, "call")});
  EXPECT_EQ(repo->count_edges(), 3);

  // Edges into b's symbols from other files become pending references by target name. Both of
  // helper's edges start in b, so only the edge from caller to target is saved.
  repo->save_incoming_edges_as_pending(b);
  auto pending = repo->get_pending_references_by_names({"target", "helper", "util"});
  ASSERT_EQ(pending.size(), 1u);  // only the edge from another file
  // Tuple fields: 0 is the pending row's id, 1 the source file, 2 the source symbol, 3 the target
  // name, and 5 the kind.
  EXPECT_EQ(std::get<1>(pending[0]), a);
  EXPECT_EQ(std::get<2>(pending[0]), a_caller);
  EXPECT_EQ(std::get<3>(pending[0]), "target");
  EXPECT_EQ(std::get<5>(pending[0]), "call");

  // b's edges go in both directions.
  repo->delete_edges_for_file(b);
  // Three edges touched b, two starting at helper and one ending at target; all of them go,
  // leaving 0.
  EXPECT_EQ(repo->count_edges(), 0);

  repo->insert_pending_references_batch({{b, b_helper, "zzz", 7, "call", ""}});
  // Only the row whose source file is b is removed; the row saved from a's caller stays.
  repo->delete_pending_references_for_file(b);
  EXPECT_EQ(repo->count_pending_references(), 1);
  // Pending rows can also be removed by the id in field 0.
  repo->delete_pending_references({std::get<0>(pending[0])});
  EXPECT_EQ(repo->count_pending_references(), 0);

  // Deleting a file row takes its symbols and every pending row they source.
  repo->insert_pending_references_batch({{a, a_caller, "later", 3, "call", ""}});
  // a's two symbols go and b's two stay, and the pending row sourced by a_caller goes with its
  // symbol.
  repo->delete_file(a);
  EXPECT_EQ(repo->count_symbols(), 2);
  EXPECT_EQ(repo->count_pending_references(), 0);
}

TEST_F(StoreTest, PendingLookupTakesMoreThanOneChunkOfNames) {
  const auto f = add_file("a.py");
  const auto s = add_symbol(f, "src");
  repo->insert_pending_references_batch({{f, s, "n0", 1, "call", ""}, {f, s, "n1500", 2, "type", ""}});
  std::vector<std::string> names;
  // All 2000 names must be looked up, not just the first chunk, because the matches sit at n0 and
  // n1500.
  for (int i = 0; i < 2000; ++i) names.push_back("n" + std::to_string(i));
  EXPECT_EQ(repo->get_pending_references_by_names(names).size(), 2u);
  // An empty list of names gives an empty result.
  EXPECT_TRUE(repo->get_pending_references_by_names({}).empty());
}

TEST_F(StoreTest, SearchSymbolsExactAndSubstringWithLikeCharactersTakenLiterally) {
  const auto f = add_file("a.py");
  add_symbol(f, "get_user");
  add_symbol(f, "getXuser");
  add_symbol(f, "get_user");
  add_symbol(f, "user_get_user_x");
  // Exact mode matches only the two rows named exactly get_user.
  auto exact = repo->search_symbols("get_user", std::nullopt, 10, 0, true);
  ASSERT_EQ(exact.symbols.size(), 2u);
  // The store's order (path, place, ...), ties by id: not newest first.
  EXPECT_LT(*exact.symbols[0].id, *exact.symbols[1].id);
  EXPECT_EQ(exact.total_count, 2);

  // Substring mode matches get_user twice and user_get_user_x, with _ taken literally, giving 3.
  auto like = repo->search_symbols("get_user", std::nullopt, 10, 0, false);
  EXPECT_EQ(like.total_count, 3);  // "getXuser" is not a match for "_"
  EXPECT_EQ(like.symbols.front().name, "get_user");

  // All four symbols are functions that contain user. Limit 2 from offset 1 returns two,
  // total_count still counts all four, and truncated is set because a fourth remains after the
  // page.
  auto page = repo->search_symbols("user", std::string("function"), 2, 1, false);
  EXPECT_EQ(page.total_count, 4);
  EXPECT_EQ(page.symbols.size(), 2u);
  EXPECT_TRUE(page.truncated);
  EXPECT_EQ(repo->search_symbols("user", std::string("class"), 10, 0, false).total_count, 0);
}

TEST_F(StoreTest, OpeningAVersionOneFileAddsTheLaterIndexes) {
  // Dropping two later indexes and setting version 1 makes the file look old. Reopening must then
  // create all three indexes and raise user_version to SCHEMA_VERSION.
  repo->db().execute_script(
      "DROP INDEX idx_edges_target_kind; DROP INDEX idx_symbols_export_kind; PRAGMA user_version = 1;");
  repo->close();
  repo = storage::create_repository((dir.path() / "index.db").string());
  auto st = repo->db().prepare(
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN "
      "('idx_edges_target_kind', 'idx_symbols_export_kind', 'idx_symbols_name_rank')");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.int64(0), 3);
  auto version = repo->db().prepare("PRAGMA user_version");
  ASSERT_TRUE(version.step());
  EXPECT_EQ(version.int64(0), storage::SCHEMA_VERSION);
}

// The search index is made again; the links and the keys they read stay, so
// the next run links only what changed.
TEST_F(StoreTest, OpeningAFileWhoseSearchIndexKeepsPositionsMakesItWithout) {
  const auto f = add_file("a.py");
  add_symbol(f, "get_user");
  // Link inputs and a complete run are recorded first, so the rebuild below can be shown to keep
  // them.
  repo->put_link_inputs(f, {"n:run"});
  // A running state followed by a complete one marks the index complete, which index_complete
  // reports below.
  repo->set_run_state("running", "full");
  repo->set_run_state("complete", "full");
  // The older layout: trigrams of names and of qualified names, with positions.
  repo->db().execute_script(
      "DROP TRIGGER symbols_search_insert; DROP TRIGGER symbols_search_delete; DROP TRIGGER symbols_search_update;"
      "DROP TABLE symbol_search;"
      "CREATE VIRTUAL TABLE symbol_search USING fts5(name, fqn, content='symbols', content_rowid='id', "
      "tokenize='trigram');"
      "INSERT INTO symbol_search(symbol_search) VALUES ('rebuild');"
      "CREATE TRIGGER symbols_search_insert AFTER INSERT ON symbols BEGIN "
      "INSERT INTO symbol_search(rowid, name, fqn) VALUES (new.id, new.name, new.fqn); END;"
      "PRAGMA user_version = 12;");
  // Only the insert trigger was recreated, so reopening must bring back the delete and update
  // triggers as well.
  repo->close();
  repo = storage::create_repository((dir.path() / "index.db").string());
  auto made = repo->db().prepare("SELECT sql FROM sqlite_master WHERE name = 'symbol_search'");
  ASSERT_TRUE(made.step());
  // The rebuilt table stores no positions.
  EXPECT_NE(made.text(0).find("detail=none"), std::string::npos);
  // Every trigger is there again: a later write keeps the index whole.
  add_symbol(f, "set_user");
  EXPECT_NO_THROW(repo->db().execute_script(
      "INSERT INTO symbol_search(symbol_search, rank) VALUES ('integrity-check', 1)"));
  // Trigrams of the name: t_use occurs in both get_user and set_user, giving 2.
  EXPECT_EQ(repo->search_symbols("t_use", std::nullopt, 10, 0, false).total_count, 2);
  // m.get occurs only in the fqn m.get_user, so qualified names stay searchable.
  EXPECT_EQ(repo->search_symbols("m.get", std::nullopt, 10, 0, false).total_count, 1);
  EXPECT_TRUE(repo->index_complete());
  EXPECT_EQ(repo->files_reading({"n:run"}), std::set<std::int64_t>{f});
}

TEST_F(StoreTest, OpeningAFileWithEdgeRowsKeysThemByLink) {
  const auto f = add_file("a.py");
  const auto a = add_symbol(f, "a");
  const auto b = add_symbol(f, "b");
  // The older layout: a row id per edge, the link unique only by an index.
  repo->db().execute_script(
      "DROP TABLE edges; CREATE TABLE edges (id INTEGER PRIMARY KEY, source_id INTEGER NOT NULL, "
      "target_id INTEGER NOT NULL, kind TEXT NOT NULL, line INTEGER); "
      "CREATE UNIQUE INDEX idx_edges_link ON edges(source_id, target_id, kind); PRAGMA user_version = 4;");
  // The row ids are out of link order, which shows the rebuilt table is keyed by the link and not
  // by these ids.
  repo->db().execute("INSERT INTO edges (id, source_id, target_id, kind, line) VALUES (2, ?, ?, 'call', 7)", a, b);
  repo->db().execute("INSERT INTO edges (id, source_id, target_id, kind, line) VALUES (5, ?, ?, 'type', 9)", a, b);
  repo->db().execute("INSERT INTO edges (id, source_id, target_id, kind, line) VALUES (1, ?, ?, 'call', 3)", b, a);
  repo->close();
  repo = storage::create_repository((dir.path() / "index.db").string());

  auto table = repo->db().prepare("SELECT sql FROM sqlite_master WHERE name = 'edges'");
  ASSERT_TRUE(table.step());
  EXPECT_NE(table.text(0).find("WITHOUT ROWID"), std::string::npos);
  auto indexes = repo->db().prepare(
      "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE tbl_name = 'edges' "
      "AND type = 'index' ORDER BY name)");
  ASSERT_TRUE(indexes.step());
  // Only the target index remains; the unique link index is gone.
  EXPECT_EQ(indexes.text(0), "idx_edges_target_kind");
  auto rows = repo->db().prepare("SELECT source_id, target_id, kind, line FROM edges ORDER BY source_id, kind");
  std::vector<std::tuple<std::int64_t, std::int64_t, std::string, std::int64_t>> got;
  while (rows.step()) got.emplace_back(rows.int64(0), rows.int64(1), rows.text(2), rows.int64(3));
  // a was added before b, so a's id is smaller and its rows sort first.
  const decltype(got) want = {{a, b, "call", 7}, {a, b, "type", 9}, {b, a, "call", 3}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(repo->count_edges(), 3);
  // The link stays unique, and a symbol still takes its edges with it (and
  // out of the kept count).
  EXPECT_EQ(repo->insert_edges_batch({models::Edge(std::nullopt, a, b, "call", 1)}), 0);
  // Removing symbol b directly in SQL removes all three edges: the two from a into b and the one
  // from b.
  repo->db().execute("DELETE FROM symbols WHERE id = ?", b);
  EXPECT_EQ(repo->count_edges(), 0);
}

// Version 6 kept a file's link keys beside its references, written by
// builds that read fewer keys: the references stay, the keys go, and the
// store asks its next run to make every link (and the keys) again.
TEST_F(StoreTest, OpeningAVersionSixFileLeavesItsLinksToBeMadeAgain) {
  const auto f = add_file("a.py");
  repo->put_file_references(f, "refs", "surface");
  repo->put_link_inputs(f, {"n:run", "p:lib.py"});
  repo->set_run_state("complete", "full");
  // Moves the keys into an inputs column of file_references and drops their table, matching the
  // version 6 layout.
  repo->db().execute_script(
      "ALTER TABLE file_references ADD COLUMN inputs BLOB; UPDATE file_references SET inputs = "
      "(SELECT keys FROM file_link_inputs); DROP TABLE file_link_inputs; PRAGMA user_version = 6;");
  repo->close();
  repo = storage::create_repository((dir.path() / "index.db").string());
  auto columns = repo->db().prepare("SELECT COUNT(*) FROM pragma_table_info('file_references') WHERE name = 'inputs'");
  ASSERT_TRUE(columns.step());
  // The inputs column is gone after the reopen.
  EXPECT_EQ(columns.int64(0), 0);
  EXPECT_EQ(repo->get_file_references(f), "refs");
  EXPECT_EQ(repo->get_file_surface(f), "surface");
  EXPECT_TRUE(repo->files_reading({"n:run", "p:lib.py"}).empty());
  EXPECT_FALSE(repo->index_complete());
}

// Version 7 kept the link keys as their texts: they go, the store asks its
// next run to make every link and key again, and keys put since then are
// found, and replaced, by their digests.
TEST_F(StoreTest, OpeningAVersionSevenFileLeavesItsLinksToBeMadeAgain) {
  const auto f = add_file("a.py");
  repo->put_file_references(f, "refs", "surface");
  repo->set_run_state("complete", "full");
  // Recreates version 7's tables, which hold keys as plain text, with one key for f.
  repo->db().execute_script(
      "DROP TABLE link_inputs; DROP TABLE file_link_inputs;"
      "CREATE TABLE link_inputs (key TEXT NOT NULL, file_id INTEGER NOT NULL, PRIMARY KEY (key, file_id)) "
      "WITHOUT ROWID;"
      "CREATE TABLE file_link_inputs (file_id INTEGER PRIMARY KEY, keys TEXT NOT NULL);"
      "INSERT INTO link_inputs VALUES ('n:run', " + std::to_string(f) + ");"
      "INSERT INTO file_link_inputs VALUES (" + std::to_string(f) + ", 'n:run\n');"
      "PRAGMA user_version = 7;");
  repo->close();
  repo = storage::create_repository((dir.path() / "index.db").string());
  EXPECT_FALSE(repo->index_complete());
  EXPECT_EQ(repo->get_file_references(f), "refs");
  EXPECT_TRUE(repo->files_reading({"n:run"}).empty());

  repo->put_link_inputs(f, {"n:run", "p:lib.py"});
  // files_reading returns any file that read at least one of the given keys.
  EXPECT_EQ(repo->files_reading({"n:run", "n:other"}), std::set<std::int64_t>{f});
  // Putting keys replaces the file's earlier set rather than adding to it.
  repo->put_link_inputs(f, {"n:other"});
  EXPECT_TRUE(repo->files_reading({"n:run", "p:lib.py"}).empty());
  EXPECT_EQ(repo->files_reading({"n:other"}), std::set<std::int64_t>{f});
  // drop_link_inputs removes every key the file had.
  repo->drop_link_inputs(f);
  EXPECT_TRUE(repo->files_reading({"n:other"}).empty());
}

TEST_F(StoreTest, SearchSymbolsRanksNameTiersThenFqnOnlyMatches) {
  const auto f = add_file("a.py");
  // Inserted out of rank order so the ranking, not the ids, decides.
  const std::vector<std::tuple<std::string, std::string, std::string>> rows = {
      {"current_user", "function", "m.current_user"}, {"save", "method", "user.repo.save"},
      {"UserStore", "class", "store.UserStore"},     {"user", "function", "lib.user"},
      {"load", "method", "UserRepo.load"},           {"getUserName", "function", "svc.getUserName"},
      {"unrelated", "function", "m.unrelated"},      {"User", "class", "models.User"},
      {"userId", "variable", "m.userId"},            {"us%er", "function", "m.us%er"},
  };
  // One insert per row, so the ids follow the listed order.
  for (const auto& [name, kind, fqn] : rows) {
    repo->insert_symbols_batch(
        {models::Symbol(std::nullopt, f, name, kind, fqn, 1, 1, std::nullopt, false, std::nullopt)});
  }
  // Within a tier definitions come before variables, then shorter names, then the store order.
  const std::vector<std::string> all = {"user",        "User",         "UserStore", "userId",
                                        "getUserName", "current_user", "save",      "load"};
  struct Case {
    std::string query;
    std::optional<std::string> kind;
    std::int64_t limit, offset;
    std::vector<std::string> names;
    std::int64_t total;
    bool truncated;
  };
  // uSER shows that matching ignores case. total_count ignores limit and offset, and truncated is
  // set only when matches remain past the page, so offset 7 with limit 2 returns the last one
  // untruncated. repo matches only the fqns user.repo.save and UserRepo.load, and % in us%er is
  // taken literally.
  const std::vector<Case> cases = {
      {"user", std::nullopt, 20, 0, all, 8, false},
      {"uSER", std::nullopt, 20, 0, all, 8, false},
      // A page inside the exact and prefix tiers, and one across tiers.
      {"user", std::nullopt, 4, 0, {"user", "User", "UserStore", "userId"}, 8, true},
      {"user", std::nullopt, 3, 3, {"userId", "getUserName", "current_user"}, 8, true},
      {"user", std::nullopt, 2, 7, {"load"}, 8, false},
      {"user", std::nullopt, 5, 50, {}, 8, false},
      {"user", std::string("class"), 10, 0, {"User", "UserStore"}, 2, false},
      {"user", std::string("method"), 1, 0, {"save"}, 2, true},
      {"repo", std::nullopt, 10, 0, {"save", "load"}, 2, false},
      {"us%er", std::nullopt, 10, 0, {"us%er"}, 1, false},
      {"save", std::nullopt, 10, 0, {"save"}, 1, false},
      {"nothing", std::nullopt, 10, 0, {}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query + " kind=" + c.kind.value_or("-") + " offset=" + std::to_string(c.offset));
    const auto found = repo->search_symbols(c.query, c.kind, c.limit, c.offset);
    std::vector<std::string> names;
    for (const auto& s : found.symbols) names.push_back(s.name);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(found.total_count, c.total);
    EXPECT_EQ(found.truncated, c.truncated);
  }
  // The indexer's exact lookup keeps the case of the name.
  EXPECT_EQ(repo->search_symbols("User", std::nullopt, 10, 0, true).total_count, 1);
  EXPECT_EQ(repo->search_symbols("USER", std::nullopt, 10, 0, true).total_count, 0);
}

TEST_F(StoreTest, ComponentsAndUnderstandings) {
  repo->insert_component(models::Component{std::nullopt, "api", "api", "src/api/**"});
  repo->insert_component(models::Component{std::nullopt, "core", std::nullopt, "src/core/**"});
  // A second component named api breaks a uniqueness rule.
  EXPECT_THROW(repo->insert_component(models::Component{std::nullopt, "api", std::nullopt, std::nullopt}),
               IntegrityError);
  auto all = repo->get_all_components();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].name, "api");
  EXPECT_EQ(repo->get_component_by_name("core")->path_pattern, "src/core/**");
  EXPECT_FALSE(repo->get_component_by_name("none"));

  // Invalidating module src removes src, src/a.py and src/sub/b.py, but not src_other/c.py, whose
  // path only starts with the same letters. The % in s%c is taken literally, so it matches only
  // s%c/d.py.
  for (const char* target : {"src/a.py", "src/sub/b.py", "src", "src_other/c.py", "s%c/d.py"}) {
    repo->db().execute(
        "INSERT INTO understandings (scope, target_path, understanding) VALUES ('file', ?, '{}')",
        std::string(target));
  }
  EXPECT_EQ(repo->invalidate_understanding_for_module("src"), 3);
  EXPECT_EQ(repo->invalidate_understanding_for_module("s%c"), 1);
  // invalidate_understanding removes the remaining row by its exact path, leaving the table empty.
  repo->invalidate_understanding("src_other/c.py");
  auto left = repo->db().prepare("SELECT COUNT(*) FROM understandings");
  left.step();
  EXPECT_EQ(left.int64(0), 0);
}

TEST_F(StoreTest, QueryCacheAndClearAll) {
  // Cached values are JSON read back by key, and clearing the query cache drops them.
  repo->cache_put("k", Json{{"a", 1}});
  EXPECT_EQ((*repo->cache_get("k"))["a"], 1);
  repo->clear_query_cache();
  EXPECT_FALSE(repo->cache_get("k"));
  add_symbol(add_file("a.py"), "f");
  // clear_all leaves neither files nor symbols.
  repo->clear_all();
  EXPECT_EQ(repo->count_files() + repo->count_symbols(), 0);
}

}  // namespace

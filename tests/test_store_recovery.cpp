// A damaged store heals: whether the damage is found as the store opens
// (the index command) or by a query of a running server, and whether the
// store is malformed, lacks a table or a column, or was removed under the
// server, the store ends equal to a fresh index of the tree, the tools
// answer from it, and the understanding cached before is kept (or its loss
// said).

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "index_fixture.h"
#include "quarno/app/index_command.h"
#include "quarno/server/loop.h"
#include "quarno/server/store_recovery.h"
#include "quarno/server/tool_server.h"
#include "quarno/storage/damaged_store.h"
#include "quarno/storage/store_files.h"

using namespace quarno;
using namespace quarno::testing;

namespace {

namespace fs = std::filesystem;

// ---- damage, done to the store file as another program would ----

void run_sql(const fs::path& db, const std::string& sql) {
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(handle);
}

// The leaf pages of a table or index, after the log is copied into the file.
std::vector<int> leaf_pages(const fs::path& db, const std::string& name) {
  run_sql(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  sqlite3* handle = nullptr;
  EXPECT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(handle, "SELECT pageno FROM dbstat WHERE name = ? AND pagetype = 'leaf' ORDER BY pageno",
                     -1, &st, nullptr);
  sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  std::vector<int> pages;
  while (sqlite3_step(st) == SQLITE_ROW) pages.push_back(sqlite3_column_int(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(handle);
  return pages;
}

// One page in the middle of the table or index turned to garbage.
void garbage_page(const fs::path& db, const std::string& name) {
  const auto pages = leaf_pages(db, name);
  ASSERT_FALSE(pages.empty()) << name;
  constexpr int kPageSize = 4096;
  std::string garbage(kPageSize, '\0');
  for (int i = 0; i < kPageSize; ++i) garbage[i] = static_cast<char>((i * 37 + 11) % 256);
  std::fstream file(db, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(pages[pages.size() / 2] - 1) * kPageSize);
  file.write(garbage.data(), kPageSize);
}

void truncate_to_half(const fs::path& db) {
  run_sql(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  fs::resize_file(db, fs::file_size(db) / 2);
}

class StoreRecovery : public IndexFixture {
 protected:
  // Enough modules that the symbols' indexes span several pages.
  void write_tree() {
    for (int i = 0; i < 120; ++i) write("m" + std::to_string(i) + ".py", chain_module(i));
    write("app.ts", "import { helper } from './lib';\nexport function main() { return helper(); }\n");
    write("lib.ts", "export function helper() { return 1; }\n");
  }

  static Json call(server::ToolServer& server, const std::string& tool, const Json& arguments = Json::object()) {
    return Json::parse(server.call_tool(tool, arguments).content.at(0).text);
  }

  static void store_understanding(server::ToolServer& server) {
    ASSERT_TRUE(call(server, "store_understanding",
                     {{"scope", "file"}, {"target", "m3.py"}, {"purpose", "third link"}, {"importance", "high"}})
                    .at("stored")
                    .get<bool>());
  }

  // The store answers as a fresh one would, and the cached understanding
  // is there when `kept`.
  static void expect_answering(server::ToolServer& server, bool kept) {
    EXPECT_EQ(column(call(server, "search_symbols", {{"query", "step77"}}).at("symbols"), "fqn"),
              std::vector<std::string>{"m77.step77"});
    EXPECT_EQ(column(call(server, "get_file_symbols", {{"path", "lib.ts"}}).at("symbols"), "fqn"),
              (std::vector<std::string>{"lib", "lib.helper"}));
    EXPECT_EQ(call(server, "recall_understanding", {{"target", "m3.py"}}).at("found"), kept);
  }

  // Turns the loop until the recovery has begun and ended (bounded).
  static void wait_for_recovery(server::ToolServer& server) {
    const auto until = [](const std::function<bool()>& done) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      server::run_until([&] { return done() || std::chrono::steady_clock::now() > deadline; });
      return done();
    };
    ASSERT_TRUE(until([&] { return server.indexing_active(); }));
    ASSERT_TRUE(until([&] { return !server.indexing_active(); }));
  }
};

// Found as the store opens: the index command (a delta or a full run) sets
// the store aside, makes it anew and exits 0. Where the understandings'
// own page is garbage, their loss is said.
TEST_F(StoreRecovery, TheIndexCommandMakesADamagedStoreAnew) {
  struct Case {
    const char* damage;
    std::function<void(const fs::path&)> apply;
    bool kept;
  };
  const Case cases[] = {
      {"cut to half its size", truncate_to_half, true},
      {"a page of garbage in an index of the symbols table",
       [](const fs::path& db) { garbage_page(db, "idx_symbols_name_rank"); }, true},
      {"the edges table dropped", [](const fs::path& db) { run_sql(db, "DROP TABLE edges"); }, true},
      {"a column of the symbols table dropped",
       [](const fs::path& db) { run_sql(db, "ALTER TABLE symbols DROP COLUMN docstring"); }, true},
      {"a page of garbage in the understandings",
       [](const fs::path& db) { garbage_page(db, "understandings"); }, false},
  };
  write_tree();
  const fs::path db = root / "memory" / "codebase-index" / "index.db";
  const auto fresh = fresh_dump("fresh.db");
  for (const Case& c : cases) {
    for (const char* mode : {"", "--full"}) {
      SCOPED_TRACE(std::string(c.damage) + " " + mode);
      std::vector<std::string> args = {"--repo", root.string()};
      if (*mode) args.push_back(mode);
      fs::remove_all(root / "memory");
      ASSERT_EQ(app::run_index_command(args), 0);
      {
        auto served = storage::create_repository(db.string());
        server::ToolServer server(*served, root);
        store_understanding(server);
      }
      c.apply(db);
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(app::run_index_command(args), 0);
      const std::string told = ::testing::internal::GetCapturedStderr();
      EXPECT_NE(told.find("The index store was damaged"), std::string::npos) << told;
      EXPECT_EQ(told.find("could not be read") == std::string::npos, c.kept) << told;
      EXPECT_TRUE(fs::exists(storage::damaged_copy_path(db.string())));

      auto healed = storage::create_repository(db.string());
      EXPECT_EQ(dump(*healed), fresh);
      server::ToolServer server(*healed, root);
      expect_answering(server, c.kept);
    }
  }
}

// A run that finds nothing to do leaves a store it has checked unread the
// next time, unless anything has written it since: damage done at once
// after such runs, without a byte of the file's size changed, is found.
TEST_F(StoreRecovery, DamageAfterAStoreWasFoundWholeIsStillFound) {
  write_tree();
  const fs::path db = root / "memory" / "codebase-index" / "index.db";
  const std::vector<std::string> args = {"--repo", root.string()};
  const auto fresh = fresh_dump("fresh.db");
  for (const char* page_of : {"idx_symbols_name_rank", "symbols"}) {
    SCOPED_TRACE(page_of);
    fs::remove_all(root / "memory");
    ASSERT_EQ(app::run_index_command(args), 0);
    ASSERT_EQ(app::run_index_command(args), 0);
    garbage_page(db, page_of);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(app::run_index_command(args), 0);
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("The index store was damaged"), std::string::npos) << told;
    auto healed = storage::create_repository(db.string());
    EXPECT_EQ(dump(*healed), fresh);
  }
}

// Found while serving: by the query that meets the damage, or by the
// server's look at the store's files. Calls made meanwhile wait, the status
// says why, and the store ends as a fresh index with the understanding kept.
TEST_F(StoreRecovery, AServedStoreFoundDamagedOrGoneIsMadeWholeAgain) {
  struct Case {
    const char* damage;
    // Done to the store while it is served; true when it is done to a
    // closed store, which the server then opens (passing the check at open).
    std::function<void(const fs::path&)> apply;
    bool before_open;
    // The call that meets the damage (the status then says so at once);
    // none when the look at the files finds it.
    std::optional<std::pair<const char*, Json>> meets;
    bool told_at_once;
    // A store made anew leaves the old one beside it; one opened again does not.
    bool set_aside;
  };
  const Case cases[] = {
      {"a page of garbage in an index of the symbols table, met by a search",
       [](const fs::path& db) { garbage_page(db, "idx_symbols_name_rank"); }, true,
       std::pair{"search_symbols", Json{{"query", "s"}, {"limit", 100}}}, true, true},
      {"a page of garbage in an index of the symbols table, met by a reindex that clears",
       [](const fs::path& db) { garbage_page(db, "idx_symbols_name_rank"); }, true,
       std::pair{"force_reindex", Json{{"clear_existing", true}}}, false, true},
      {"the edges table dropped, met by index_status", [](const fs::path& db) { run_sql(db, "DROP TABLE edges"); },
       false, std::pair{"index_status", Json::object()}, true, true},
      {"a column dropped, met by get_file_symbols",
       [](const fs::path& db) { run_sql(db, "ALTER TABLE symbols DROP COLUMN docstring"); }, false,
       std::pair{"get_file_symbols", Json{{"path", "m3.py"}}}, true, true},
      {"the store removed",
       [](const fs::path& db) {
         for (const auto& file : {db.string(), storage::wal_path(db.string()), storage::shm_path(db.string())}) {
           fs::remove(file);
         }
       },
       false, std::nullopt, false, false},
      {"the write-ahead log and shared-memory files removed",
       [](const fs::path& db) {
         fs::remove(storage::wal_path(db.string()));
         fs::remove(storage::shm_path(db.string()));
       },
       false, std::nullopt, false, false},
  };
  write_tree();
  const auto fresh = fresh_dump("fresh.db");
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    const std::string name = "served-" + std::to_string(++round) + ".db";
    const fs::path db = temp.path() / "store" / name;
    open_store(name);
    indexer->full_index();
    {
      server::ToolServer before(*store, root);
      store_understanding(before);
    }
    if (c.before_open) {
      indexer.reset();
      store.reset();
      c.apply(db);
      open_store(name);
    }
    server::ToolServer server(*store, root);
    ASSERT_EQ(call(server, "index_status").at("status"), "ready");
    if (!c.before_open) c.apply(db);
    if (c.meets) {
      const Json met = call(server, c.meets->first, c.meets->second);
      // Said for what it is, never answered from the damaged store.
      const Json status = c.meets->first == std::string("index_status") ? met : call(server, "index_status");
      EXPECT_EQ(status.at("status"), "indexing");
      if (c.told_at_once) {
        EXPECT_NE(status.at("health"), "healthy");
        EXPECT_NE(status.value("hint", "").find("The index store was damaged"), std::string::npos) << status;
      }
    } else {
      server.store_recovery().watch();
    }
    wait_for_recovery(server);
    const Json status = call(server, "index_status");
    EXPECT_EQ(status.at("status"), "ready");
    EXPECT_EQ(status.at("health"), "healthy");
    EXPECT_EQ(dump(), fresh);
    EXPECT_EQ(fs::exists(storage::damaged_copy_path(db.string())), c.set_aside);
    expect_answering(server, true);
    server.cleanup();
  }
}

}  // namespace

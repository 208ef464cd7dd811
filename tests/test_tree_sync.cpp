// Same tree, same index, through the watcher: edits seen by the file watcher
// and applied as its file events leave the store equal to a fresh index of
// the changed tree (components aside: only whole-tree runs find them), also
// when the store did not take their first writes.

#include <asio/steady_timer.hpp>

#include <atomic>
#include <thread>

#include "index_fixture.h"
#include "quarno/indexing/file_watcher.h"
#include "quarno/server/loop.h"
#include "quarno/server/tool_server.h"
#include "quarno/server/tree_sync.h"
#include "quarno/storage/writer_lock.h"

using namespace quarno;
using namespace quarno::testing;

namespace {

namespace fs = std::filesystem;

class WatchedIndex : public IndexFixture {
 protected:
  // The batches the watcher hands on until `quiet` passes without one.
  std::vector<indexing::WatchBatch> batches_after(const std::function<void()>& change) {
    std::vector<indexing::WatchBatch> batches;
    indexing::WatchOptions options;
    options.root = root;
    indexing::FileWatcher watcher(server::event_loop(), options,
                              [&](indexing::WatchBatch batch) { batches.push_back(std::move(batch)); });
    bool ready = false;
    watcher.start([&ready] { ready = true; });
    server::run_until([&ready] { return ready; });
    change();
    auto settled = std::make_shared<bool>(false);
    asio::steady_timer quiet(server::event_loop(), std::chrono::milliseconds(800));
    quiet.async_wait([settled](const std::error_code&) { *settled = true; });
    server::run_until([&] { return *settled; });
    return batches;
  }

  static std::vector<std::string> without_components(std::vector<std::string> lines) {
    std::erase_if(lines, [](const std::string& line) { return line.starts_with("component"); });
    return lines;
  }

  // Turns the loop until `done` holds (bounded, so a fault fails instead of
  // hanging); answers whether it holds.
  static bool turn_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    server::run_until([&] { return done() || std::chrono::steady_clock::now() > deadline; });
    return done();
  }

  // A server of the store that follows the tree as the serve command's does,
  // returned once it follows it: the tree is watched on a thread of its own,
  // and edits made before that may go unseen.
  std::unique_ptr<server::ToolServer> serve_watched() {
    auto serving = std::make_unique<server::ToolServer>(*store, root);
    indexing::WatchOptions options;
    options.root = fs::canonical(root);
    options.excluded.push_back(options.root / "memory");
    serving->tree_sync = std::make_unique<server::TreeSync>(*serving, options);
    auto following = std::make_shared<bool>(false);
    serving->tree_sync->start([following] {
      *following = true;
      return false;  // nothing changed meanwhile: no whole-tree comparison
    });
    EXPECT_TRUE(turn_until([&] { return *following; }));
    return serving;
  }
};

TEST_F(WatchedIndex, AppliedFileEventsLeaveTheStoreOfAFreshIndex) {
  for (int i = 0; i < 6; ++i) write("pkg/mod" + std::to_string(i) + ".py", chain_module(i));
  write("app.py", "from pkg.mod5 import step5\n\n\ndef main():\n    return step5()\n");
  indexer->full_index();

  const auto batches = batches_after([&] {
    std::ofstream(root / "pkg/mod2.py", std::ios::app) << "\n\ndef appended():\n    return step1()\n";
    write("pkg/extra.py", "def extra():\n    return appended()\n");
    fs::remove(root / "pkg/mod4.py");
    fs::rename(root / "pkg/mod5.py", root / "pkg/renamed5.py");
    write("fresh/deeper/leaf.py", "def leaf():\n    return step5()\n");
  });
  ASSERT_EQ(batches.size(), 1u);
  const auto events = server::TreeSync::events_for(batches[0]);
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const quarno::files::FileEvent& event) {
    return event.event_type == quarno::files::FileEventType::MOVED;
  }));
  indexer->handle_events(events);
  const auto watched = without_components(dump());

  open_store("fresh.db");
  indexer->full_index();
  EXPECT_EQ(watched, without_components(dump()));
}

// A .gitignore changed while serving: what it now ignores leaves the index,
// what it no longer ignores joins it, and files written afterwards are judged
// by the new rules, all as a fresh index of the tree has it.
TEST_F(WatchedIndex, AChangedGitignoreIsAppliedToTheIndexAndToLaterChanges) {
  write(".gitignore", "generated/\n");
  for (int i = 0; i < 3; ++i) write("pkg/mod" + std::to_string(i) + ".py", chain_module(i));
  write("generated/out.py", "def out():\n    return step2()\n");
  write("pkg/scratch_notes.py", "def notes():\n    return step0()\n");
  indexer->full_index();
  auto serving = serve_watched();

  write(".gitignore", "scratch_*.py\n");
  ASSERT_TRUE(turn_until([&] {
    return store->get_file_by_path("generated/out.py").has_value() &&
           !store->get_file_by_path("pkg/scratch_notes.py").has_value() && !serving->indexing_active();
  }));
  write("pkg/scratch_later.py", "def later():\n    return step1()\n");
  write("pkg/mod3.py", chain_module(3));
  ASSERT_TRUE(turn_until([&] {
    return store->get_file_by_path("pkg/mod3.py").has_value() && !serving->indexing_active();
  }));
  const auto watched = without_components(dump());
  serving.reset();
  open_store("fresh.db");
  indexer->full_index();
  EXPECT_EQ(watched, without_components(dump()));
}

// Watched changes whose writes fail are not dropped: until the store takes
// them the server says so (status, health, errors), and once it does they
// are in, as a fresh index has them, and the batch is the last index.
TEST_F(WatchedIndex, ChangesWhoseWritesFailAreAppliedAgainUntilWritten) {
  EnvGuard lock_wait("QUARNO_INDEX_LOCK_TIMEOUT", "1");
  struct Case {
    const char* cause;
    std::function<std::function<void()>()> block;  // returns the unblocking
  };
  const Case cases[] = {
      {"the store refuses the rows, as a full disk does",
       [this] {
         for (const char* when : {"INSERT", "UPDATE"}) {
           store->db().execute_script(std::string("CREATE TRIGGER refuse_") + when + " BEFORE " + when +
                                      " ON files WHEN NEW.path LIKE 'pkg/%' BEGIN "
                                      "SELECT RAISE(ABORT, 'database or disk is full'); END;");
         }
         return std::function<void()>([this] {
           store->db().execute_script("DROP TRIGGER refuse_INSERT; DROP TRIGGER refuse_UPDATE;");
         });
       }},
      {"another writer holds the store past the wait",
       [this] {
         auto held = std::shared_ptr<storage::WriterLock>(
             storage::WriterLock::try_acquire(store->db_path()).release());
         return std::function<void()>([held]() mutable { held.reset(); });
       }},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    fs::remove_all(root);
    for (int i = 0; i < 6; ++i) write("pkg/mod" + std::to_string(i) + ".py", chain_module(i));
    open_store("watched-" + std::to_string(++round) + ".db");
    indexer->full_index();
    auto serving = serve_watched();
    server::ToolServer& server = *serving;

    auto unblock = c.block();
    std::ofstream(root / "pkg/mod2.py", std::ios::app) << "\n\ndef appended():\n    return step1()\n";
    write("pkg/extra.py", "def extra():\n    return appended()\n");
    ASSERT_TRUE(turn_until([&] { return server.status() == "error"; }));
    Json status = server.handle_index_status();
    EXPECT_EQ(status["status"], "error");
    EXPECT_NE(status["health"], "healthy");
    EXPECT_GE(status["errors_count"].get<int>(), 1);
    // Later runs fail too while the store is blocked; the changes stay owed.
    ASSERT_TRUE(turn_until([&] { return server.indexing_active(); }));
    ASSERT_TRUE(turn_until([&] { return !server.indexing_active(); }));
    EXPECT_TRUE(server.tree_sync->changes_unwritten());

    unblock();
    ASSERT_TRUE(turn_until([&] {
      return !server.tree_sync->changes_unwritten() && !server.indexing_active();
    }));
    status = server.handle_index_status();
    EXPECT_EQ(status["status"], "ready");
    EXPECT_EQ(status["health"], "healthy");
    EXPECT_EQ(status["errors_count"], 0);
    ASSERT_TRUE(status["last_index"].is_object()) << status.dump();
    EXPECT_EQ(status["last_index"]["type"], "delta");
    EXPECT_EQ(status["last_index"]["files_processed"], 2);
    const auto watched = without_components(dump());
    serving.reset();
    open_store("fresh-" + std::to_string(round) + ".db");
    indexer->full_index();
    EXPECT_EQ(watched, without_components(dump()));
  }
}

// The branch follows the tree at once, not when the store is free: while a
// run holds it, three quick checkouts show the last.
TEST_F(WatchedIndex, TheBranchFollowsCheckoutsWhileARunGoesOn) {
  write("a.py", "def a():\n    return 1\n");
  quarno::testing::git(root, {"init", "-q", "-b", "main"});
  quarno::testing::git(root, {"add", "-A"});
  quarno::testing::git(root, {"commit", "-q", "-m", "start"});
  indexer->full_index();
  auto serving = serve_watched();
  auto release = std::make_shared<std::atomic<bool>>(false);
  serving->start_indexing_run(nullptr, [release](std::stop_token token) {
    while (!*release && !token.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  for (const char* branch : {"one", "two", "three"}) quarno::testing::git(root, {"checkout", "-q", "-b", branch});
  EXPECT_TRUE(turn_until([&] { return serving->branch() == "three"; })) << serving->branch();
  EXPECT_TRUE(serving->indexing_active());
  *release = true;
  EXPECT_TRUE(turn_until([&] { return !serving->indexing_active(); }));
}

}  // namespace

// force_reindex: path checks and expansion, the answers, and the background
// run that ends in "ready" or "error", over a real store and repository.

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>

#include "index_fixture.h"
#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/files/symlink_check.h"
#include "quarno/server/loop.h"
#include "quarno/server/tool_server.h"
#include "quarno/storage/writer_lock.h"
#include "support/tool_calls.h"

namespace quarno::testing {
namespace {

// Collects what the tool server logs while it lives.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_)) {
    sink_->set_pattern("%v");
    logger_->sinks().push_back(sink_);
  }
  ~LogCapture() {
    auto& sinks = logger_->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
  std::string text() const { return stream_.str(); }

 private:
  std::ostringstream stream_;
  std::shared_ptr<spdlog::logger> logger_ = get_logger("tool_server");
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

// Every answer echoes the request's clear_existing.
Json answer(const char* status, const char* message, bool clear_existing = false) {
  return Json{{"status", status}, {"message", message}, {"clear_existing", clear_existing}, {"error", nullptr}};
}

class ForceReindex : public IndexFixture, public CallsTools {
 protected:
  void SetUp() override {
    IndexFixture::SetUp();
    write("src/a.py", "def alpha():\n    return 1\n");
    write("src/pkg/b.ts", "export function beta(): number { return 2; }\n");
    write("src/pkg/notes.txt", "not source\n");
    write("other/c.py", "def gamma():\n    return 3\n");
    server = std::make_unique<server::ToolServer>(*store, root);
  }

  // Turns the loop until the newest run has handed back (bounded, so a fault
  // fails instead of hanging).
  void wait_for_run(std::shared_ptr<server::IndexingRun> run = nullptr) {
    if (!run) run = server->indexing_task();
    ASSERT_NE(run, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    server::run_until([&]() { return run->done() || std::chrono::steady_clock::now() > deadline; });
    ASSERT_TRUE(run->done());
  }

  std::string status() const {
    return server->status() + " " + std::to_string(server->indexing_progress());
  }

  LogCapture log;
};

TEST_F(ForceReindex, IndexesTheWholeRepositoryInTheBackground) {
  for (const Json& arguments : {Json::object(), Json{{"paths", nullptr}}, Json{{"paths", Json::array()}}}) {
    EXPECT_EQ(call("force_reindex", arguments), answer("accepted", "Reindexing started in background.")) << arguments;
    EXPECT_EQ(status(), "indexing 0");
    wait_for_run();
    EXPECT_EQ(status(), "ready 100");
    EXPECT_EQ(stored_paths(), (std::vector<std::string>{"other/c.py", "src/a.py", "src/pkg/b.ts"}));
  }
  EXPECT_NE(log.text().find("Reindex completed: 3 files processed, 6 symbols added"), std::string::npos)
      << log.text();
  // index_status reports the finished run of the request's indexer.
  EXPECT_EQ(server->handle_index_status().at("last_index").at("files_processed"), 3);
}

TEST_F(ForceReindex, ExpandsRequestedPathsUnderTheRoot) {
  fs::create_symlink(root / "src/a.py", root / "src/pkg/alias.py");
  fs::create_directories(root / "src/weird.py");  // a directory named like a source file
  EXPECT_EQ(call("force_reindex", {{"paths", {"src", root.string() + "/other/c.py", "missing.py", "src/a.py"}}}),
            answer("accepted", "Reindexing started in background."));
  wait_for_run();
  EXPECT_EQ(status(), "ready 100");
  // Neither the link nor the directory reached the indexer (no error logged).
  EXPECT_EQ(stored_paths(), (std::vector<std::string>{"other/c.py", "src/a.py", "src/pkg/b.ts"}));
  EXPECT_FALSE(fs::exists(root / "memory/codebase-index/errors.jsonl"));
  // Repeats are indexed as often as they were named.
  EXPECT_NE(log.text().find("Reindex completed: 4 files processed"), std::string::npos) << log.text();

  // The empty path names the root: everything below it with a known extension.
  EXPECT_EQ(call("force_reindex", {{"paths", {""}}}), answer("accepted", "Reindexing started in background."));
  wait_for_run();
  EXPECT_EQ(stored_paths(), (std::vector<std::string>{"other/c.py", "src/a.py", "src/pkg/b.ts"}));
  EXPECT_NE(log.text().find("Reindex completed: 3 files processed"), std::string::npos) << log.text();
}

TEST_F(ForceReindex, NamedPathsBringInOnlyWhatDiscoveryWouldTake) {
  write(".gitignore", "ignored.py\nbuild/\n");
  for (const char* path : {".git/objects/hook.py", "node_modules/pkg/index.js", ".venv/lib/site.py",
                           "ignored.py", "build/out.py"}) {
    write(path, "x = 1\n");
  }
  EXPECT_EQ(call("force_reindex", {{"paths", {".git", "node_modules/pkg/index.js", ".venv/lib/site.py", "ignored.py",
                             "build", "src/a.py"}}}),
            answer("accepted", "Reindexing started in background."));
  wait_for_run();
  EXPECT_EQ(status(), "ready 100");
  EXPECT_EQ(stored_paths(), (std::vector<std::string>{"src/a.py"}));
  // The root stands for what a whole-repository run takes.
  EXPECT_EQ(call("force_reindex", {{"paths", {""}}}), answer("accepted", "Reindexing started in background."));
  wait_for_run();
  EXPECT_EQ(stored_paths(),
            (std::vector<std::string>{".gitignore", "other/c.py", "src/a.py", "src/pkg/b.ts"}));
}

TEST_F(ForceReindex, RefusesPathsOutsideTheRootOrThroughLinks) {
  fs::create_directory_symlink(root / "src", root / "linked");
  temp.write("outside.py", "x = 1\n");
  indexer->full_index();
  struct Case {
    Json paths;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"../outside.py"}, "Path outside repository"},
      {{(temp.path() / "outside.py").string()}, "Path outside repository"},
      {{"src/../../repo-next"}, "Path outside repository"},
      {{"src/a.py", "../x"}, "Path outside repository"},  // the first was fine
      {{"linked/a.py"}, "Symlinks are not allowed in paths"},
      {{"linked"}, "Symlinks are not allowed in paths"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("force_reindex", {{"paths", c.paths}}), answer("failed", c.message)) << c.paths;
    EXPECT_EQ(status(), "ready 100");
    EXPECT_EQ(server->indexing_task(), nullptr);
  }
  EXPECT_EQ(store->count_files(), 3);
  // A refused request changes nothing, clear_existing included.
  EXPECT_EQ(call("force_reindex", {{"paths", {"../outside.py"}}, {"clear_existing", true}}),
            answer("failed", "Path outside repository", true));
  EXPECT_EQ(store->count_files(), 3);
  EXPECT_EQ(status(), "ready 100");
}

TEST_F(ForceReindex, NothingToIndexStillEndsReady) {
  indexer->full_index();
  EXPECT_EQ(call("force_reindex", {{"paths", {"missing.py", "gone/"}}, {"clear_existing", true}}),
            answer("accepted", "Reindexing started in background.", true));
  wait_for_run();
  EXPECT_EQ(status(), "ready 100");
  // Clearing is done in place by storing the given files again: with none
  // given, the index stays as it was.
  EXPECT_EQ(store->count_files(), 3);
  EXPECT_NE(log.text().find("Reindex completed: 0 files processed, 0 symbols added"), std::string::npos);
}

TEST_F(ForceReindex, WithoutARootNothingChanges) {
  indexer->full_index();
  server::ToolServer rootless(*store);
  EXPECT_EQ(rootless.dispatch_tool("force_reindex", {{"clear_existing", true}}),
            answer("failed", "Repository root not configured. Cannot perform reindex.", true));
  EXPECT_EQ(store->count_files(), 3);
  EXPECT_EQ(rootless.status(), "ready");
  // The arguments are checked first, root or not.
  for (const Json& bad : {Json{{"paths", "src"}}, Json{{"paths", {1}}}, Json{{"clear_existing", "yes"}}}) {
    EXPECT_THROW(rootless.dispatch_tool("force_reindex", bad), ValueError) << bad;
  }
}

TEST_F(ForceReindex, AFailedRunEndsInError) {
  // A store that cannot take components fails the run outside its per-file
  // work: "api" makes a component of its folder.
  write("src/api/routes.py", "def route():\n    return 1\n");
  store->db().execute_script("PRAGMA foreign_keys = OFF; DROP TABLE components;");
  EXPECT_EQ(call("force_reindex", {{"paths", {"src/api"}}}), answer("accepted", "Reindexing started in background."));
  wait_for_run();
  EXPECT_EQ(status(), "error 0");
  EXPECT_NE(log.text().find("Background reindex failed: "), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("Reindex completed"), std::string::npos);
}

TEST_F(ForceReindex, AnIndexerThatCannotBeBuiltAnswersFailedWithItsCause) {
  // The root is a file: the indexer cannot create its error log under it.
  const fs::path file_root = temp.write("not-a-dir", "x");
  server::ToolServer broken(*store, file_root);
  const Json answered = broken.dispatch_tool("force_reindex", Json::object());
  EXPECT_EQ(answered["status"], "failed") << answered.dump();
  const std::string cause = answered["error"].is_string() ? answered["error"].get<std::string>() : "";
  EXPECT_NE(cause.find("not-a-dir"), std::string::npos) << answered.dump();
  // The status says why until a run completes.
  EXPECT_EQ(broken.status(), "error");
  const Json told = broken.dispatch_tool("index_status", Json::object());
  EXPECT_NE(told.value("hint", "").find(cause), std::string::npos) << told.dump();
  EXPECT_EQ(broken.indexing_progress(), 0);
  EXPECT_EQ(broken.indexing_task(), nullptr);
}

TEST_F(ForceReindex, CleanupStopsARunningReindexAndLeavesItIndexing) {
  for (int i = 0; i < 400; ++i) write("many/m" + std::to_string(i) + ".py", chain_module(i));
  EXPECT_EQ(call("force_reindex", Json::object()), answer("accepted", "Reindexing started in background."));
  server->cleanup();
  EXPECT_EQ(status(), "indexing 0");
  EXPECT_EQ(server->indexing_task(), nullptr);
  EXPECT_EQ(log.text().find("Reindex completed"), std::string::npos);
  EXPECT_EQ(log.text().find("Background reindex failed"), std::string::npos);
}

TEST_F(ForceReindex, ARequestDuringARunAnswersInProgressAndChangesNothing) {
  for (int i = 0; i < 400; ++i) write("many/m" + std::to_string(i) + ".py", chain_module(i));
  EXPECT_EQ(call("force_reindex", Json::object()), answer("accepted", "Reindexing started in background."));
  const auto first = server->indexing_task();
  EXPECT_EQ(call("force_reindex", {{"paths", {"src"}}, {"clear_existing", true}}),
            answer("in_progress", "An indexing run is already in progress.", true));
  EXPECT_EQ(server->indexing_task(), first);
  wait_for_run(first);
  EXPECT_EQ(status(), "ready 100");
  EXPECT_EQ(store->count_files(), 403);

  // Another process's run holds the writer lock: the same answer.
  auto other = storage::WriterLock::try_acquire(store->db_path());
  ASSERT_TRUE(other);
  EXPECT_EQ(call("force_reindex", Json::object()), answer("in_progress", "An indexing run is already in progress."));
  other.reset();
  EXPECT_EQ(call("force_reindex", Json::object()), answer("accepted", "Reindexing started in background."));
  wait_for_run();
}

TEST_F(ForceReindex, ARequestDuringARunningIndexChangesNothing) {
  for (int i = 0; i < 400; ++i) write("many/m" + std::to_string(i) + ".py", chain_module(i));
  indexer->full_index();
  const auto files_before = store->count_files();
  EXPECT_EQ(call("force_reindex", Json::object()), answer("accepted", "Reindexing started in background."));
  const auto running = server->indexing_task();
  for (const Json& arguments : {Json{{"clear_existing", true}}, Json::object(), Json{{"paths", {"src"}}}}) {
    const Json refused = call("force_reindex", arguments);
    EXPECT_EQ(refused["status"], "in_progress") << arguments;
    EXPECT_EQ(server->indexing_task().get(), running.get()) << "no second run";
    EXPECT_EQ(store->count_files(), files_before) << "the store was not cleared";
  }
  wait_for_run(running);
  EXPECT_EQ(status(), "ready 100");
  // The store is what one full index of the tree gives: nothing was cleared
  // or written twice.
  const auto after_run = dump();
  // The server goes with the store it serves: it may still be reading it.
  server.reset();
  open_store("fresh.db");
  indexer->full_index();
  EXPECT_EQ(after_run, dump());
}

TEST_F(ForceReindex, AStoreLeftByAnUnfinishedRunIsNeitherReadyNorHealthyUntilARunCompletes) {
  indexer->full_index();
  auto status_of = [&] {
    const Json answer = server->dispatch_tool("index_status", Json::object());
    return answer.at("status").get<std::string>() + " " + answer.at("health").get<std::string>();
  };
  EXPECT_EQ(status_of(), "ready healthy");
  store->set_run_state("running", "full");  // what a killed run leaves
  EXPECT_EQ(status_of(), "error degraded");
  EXPECT_EQ(call("force_reindex", Json::object()), answer("accepted", "Reindexing started in background."));
  wait_for_run();
  EXPECT_EQ(status_of(), "ready healthy");
}

TEST(SymlinkCheck, RefusesALinkAnywhereOnThePath) {
  TempDir dir;
  dir.write("real/file.py", "x = 1\n");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  EXPECT_NO_THROW(quarno::files::verify_no_symlinks_in_path(dir.path() / "real/file.py"));
  EXPECT_NO_THROW(quarno::files::verify_no_symlinks_in_path(dir.path() / "real/not/yet/there.py"));
  try {
    quarno::files::verify_no_symlinks_in_path(dir.path() / "link/file.py");
    FAIL() << "link accepted";
  } catch (const ValueError& error) {
    EXPECT_EQ(std::string(error.what()), "Symlink in path: " + (dir.path() / "link").string());
  }
}

}  // namespace
}  // namespace quarno::testing

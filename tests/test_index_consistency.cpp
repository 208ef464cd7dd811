// Same tree, same index: whatever runs came before (full or delta, killed at
// any point, overlapping), the next completed run leaves a store equal to a
// fresh full index of the tree. Stores are compared whole (files, symbols,
// edges, pending references), never by counts.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "index_fixture.h"
#include "quarno/fs/file_events.h"
#include "quarno/server/loop.h"
#include "quarno/server/tool_server.h"
#include "quarno/server/tree_sync.h"
#include "quarno/storage/writer_lock.h"

using namespace quarno;
using namespace quarno::testing;

namespace {

// Declared here so it hides the quarno::fs folder namespace.
namespace fs = std::filesystem;


// Twelve modules define `run` (more than the ten candidates a name keeps),
// two define `helper`, YAML defines both (never a target), and references
// stay pending, resolve to themselves only, or cross files.
void write_old_tree(const std::function<fs::path(const std::string&, const std::string&)>& write) {
  for (int i = 0; i < 12; ++i) {
    write("lib/common" + std::to_string(i) + ".py",
          "def run():\n    return helper()\n\n\ndef only" + std::to_string(i) + "():\n    return run()\n");
  }
  write("lib/helpers.py", "def helper():\n    \"\"\"Helps.\"\"\"\n    return 1\n");
  write("other/helper_too.py", "def helper():\n    return 2\n");
  write("conf.yaml", "run: 1\nhelper: 2\n");
  write("widgets.py",
        "class Widget:\n    def render(self):\n        return render()\n\n\n"
        "def build():\n    return build()\n");
  write("app.py",
        "from widgets import Widget\n\n\ndef main():\n    run()\n    helper()\n    missing_fn()\n"
        "    missing_fn()\n    return Widget()\n");
  write("tools/cli.py", "from app import main\n\n\ndef cli():\n    missing_fn()\n    return main()\n");
}

// The later state: a candidate of `run` removed and another renamed, a pending
// name and a self-only name defined elsewhere, `helper` added to a changed
// file and removed with a deleted one, and a body edit that moves lines.
void write_new_tree(const fs::path& root,
                    const std::function<fs::path(const std::string&, const std::string&)>& write) {
  fs::remove(root / "lib/common3.py");
  fs::rename(root / "lib/common7.py", root / "lib/zz_common7.py");
  fs::remove(root / "lib/helpers.py");
  write("late.py", "def missing_fn():\n    return 3\n\n\ndef build():\n    return 4\n");
  write("widgets.py",
        "class Widget:\n    pass\n\n\ndef helper():\n    return render()\n\n\n"
        "def build():\n    return build()\n");
  write("lib/common0.py",
        "# moved down\n\n\ndef run():\n    return helper()\n\n\ndef only0():\n    return run()\n");
}

// `dunvo-quarno index` started in the background with stderr to a file.
struct Child {
  pid_t pid = -1;
  fs::path err;
};

Child start_index(const fs::path& repo, const std::vector<std::string>& extra, const fs::path& err) {
  std::vector<std::string> args = {QUARNO_BINARY, "index", "--repo", repo.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return {pid, err};
}

int wait_exit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits (up to a minute) for the child to write `text` to stderr.
bool wait_for_text(const Child& child, const std::string& text) {
  for (int i = 0; i < 600; ++i) {
    if (read_text(child.err).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

class Consistency : public IndexFixture {
 protected:
  std::function<fs::path(const std::string&, const std::string&)> writer() {
    return [this](const std::string& rel, const std::string& content) {
      const auto path = write(rel, content);
      // A rewrite inside the time resolution still counts as a change.
      if (fs::exists(path)) touch_later(path);
      return path;
    };
  }

  // A fresh full index of the tree as it is now, in a store of its own.
  std::vector<std::string> fresh_dump(const std::string& name, const std::string& workers = "4") {
    EnvGuard threads("QUARNO_PARSE_WORKERS", workers);
    auto fresh = storage::create_repository((temp.path() / "store" / name).string());
    indexing::Indexer fresh_indexer(*fresh, root, temp.path() / "store" / (name + ".jsonl"));
    fresh_indexer.full_index();
    EXPECT_TRUE(fresh->index_complete());
    return dump(*fresh);
  }

  fs::path cli_store() const { return root / "memory" / "codebase-index" / "index.db"; }
  std::vector<std::string> cli_dump() {
    auto repo = storage::create_repository(cli_store().string());
    return dump(*repo);
  }
  bool cli_complete() {
    auto repo = storage::create_repository(cli_store().string());
    return repo->index_complete();
  }
  int run_index(const std::vector<std::string>& extra) {
    const Child child = start_index(root, extra, temp.path() / "index.err");
    return wait_exit(child.pid);
  }
};


TEST_F(Consistency, FullIndexesOnAnyThreadCountAndADeltaFromAnOlderStateAgree) {
  write_old_tree(writer());
  indexer->full_index();
  const auto old_fresh = fresh_dump("old-1.db", "1");
  EXPECT_EQ(dump(), old_fresh);
  EXPECT_EQ(fresh_dump("old-6.db", "6"), old_fresh);
  // The cut at ten candidates keeps the first ten paths, not the latest written
  // (from app.py, which does not define `run` itself).
  auto st = store->db().prepare(
      "SELECT COUNT(DISTINCT t.file_id) FROM edges e JOIN symbols t ON t.id = e.target_id "
      "JOIN symbols s ON s.id = e.source_id JOIN files sf ON sf.id = s.file_id "
      "WHERE t.name = 'run' AND sf.path = 'app.py'");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.int64(0), 10);

  write_new_tree(root, writer());
  indexer->delta_index();
  EXPECT_TRUE(store->index_complete());
  const auto fresh = fresh_dump("new-1.db", "1");
  EXPECT_EQ(dump(), fresh);
  EXPECT_EQ(fresh_dump("new-6.db", "6"), fresh);
  // What the new tree links: the pending name resolved, the renamed and the
  // eleventh `run` now candidates, the deleted `helper` gone.
  const auto has = [&](const std::string& line) {
    return std::find(fresh.begin(), fresh.end(), line) != fresh.end();
  };
  EXPECT_TRUE(has("edge|app.py|app.main|late.py|late.missing_fn|call|7"));
  // A name the file defines itself stays there, whatever comes elsewhere.
  EXPECT_FALSE(has("edge|widgets.py|widgets.build|late.py|late.build|call|10"));
  EXPECT_TRUE(has("edge|app.py|app.main|lib/common8.py|lib.common8.run|call|5"));
  EXPECT_FALSE(has("edge|app.py|app.main|lib/zz_common7.py|lib.zz_common7.run|call|5"));
  EXPECT_FALSE(has("pending|app.py|app.main|missing_fn|7|call"));
}

TEST_F(Consistency, FileByFileIndexingAgreesWithAFullIndex) {
  // Components are found by whole-tree runs only.
  const auto without_components = [](std::vector<std::string> lines) {
    std::erase_if(lines, [](const std::string& line) { return line.starts_with("component"); });
    return lines;
  };
  write_old_tree(writer());
  for (const auto& path : indexer->discover_files()) indexer->index_file(path);
  EXPECT_EQ(dump(), without_components(fresh_dump("old.db")));
  write_new_tree(root, writer());
  for (const char* gone : {"lib/common3.py", "lib/common7.py", "lib/helpers.py"}) {
    indexer->delete_file(root / gone);
  }
  for (const auto& path : indexer->discover_files()) indexer->index_file(path);
  EXPECT_EQ(dump(), without_components(fresh_dump("new.db")));
}

// The store hands the ids of deleted rows out again: a file moved in one
// batch of events may give its symbols their old ids under new names, and
// the callers of those names must still be linked to them.
TEST_F(Consistency, AMovedFileKeepsItsCallersLinked) {
  write("app.py", "def main():\n    return step()\n");
  write("zz_old.py", "def step():\n    return 1\n");
  indexer->full_index();
  fs::rename(root / "zz_old.py", root / "zz_new.py");
  indexer->handle_events({{quarno::fs::FileEventType::MOVED, root / "zz_new.py", root / "zz_old.py"}});
  const auto after_events = dump();
  EXPECT_NE(std::find(after_events.begin(), after_events.end(),
                      "edge|app.py|app.main|zz_new.py|zz_new.step|call|2"),
            after_events.end());
  std::vector<std::string> fresh = fresh_dump("fresh.db");
  std::erase_if(fresh, [](const std::string& line) { return line.starts_with("component"); });
  EXPECT_EQ(after_events, fresh);
}

TEST_F(Consistency, AKilledFullIndexIsRepairedByThePlainIndex) {
  EnvGuard batch_max("QUARNO_BATCH_SIZE_MAX", "2");
  EnvGuard batch_initial("QUARNO_BATCH_SIZE_INITIAL", "2");
  write_old_tree(writer());
  struct Case {
    const char* point;
    bool change_tree;
  };
  for (const Case c : {Case{"written", false}, Case{"links", false}, Case{"written", true}}) {
    SCOPED_TRACE(std::string(c.point) + (c.change_tree ? " then changed" : ""));
    fs::remove_all(root / "memory");
    {
      EnvGuard pause("QUARNO_TEST_PAUSE_AT", c.point);
      const Child child = start_index(root, {"--full"}, temp.path() / "killed.err");
      ASSERT_TRUE(wait_for_text(child, "paused at")) << read_text(child.err);
      ::kill(child.pid, SIGKILL);
      EXPECT_EQ(wait_exit(child.pid), 128 + SIGKILL);
    }
    EXPECT_FALSE(cli_complete());
    if (c.change_tree) write_new_tree(root, writer());
    ASSERT_EQ(run_index({}), 0) << read_text(temp.path() / "index.err");
    EXPECT_TRUE(cli_complete());
    EXPECT_EQ(cli_dump(), fresh_dump(std::string("fresh-") + c.point + ".db"));
    if (c.change_tree) break;
  }
}

TEST_F(Consistency, ASecondWriterWaitsForTheFirstOrGivesUpWithAClearError) {
  write_old_tree(writer());
  fs::create_directories(cli_store().parent_path());
  auto held = storage::WriterLock::try_acquire(cli_store().string());
  ASSERT_TRUE(held);
  {
    EnvGuard timeout("QUARNO_INDEX_LOCK_TIMEOUT", "1");
    EXPECT_EQ(run_index({"--full"}), 1);
    const auto err = read_text(temp.path() / "index.err");
    EXPECT_NE(err.find("another indexing run is writing this index"), std::string::npos) << err;
    EXPECT_NE(err.find("gave up waiting after 1s"), std::string::npos) << err;
  }
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    held.reset();
  });
  EXPECT_EQ(run_index({"--full"}), 0);
  release.join();
  const auto err = read_text(temp.path() / "index.err");
  EXPECT_NE(err.find("waiting for it to finish"), std::string::npos) << err;
  EXPECT_EQ(cli_dump(), fresh_dump("fresh.db"));
}

// Components live as long as a path of the tree names them: a directory that
// is gone takes its components along, and a name whose first path has gone
// takes the pattern of the path that names it now (api moves from src/api to
// lib/api, so lib/api/ files leave the component lib for it).
TEST_F(Consistency, ComponentsWhoseFilesAreAllGoneLeaveTheStore) {
  struct Case {
    const char* run;
    std::function<void(indexing::Indexer&)> apply;
  };
  const Case cases[] = {
      {"delta", [](indexing::Indexer& indexer) { indexer.delta_index(); }},
      {"full", [](indexing::Indexer& indexer) { indexer.full_index(); }},
      {"stored again", [](indexing::Indexer& indexer) {
         indexer.set_rewrite_all(true);
         indexer.full_index();
       }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run);
    fs::remove_all(root);
    write("src/api/routes.py", "def route():\n    return 1\n");
    write("lib/api/client.py", "def client():\n    return route()\n");
    write("services/billing/invoice.py", "def invoice():\n    return 2\n");
    write("app/models/user.py", "class User:\n    pass\n");
    open_store(std::string("before-") + c.run + ".db");
    indexer->full_index();
    ASSERT_EQ(store->count_components(), 4);
    fs::remove_all(root / "src");
    fs::remove_all(root / "services");
    c.apply(*indexer);
    EXPECT_EQ(dump(), fresh_dump(std::string("fresh-") + c.run + ".db"));
    EXPECT_EQ(store->count_components(), 3);  // lib, api and models
  }
}

// A serving process sees another process's run start (the store says
// "running" and the status "error"); once that process is gone, leaving its
// lock free and its run unfinished, the server finishes the store itself.
TEST_F(Consistency, AServerFinishesTheStoreThatAKilledWriterLeft) {
  write_old_tree(writer());
  ASSERT_EQ(run_index({}), 0) << read_text(temp.path() / "index.err");
  auto served = storage::create_repository(cli_store().string());
  server::Zelvor server(*served, root);
  indexing::WatchOptions options;
  options.root = fs::canonical(root);
  options.excluded.push_back(options.root / "memory");
  server.tree_sync = std::make_unique<server::TreeSync>(server, options);
  server.tree_sync->start();
  const auto status = [&] { return server.handle_index_status().at("status").get<std::string>(); };
  EXPECT_EQ(status(), "ready");
  {
    EnvGuard pause("QUARNO_TEST_PAUSE_AT", "written");
    const Child child = start_index(root, {"--full"}, temp.path() / "killed.err");
    ASSERT_TRUE(wait_for_text(child, "paused at")) << read_text(child.err);
    EXPECT_EQ(status(), "error");
    ::kill(child.pid, SIGKILL);
    EXPECT_EQ(wait_exit(child.pid), 128 + SIGKILL);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  server::run_until([&] {
    return (served->index_complete() && !server.indexing_active()) ||
           std::chrono::steady_clock::now() > deadline;
  });
  EXPECT_TRUE(served->index_complete());
  EXPECT_EQ(status(), "ready");
  EXPECT_EQ(dump(*served), fresh_dump("fresh.db"));
  server.cleanup();
}

}  // namespace

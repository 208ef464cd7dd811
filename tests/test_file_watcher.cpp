// The file watcher as the serve command uses it: what reaches a batch, how a
// burst is gathered into one batch, and how a batch becomes file events.

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "quarno/git/subprocess.h"
#include "quarno/indexing/file_watcher.h"
#include "quarno/server/loop.h"
#include "quarno/server/tree_sync.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using quarno::files::FileEvent;
using quarno::files::FileEventType;
using quarno::indexing::FileWatcher;
using quarno::indexing::WatchBatch;
using quarno::indexing::WatchOptions;
using quarno::server::event_loop;
using quarno::server::run_until;

// A watched tree and the batches its watcher hands on.
struct Watched {
  quarno::testing::TempDir dir;
  fs::path root;
  std::vector<WatchBatch> batches;
  std::unique_ptr<FileWatcher> watcher;

  using Files = std::vector<std::pair<std::string, std::string>>;
  // With `in_git`, the tree is a git work tree (its files untracked).
  explicit Watched(const Files& files, bool in_git = false,
                   std::chrono::milliseconds quiet = WatchOptions{}.quiet,
                   std::chrono::milliseconds max_delay = WatchOptions{}.max_delay) {
    if (in_git) {
      quarno::git::run_process({"git", "init", "-q"}, dir.path(), "", std::chrono::seconds(60));
    }
    for (const auto& [path, text] : files) dir.write(path, text);
    root = fs::canonical(dir.path());
    WatchOptions options;
    options.root = root;
    options.quiet = quiet;
    options.max_delay = max_delay;
    options.excluded = {root / "store"};
    watcher = std::make_unique<FileWatcher>(event_loop(), options,
                                            [this](WatchBatch batch) { batches.push_back(std::move(batch)); });
    bool ready = false;
    watcher->start([&ready] { ready = true; });
    run_until([&ready] { return ready; });
  }

  // Turns the loop until `count` batches arrived and then `settle` more
  // passed without another one.
  void wait_for_batches(std::size_t count, std::chrono::milliseconds settle = std::chrono::milliseconds(600)) {
    auto give_up = std::make_shared<bool>(false);
    asio::steady_timer deadline(event_loop(), std::chrono::seconds(30));
    deadline.async_wait([give_up](const std::error_code& ec) {
      if (!ec) *give_up = true;
    });
    run_until([&] { return *give_up || batches.size() >= count; });
    auto settled = std::make_shared<bool>(false);
    asio::steady_timer quiet(event_loop(), settle);
    quiet.async_wait([settled](const std::error_code&) { *settled = true; });
    run_until([&] { return *settled; });
    deadline.cancel();
  }

  fs::path at(const std::string& relative) const { return root / relative; }
};

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(FileWatcher, ABurstOfThousandWritesArrivesAsOneBatch) {
  Watched tree(Watched::Files{{"src/keep.py", "x = 1\n"}});
  for (int i = 0; i < 1000; ++i) {
    write_file(tree.at("src/gen_" + std::to_string(i) + ".py"), "def f():\n    pass\n");
  }
  tree.wait_for_batches(1);
  ASSERT_EQ(tree.batches.size(), 1u);
  EXPECT_EQ(tree.batches[0].touched.size(), 1000u);
  EXPECT_FALSE(tree.batches[0].rescan);
}

// Changes that never pause are still handed on: a batch goes at most the
// watcher's cap after its first change. The quiet period here outlasts the
// test, so only that cap can hand on a batch while the writes go on.
TEST(FileWatcher, AStreamOfChangesThatNeverPausesIsHandedOnInBatches) {
  Watched tree(Watched::Files{{"src/keep.py", "x = 1\n"}}, false, std::chrono::hours(1));
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    for (int i = 0; writing; ++i) {
      write_file(tree.at("src/stream_" + std::to_string(i % 20) + ".py"), "x = " + std::to_string(i) + "\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  tree.wait_for_batches(2, std::chrono::milliseconds(0));
  writing = false;
  writer.join();
  ASSERT_GE(tree.batches.size(), 2u);
  EXPECT_FALSE(tree.batches[0].touched.empty());
}

// git moves HEAD after a checkout's files are written: the batch goes then.
// Neither the quiet period nor the cap can hand it on here.
TEST(FileWatcher, ACheckoutIsHandedOnWhenHeadMoves) {
  Watched tree(Watched::Files{{"src/a.py", "a = 1\n"}}, true, std::chrono::hours(1), std::chrono::hours(1));
  write_file(tree.at("src/a.py"), "a = 2\n");
  write_file(tree.at(".git/HEAD.lock"), "ref: refs/heads/other\n");
  fs::rename(tree.at(".git/HEAD.lock"), tree.at(".git/HEAD"));
  tree.wait_for_batches(1);
  ASSERT_EQ(tree.batches.size(), 1u);
  EXPECT_TRUE(tree.batches[0].head_moved);
  EXPECT_TRUE(tree.batches[0].touched.count(tree.at("src/a.py")));
}

// While git holds its index lock it is writing the tree: the batch waits for
// it, past the quiet period and the cap, and then goes whole.
TEST(FileWatcher, ABatchWaitsForAGitOperationThatHoldsTheIndexLock) {
  Watched tree(Watched::Files{{"src/a.py", "a = 1\n"}}, true, std::chrono::milliseconds(50),
               std::chrono::milliseconds(100));
  write_file(tree.at(".git/index.lock"), "");
  write_file(tree.at("src/a.py"), "a = 2\n");
  tree.wait_for_batches(0, std::chrono::milliseconds(500));
  EXPECT_TRUE(tree.batches.empty());
  write_file(tree.at("src/b.py"), "b = 1\n");
  fs::remove(tree.at(".git/index.lock"));
  tree.wait_for_batches(1);
  ASSERT_EQ(tree.batches.size(), 1u);
  EXPECT_EQ(tree.batches[0].touched, (std::set<fs::path>{tree.at("src/a.py"), tree.at("src/b.py")}));
}

// A folder an edited .gitignore stops ignoring is followed from then on.
TEST(FileWatcher, FollowsAFolderThatAChangedIgnoreFileLetsIn) {
  Watched tree(Watched::Files{{".gitignore", "later/\n"}, {"later/a.py", "a = 1\n"}});
  write_file(tree.at(".gitignore"), "# nothing ignored\n");
  tree.wait_for_batches(1);
  ASSERT_EQ(tree.batches.size(), 1u);
  EXPECT_TRUE(tree.batches[0].rescan);
  write_file(tree.at("later/b.py"), "b = 1\n");
  tree.wait_for_batches(2);
  ASSERT_EQ(tree.batches.size(), 2u);
  EXPECT_TRUE(tree.batches[1].touched.count(tree.at("later/b.py")));
}

TEST(FileWatcher, ReportsWhatDiscoveryWouldIndexAndNothingElse) {
  Watched tree(Watched::Files{{".gitignore", "ignored_dir/\nsecret.py\n"},
                {"src/a.py", "a = 1\n"},
                {"ignored_dir/x.py", "x = 1\n"},
                {"node_modules/m.js", "m\n"}});
  write_file(tree.at("src/a.py"), "a = 2\n");                  // written
  write_file(tree.at("fresh/deeper/b.py"), "b = 1\n");         // in directories that appear
  write_file(tree.at("secret.py"), "s = 1\n");                 // ignored by name
  write_file(tree.at("ignored_dir/x.py"), "x = 2\n");          // in an ignored directory
  write_file(tree.at("node_modules/m.js"), "m = 2\n");         // in a skipped directory
  write_file(tree.at("store/index.py"), "i = 1\n");            // the store's own directory
  write_file(tree.at("notes.unknownext"), "n\n");              // not a source file
  fs::create_symlink(tree.at("src/a.py"), tree.at("src/link.py"));
  tree.wait_for_batches(1);
  std::set<fs::path> touched;
  for (const auto& batch : tree.batches) touched.insert(batch.touched.begin(), batch.touched.end());
  EXPECT_EQ(touched, (std::set<fs::path>{tree.at("src/a.py"), tree.at("fresh/deeper/b.py"),
                                          tree.at("src/link.py")}));
}

// Discovery leaves a vendored folder out, and so does the watcher; a marker
// that comes or goes makes the whole tree compared again, and a folder no
// longer vendored is followed from then on.
TEST(FileWatcher, FollowsVendoredFoldersAsDiscoveryTakesThem) {
  Watched tree(Watched::Files{{"vendor/modules.txt", "# m v1\n"},
                              {"vendor/m/a.go", "package m\n"},
                              {"later/vendor/b.go", "package vendor\n"},
                              {"src/main.go", "package main\n"}});
  write_file(tree.at("vendor/m/a.go"), "package m // 2\n");
  write_file(tree.at("vendor/fresh/c.go"), "package fresh\n");
  write_file(tree.at("src/main.go"), "package main // 2\n");
  tree.wait_for_batches(1);
  ASSERT_EQ(tree.batches.size(), 1u);
  EXPECT_EQ(tree.batches[0].touched, (std::set<fs::path>{tree.at("src/main.go")}));
  EXPECT_FALSE(tree.batches[0].rescan);

  fs::remove(tree.at("vendor/modules.txt"));
  tree.wait_for_batches(2);
  write_file(tree.at("later/vendor/modules.txt"), "# n v1\n");
  tree.wait_for_batches(3);
  ASSERT_EQ(tree.batches.size(), 3u);
  EXPECT_TRUE(tree.batches[1].rescan);
  EXPECT_TRUE(tree.batches[2].rescan);
  write_file(tree.at("vendor/m/a.go"), "package m // 3\n");
  write_file(tree.at("later/vendor/b.go"), "package vendor // 2\n");
  tree.wait_for_batches(4);
  ASSERT_EQ(tree.batches.size(), 4u);
  EXPECT_EQ(tree.batches[3].touched, (std::set<fs::path>{tree.at("vendor/m/a.go")}));
}

// In a git work tree every ignore file counts, each for its own folder, and
// a pattern that makes git's own matcher backtrack costs nothing here. A
// change of info/exclude, which no watch sees, is taken at the next batch.
TEST(FileWatcher, InsideGitEveryIgnoreFileCounts) {
  std::string hostile;
  for (int i = 0; i < 30; ++i) hostile += "**/";
  Watched tree(Watched::Files{{".gitignore", hostile + "*ab.py\n"},
                              {"sub/.gitignore", "local/\n*.tmp.py\n"},
                              {".git/info/exclude", "excluded.py\n"},
                              {"sub/local/x.py", "x = 1\n"}},
               true);
  const std::string deep = "sub/a/b/c/d/e/f/g/h/";
  for (const auto& path : {deep + "keep.py", deep + "xab.py", std::string("sub/local/x.py"),
                           std::string("sub/b.tmp.py"), std::string("b.tmp.py"),
                           std::string("excluded.py")}) {
    write_file(tree.at(path), "x = 2\n");
  }
  tree.wait_for_batches(1);
  std::set<fs::path> touched;
  for (const auto& batch : tree.batches) touched.insert(batch.touched.begin(), batch.touched.end());
  EXPECT_EQ(touched, (std::set<fs::path>{tree.at(deep + "keep.py"), tree.at("b.tmp.py")}));

  write_file(tree.at(".git/info/exclude"), "excluded.py\nlater.py\n");
  write_file(tree.at("later.py"), "l = 1\n");
  write_file(tree.at("excluded.py"), "e = 2\n");
  write_file(tree.at("other.py"), "o = 1\n");
  tree.wait_for_batches(2);
  ASSERT_EQ(tree.batches.size(), 2u);
  EXPECT_EQ(tree.batches[1].touched, (std::set<fs::path>{tree.at("other.py")}));
}

TEST(FileWatcher, ARenameIsAMoveAndAMovedDirectoryAScan) {
  Watched tree(Watched::Files{{"src/old.py", "o = 1\n"}, {"pkg/inner.py", "i = 1\n"}});
  fs::rename(tree.at("src/old.py"), tree.at("src/new.py"));
  tree.wait_for_batches(1);
  ASSERT_EQ(tree.batches.size(), 1u);
  ASSERT_EQ(tree.batches[0].moves.size(), 1u);
  EXPECT_EQ(tree.batches[0].moves[0], std::make_pair(tree.at("src/old.py"), tree.at("src/new.py")));
  EXPECT_FALSE(tree.batches[0].rescan);

  fs::rename(tree.at("pkg"), tree.at("pkg2"));
  tree.wait_for_batches(2);
  ASSERT_EQ(tree.batches.size(), 2u);
  EXPECT_TRUE(tree.batches[1].rescan);
  // The moved directory is watched under its new name.
  write_file(tree.at("pkg2/later.py"), "l = 1\n");
  tree.wait_for_batches(3);
  ASSERT_EQ(tree.batches.size(), 3u);
  EXPECT_TRUE(tree.batches[2].touched.count(tree.at("pkg2/later.py")));
}

TEST(TreeSync, ABatchBecomesEventsJudgedAgainstTheDisk) {
  quarno::testing::TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  write_file(root / "kept.py", "k = 1\n");
  write_file(root / "moved_to.py", "m = 1\n");
  write_file(root / "big.py", std::string(10485761, '#'));
  fs::create_symlink(root / "kept.py", root / "link.py");
  WatchBatch batch;
  batch.touched = {root / "kept.py", root / "gone.py", root / "big.py", root / "link.py",
                   root / "moved_from.py", root / "moved_to.py"};
  batch.moves = {{root / "moved_from.py", root / "moved_to.py"}};
  const std::vector<FileEvent> events = quarno::server::TreeSync::events_for(batch);
  const std::vector<FileEvent> expected = {
      {FileEventType::MOVED, root / "moved_to.py", root / "moved_from.py"},
      {FileEventType::DELETED, root / "big.py", std::nullopt},
      {FileEventType::DELETED, root / "gone.py", std::nullopt},
      {FileEventType::MODIFIED, root / "kept.py", std::nullopt},
      {FileEventType::DELETED, root / "link.py", std::nullopt},
  };
  EXPECT_EQ(events, expected);
}

}  // namespace

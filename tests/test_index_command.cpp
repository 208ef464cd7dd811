// `dunvo-quarno index` as a user runs it.

#include "index_fixture.h"
#include "quarno/app/repository_root.h"

using namespace quarno;
using namespace quarno::testing;

namespace {

namespace fs = std::filesystem;

// The built binary's index subcommand is put before the given arguments and run in cwd, with a
// two-minute limit.
git::ProcessResult run_index(const fs::path& cwd, std::vector<std::string> args) {
  args.insert(args.begin(), {QUARNO_BINARY, "index"});
  return git::run_process(args, cwd, "", std::chrono::seconds(120));
}


TEST(IndexCommand, FullThenDeltaIntoTheRepositorysStore) {
  TempDir dir;
  // By the counts below each chained module stores four symbols: five files give 20, and the sixth
  // brings 24.
  for (int i = 0; i < 5; ++i) dir.write("m" + std::to_string(i) + ".py", chain_module(i));

  // The trailing "/." must still resolve to the directory, since the store is expected under its
  // memory/codebase-index folder.
  const auto full = run_index(dir.path(), {"--repo", dir.path().string() + "/.", "--full"});
  EXPECT_EQ(full.exit_code, 0);
  EXPECT_TRUE(full.out.starts_with("full index in ")) << full.out;
  EXPECT_NE(full.out.find("this run read 5 files (5 added, 0 updated, 0 removed, 0 errors) and "
                          "stored 20 symbols; the index now holds 5 files, 20 symbols, "),
            std::string::npos)
      << full.out;
  // The whole report is a single line.
  EXPECT_EQ(std::count(full.out.begin(), full.out.end(), '\n'), 1);
  ASSERT_TRUE(fs::exists(dir.path() / "memory" / "codebase-index" / "index.db"));

  dir.write("m5.py", chain_module(5));
  // With no arguments the repository is the working directory, and without --full the run is a
  // delta that reads only the new file.
  const auto delta = run_index(dir.path(), {});  // the current directory by default
  EXPECT_EQ(delta.exit_code, 0);
  // The run's counts and the store's totals are told apart.
  EXPECT_NE(delta.out.find("this run read 1 files (1 added, 0 updated, 0 removed, 0 errors) and "
                           "stored 4 symbols; the index now holds 6 files, 24 symbols, "),
            std::string::npos)
      << delta.out;

  // Opening the store directly confirms the file total the report gave.
  auto store = storage::create_repository((dir.path() / "memory/codebase-index/index.db").string());
  EXPECT_EQ(store->count_files(), 6);
}

TEST(IndexCommand, FailuresAndUsageErrorsExitNonZero) {
  TempDir dir;
  // A missing repository fails with exit 1 and is not created; an unknown flag is a usage error
  // with exit 2.
  EXPECT_EQ(run_index(dir.path(), {"--repo", (dir.path() / "missing").string()}).exit_code, 1);
  EXPECT_EQ(run_index(dir.path(), {"--bogus"}).exit_code, 2);
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

// A run that cannot have the memory it needs stops with the cause.
TEST(IndexCommand, ARunWithoutTheMemoryItNeedsExitsNamingTheLimit) {
  TempDir dir;
  dir.write("m.py", chain_module(0));
  // The shell caps virtual memory at 120000 KiB, then execs the binary with stderr folded into
  // stdout; the message gives the cap in MB, 120000 / 1024 = 117 after truncation.
  const auto run = git::run_process({"sh", "-c", "ulimit -v 120000; exec \"$0\" index --repo \"$1\" 2>&1",
                                     QUARNO_BINARY, dir.path().string()},
                                    dir.path(), "", std::chrono::seconds(120));
  EXPECT_EQ(run.exit_code, 1) << run.out;
  EXPECT_NE(run.out.find("(the address space limit, ulimit -v, is 117 MB)"), std::string::npos) << run.out;
}

// Folders that are no repository's root are refused before anything is
// written: the file system's root, and git's own folders, which hold no
// working tree.
TEST(IndexCommand, RefusesFoldersThatAreNoRepositoryRoot) {
  TempDir dir;
  const fs::path bare = dir.path() / "bare.git";
  const fs::path work = dir.path() / "work";
  fs::create_directories(work / "sub");
  fs::create_directories(dir.path() / "plain");
  quarno::testing::git(dir.path(), {"init", "-q", "--bare", bare.string()});
  quarno::testing::git(work, {"init", "-q"});
  struct Case {
    fs::path root;
    std::string refusal;  // a part of the reason; empty when taken
  };
  // An empty refusal means accepted. "/tmp/.." must be normalised to / before the check; a bare
  // repository and folders inside it are refused, as is .git, and a folder inside .git is refused
  // with a pointer to the work tree.
  const Case cases[] = {
      {"/", "refusing to index the file system's root /"},
      {"/tmp/..", "refusing to index the file system's root /"},
      {bare, "lies in the bare git repository " + bare.string()},
      {bare / "refs", "lies in the bare git repository " + bare.string()},
      {work / ".git", "lies in the git folder " + (work / ".git").string()},
      {work / ".git" / "objects", "give the work tree's folder " + work.string()},
      {work, ""},
      {work / "sub", ""},
      {dir.path() / "plain", ""},
  };
  for (const Case& c : cases) {
    const auto refused = app::refused_root(c.root);
    if (c.refusal.empty()) {
      EXPECT_FALSE(refused) << c.root << ": " << refused.value_or("");
    } else {
      ASSERT_TRUE(refused) << c.root;
      EXPECT_NE(refused->find(c.refusal), std::string::npos) << *refused;
    }
  }
  // The command refuses the bare repository before writing, so no memory folder appears inside it.
  const auto run = run_index(dir.path(), {"--repo", bare.string()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_FALSE(fs::exists(bare / "memory"));
}

}  // namespace

// Which files a run indexes: git's view of a repository, or the directory walk
// with the root .gitignore when the tree is not a git repository.

#include <sys/stat.h>

#include "index_fixture.h"
#include "quarno/common/errors.h"
#include "quarno/indexing/index_config.h"

using namespace quarno;
using namespace quarno::testing;

namespace {

// Declared here so they hide the quarno::fs and quarno::git folder namespaces.
namespace fs = std::filesystem;
using quarno::testing::git;

class Discovery : public IndexFixture {
 protected:
  std::vector<std::string> discovered() {
    std::vector<std::string> out;
    for (const auto& path : indexer->discover_files()) {
      out.push_back(path.lexically_relative(root).generic_string());
    }
    return out;
  }
};


TEST_F(Discovery, GitRepositoryTrackedUntrackedIgnoredDeletedAndLinked) {
  git(root, {"init", "-q"});
  write(".gitignore", "*.gen.py\nsecret/\n");
  write("a/b.py", "x = 1\n");
  write("a-c.py", "x = 1\n");
  write("tracked_ignored.gen.py", "x = 1\n");
  write("gone.py", "x = 1\n");
  write("node_modules/dep/index.js", "var x;\n");
  write("deep/node_modules/dep.js", "var x;\n");
  write("notes.txt", "not indexed\n");
  write("upper.PY", "x = 1\n");
  write("Dockerfile", "FROM scratch\n");
  fs::create_symlink("a-c.py", root / "link.py");
  git(root, {"add", "-A"});
  git(root, {"add", "-f", "tracked_ignored.gen.py"});
  git(root, {"commit", "-qm", "init"});
  fs::remove(root / "gone.py");
  write("new_untracked.py", "x = 1\n");
  write("ignored.gen.py", "x = 1\n");
  write("secret/key.py", "x = 1\n");

  // Code-point order of the relative texts: "-" sorts before "/".
  EXPECT_EQ(discovered(),
            (std::vector<std::string>{".gitignore", "Dockerfile", "a-c.py", "a/b.py",
                                      "new_untracked.py"}));
}

TEST_F(Discovery, AnEntryThatCannotBeLookedAtIsSkippedAlone) {
  git(root, {"init", "-q"});
  write("loop/inside.py", "x = 1\n");
  write("ok.py", "x = 1\n");
  git(root, {"add", "-A"});
  git(root, {"commit", "-qm", "init"});
  // The tracked file's folder becomes a link to itself: looking at the file fails.
  fs::remove_all(root / "loop");
  fs::create_symlink("loop", root / "loop");
  EXPECT_EQ(discovered(), (std::vector<std::string>{"ok.py"}));
}

TEST_F(Discovery, EmptyGitRepositoryFindsNothingAndDoesNotWalk) {
  git(root, {"init", "-q"});
  // Excluded for git only: a walk would find the file.
  write(".git/info/exclude", "*\n");
  write("untracked.py", "x = 1\n");
  EXPECT_TRUE(discovered().empty());
}

TEST_F(Discovery, WalkHonoursRootGitignoreFiltersAndLinks) {
  write(".gitignore", "out/\n*.tmp.py\n/top_only.py\n");
  write("a/b.py", "x = 1\n");
  write("a-c.py", "x = 1\n");
  write("out/gen.py", "x = 1\n");
  write("sub/out/gen.py", "x = 1\n");
  write("x.tmp.py", "x = 1\n");
  write("top_only.py", "x = 1\n");
  write("sub/top_only.py", "x = 1\n");
  write("node_modules/m.js", "var x;\n");
  write("Makefile", "all:\n");
  write("elsewhere/inner.py", "x = 1\n");
  fs::create_symlink("a-c.py", root / "file_link.py");
  fs::create_directory_symlink(root / "elsewhere", root / "dir_link");

  // Sorted by components: "a" comes before "a-c.py".
  EXPECT_EQ(discovered(), (std::vector<std::string>{".gitignore", "Makefile", "a/b.py", "a-c.py",
                                                    "elsewhere/inner.py", "sub/top_only.py"}));
}

TEST_F(Discovery, WalkWithNegationAsksAboutEveryFile) {
  write(".gitignore", "out/\nlogs/*\n!logs/keep.py\n!out/keep.py\n");
  write("out/keep.py", "x = 1\n");
  write("out/drop.py", "x = 1\n");
  write("logs/keep.py", "x = 1\n");
  write("logs/drop.py", "x = 1\n");
  write("main.py", "x = 1\n");
  // Nothing under an ignored directory comes back, as with git itself.
  EXPECT_EQ(discovered(), (std::vector<std::string>{".gitignore", "logs/keep.py", "main.py"}));
}

TEST_F(Discovery, UnreadableGitignoreIsWarnedAboutAndIgnored) {
  write("ignored.py", "x = 1\n");
  write("main.py", "x = 1\n");
  write(".gitignore", std::string("ignored.py\n\xff\xfe bad\n"));
  EXPECT_EQ(discovered(), (std::vector<std::string>{".gitignore", "ignored.py", "main.py"}));

  fs::remove(root / ".gitignore");
  fs::create_directory(root / ".gitignore");
  EXPECT_EQ(discovered(), (std::vector<std::string>{"ignored.py", "main.py"}));
}

TEST_F(Discovery, MissingRootIsAnErrorNotAnEmptyRepository) {
  fs::remove_all(root);
  EXPECT_THROW(indexer->discover_files(), ValueError);
  write("placeholder", "");  // recreate the directory for the fixture's teardown
  fs::remove(root / "placeholder");
  fs::remove_all(root);
  {
    std::ofstream(root) << "a file, not a directory";
  }
  EXPECT_THROW(indexer->discover_files(), ValueError);
}

TEST(IndexableName, ExtensionsAreCaseSensitiveAndConfigNamesExact) {
  TempDir dir;
  auto store = storage::create_repository((dir.path() / "i.db").string());
  indexing::Indexer indexer(*store, dir.path(), dir.path() / "errors.jsonl");
  const std::set<std::string> extensions{".py", ".ts"};
  const std::set<std::string> names{"Dockerfile"};
  EXPECT_TRUE(indexer.is_indexable_file("a.py", extensions, names));
  EXPECT_FALSE(indexer.is_indexable_file("a.PY", extensions, names));
  EXPECT_TRUE(indexer.is_indexable_file("Dockerfile", extensions, names));
  EXPECT_FALSE(indexer.is_indexable_file("dockerfile", extensions, names));
  EXPECT_FALSE(indexer.is_indexable_file("py", extensions, names));
}

TEST_F(Discovery, GitPastItsTimeOutFallsBackToTheWalk) {
  git(root, {"init", "-q"});
  write(".git/info/exclude", "*\n");
  write("main.py", "x = 1\n");
  auto config = std::make_shared<indexing::Config>();
  config->index.git_timeout_s = 1e-9;
  indexing::Indexer impatient(*store, root, log_path, config);
  ASSERT_FALSE(impatient.get_git_tracked_files().has_value());
  ASSERT_EQ(impatient.discover_files().size(), 1u);
  EXPECT_EQ(impatient.discover_files().front(), root / "main.py");
}

TEST(Subprocess, TimeOutKillsTheChildAndStdinIsFed) {
  TempDir dir;
  EXPECT_THROW(git::run_process({"sleep", "30"}, dir.path(), "", std::chrono::milliseconds(100)),
               git::ProcessError);
  const auto echoed = git::run_process({"cat"}, dir.path(), std::string("a\0b", 3),
                                           std::chrono::seconds(30));
  EXPECT_EQ(echoed.exit_code, 0);
  EXPECT_EQ(echoed.out, std::string("a\0b", 3));
  EXPECT_THROW(git::run_process({"no-such-program-here"}, dir.path(), "",
                                    std::chrono::seconds(5)),
               git::ProcessError);
}

}  // namespace

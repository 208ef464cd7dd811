// Which files a run indexes: git's view of a repository, or the directory walk
// with the root .gitignore when the tree is not a git repository. Inside git
// the ignore rules are judged by our own matcher; git itself is the reference
// it is checked against.

#include <sys/stat.h>

#include "index_fixture.h"
#include "quarno/common/errors.h"
#include "quarno/indexing/index_config.h"
#include "quarno/indexing/work_tree_ignores.h"

using namespace quarno;
using namespace quarno::testing;

namespace {

// Declared here so it hides the quarno::git folder namespace.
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


std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> pieces;
  std::string current;
  for (char c : text) {
    if (c != '\0') {
      current.push_back(c);
    } else if (!current.empty()) {
      pieces.push_back(std::move(current));
      current.clear();
    }
  }
  return pieces;
}

std::string git_output(const fs::path& dir, const std::vector<std::string>& args,
                       const std::string& input = "") {
  std::vector<std::string> argv{"git"};
  argv.insert(argv.end(), args.begin(), args.end());
  return git::run_process(argv, dir, input, std::chrono::seconds(60)).out;
}

// What git answers for the files under `root` that discovery could take:
// untracked ones its rules leave in, and tracked ones they do not ignore.
std::vector<std::string> git_listing(const fs::path& root) {
  std::set<std::string> listed;
  for (auto& entry : split_nul(git_output(root, {"ls-files", "-z", "--others", "--exclude-standard"}))) {
    listed.insert(std::move(entry));
  }
  const auto tracked = split_nul(git_output(root, {"ls-files", "-z"}));
  std::string asked;
  for (const auto& entry : tracked) asked += entry + '\0';
  const auto ignored = split_nul(git_output(root, {"check-ignore", "-z", "--no-index", "--stdin"}, asked));
  for (const auto& entry : tracked) {
    if (std::find(ignored.begin(), ignored.end(), entry) == ignored.end()) listed.insert(entry);
  }
  std::vector<std::string> out;
  for (const auto& entry : listed) {
    if (entry.ends_with(".py") || fs::path(entry).filename() == ".gitignore") out.push_back(entry);
  }
  return out;
}

// The members of `listing` that are `path` or lie below it.
std::vector<std::string> at_or_below(const std::vector<std::string>& listing, const std::string& path) {
  std::vector<std::string> out;
  for (const auto& entry : listing) {
    if (entry == path || entry.starts_with(path + "/")) out.push_back(entry);
  }
  return out;
}

// A work tree with ignore rules in several places: every file is a .py file,
// `tracked` are committed even where ignored, and `root` is the folder below
// the top that is indexed. A rules file named "excludes" lies outside the
// tree and is core.excludesFile; one named "xdg" is git's default excludes
// file under XDG_CONFIG_HOME.
struct RulesCase {
  std::vector<std::pair<std::string, std::string>> rules;
  std::vector<std::string> files;
  std::vector<std::string> tracked;
  std::string root;
  std::vector<std::string> nested_repositories;
};

const std::vector<RulesCase>& rules_cases() {
  static const std::vector<RulesCase> table = {
      // Deeper files speak for their own folder, before the files above.
      {{{".gitignore", "*.log.py\n/top.py\nbuild_out/\n"},
        {"sub/.gitignore", "!keep.log.py\n/top.py\ninner/x.py\n**/deep.py\n"},
        {"sub/deeper/.gitignore", "keep.log.py\n"}},
       {"a.log.py", "keep.log.py", "sub/a.log.py", "sub/keep.log.py", "sub/deeper/keep.log.py",
        "sub/deeper/other.log.py", "top.py", "sub/top.py", "sub/a/top.py", "x/top.py",
        "sub/inner/x.py", "inner/x.py", "sub/q/inner/x.py", "sub/a/b/deep.py", "deep.py",
        "build_out/o.py", "sub/build_out/o.py"},
       {},
       "",
       {}},
      // Nothing below an ignored folder comes back, whatever a rule says; a
      // folder that is not ignored can have its files re-included.
      {{{".gitignore",
         "vendor/\n!vendor/keep.py\ngen/*\n!gen/keep.py\ndocs/**\n!docs/api/\n!docs/api/**\n"
         "out.py/\n"},
        {"vendor/.gitignore", "!*.py\n"},
        {"gen/.gitignore", "!*.py\n"}},
       {"vendor/keep.py", "vendor/x.py", "vendor/deep/z.py", "gen/keep.py", "gen/x.py", "gen/sub/y.py", "docs/d.py",
        "docs/api/p.py", "docs/api/v1/q.py", "out.py", "sub/out.py/f.py"},
       {"vendor/x.py"},
       "",
       {}},
      // .gitignore before info/exclude before the excludes file; tracked
      // files that the rules ignore stay out.
      {{{"excludes", "g1.py\ng2.py\ng3.py\n"},
        {".git/info/exclude", "!g2.py\ni1.py\ni2.py\n"},
        {".gitignore", "!g3.py\n!i1.py\ntracked_dir/\n*.gen.py\n"}},
       {"g1.py", "g2.py", "g3.py", "i1.py", "i2.py", "tracked_dir/t.py", "a.gen.py", "plain.py",
        "sub/g1.py"},
       {"tracked_dir/t.py", "a.gen.py", "g1.py", "plain.py"},
       "",
       {}},
      // The indexed root below the top: the rules above it still hold. A
      // repository of its own inside is none of this one's files.
      {{{".gitignore", "proj/skipped/\n*.x.py\n"},
        {"proj/.gitignore", "a/**/b.py\n\\#hash.py\ntrail.py   \n[ab]?.py\n"},
        {"xdg", "from_xdg.py\n"}},
       {"proj/a/b.py", "proj/a/x/y/b.py", "proj/b.py", "proj/#hash.py", "proj/trail.py", "proj/aa.py",
        "proj/ca.py", "proj/skipped/s.py", "proj/k.x.py", "proj/from_xdg.py", "proj/nested/n.py",
        "top.py"},
       {"proj/ca.py"},
       "proj",
       {"proj/nested"}},
  };
  return table;
}

TEST(GitIgnoreRules, AgreeWithGitOnEveryPathAndOnTheListing) {
  for (std::size_t n = 0; n < rules_cases().size(); ++n) {
    const RulesCase& c = rules_cases()[n];
    TempDir dir;
    const fs::path top = dir.path() / "top";
    fs::create_directories(top);
    git(top, {"init", "-q"});
    std::optional<EnvGuard> xdg;
    xdg.emplace("XDG_CONFIG_HOME", (dir.path() / "config").string());
    for (const auto& [file, text] : c.rules) {
      if (file == "excludes") {
        dir.write("excludes", text);
        git(top, {"config", "core.excludesFile", (dir.path() / "excludes").string()});
      } else if (file == "xdg") {
        dir.write("config/git/ignore", text);
      } else {
        dir.write("top/" + file, text);
      }
    }
    for (const auto& file : c.files) dir.write("top/" + file, "x = 1\n");
    for (const auto& nested : c.nested_repositories) git(top / nested, {"init", "-q"});
    if (!c.tracked.empty()) {
      std::vector<std::string> add{"add", "-f", "--"};
      add.insert(add.end(), c.tracked.begin(), c.tracked.end());
      git(top, add);
      git(top, {"commit", "-qm", "tracked"});
    }
    const fs::path root = top / c.root;

    // Every file and folder under the root, as git judges it.
    std::vector<std::pair<std::string, bool>> paths;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      const std::string name = it->path().filename().string();
      const std::string relative = it->path().lexically_relative(root).generic_string();
      const bool is_dir = it->is_directory();
      if (name == ".git" || std::find(c.nested_repositories.begin(), c.nested_repositories.end(),
                                      (fs::path(c.root) / relative).generic_string()) !=
                                c.nested_repositories.end()) {
        it.disable_recursion_pending();
        continue;
      }
      paths.emplace_back(relative, is_dir);
    }
    std::string asked;
    for (const auto& [path, is_dir] : paths) asked += path + '\0';
    const auto answer = split_nul(git_output(root, {"check-ignore", "-z", "--no-index", "--stdin"}, asked));
    const std::set<std::string> git_ignored(answer.begin(), answer.end());
    ASSERT_FALSE(git_ignored.empty()) << "case " << n;

    auto sources = indexing::locate_ignore_sources(root, std::chrono::seconds(30));
    ASSERT_TRUE(sources.has_value()) << "case " << n;
    indexing::WorkTreeIgnores ignores(std::move(*sources));
    for (const auto& [path, is_dir] : paths) {
      EXPECT_EQ(ignores.ignored(path, is_dir), git_ignored.count(path) == 1)
          << "case " << n << ": " << path << (is_dir ? "/" : "");
    }

    auto store = storage::create_repository((dir.path() / "index.db").string());
    indexing::Indexer indexer(*store, root, dir.path() / "errors.jsonl");
    std::vector<std::string> discovered;
    for (const auto& path : indexer.discover_files()) {
      discovered.push_back(path.lexically_relative(root).generic_string());
    }
    EXPECT_EQ(discovered, git_listing(root)) << "case " << n;
    // Each path named alone is taken or left as the whole listing has it.
    for (const auto& [path, is_dir] : paths) {
      std::vector<std::string> alone;
      for (const auto& found : indexer.discover_files({root / path})) {
        alone.push_back(found.lexically_relative(root).generic_string());
      }
      EXPECT_EQ(alone, at_or_below(discovered, path)) << "case " << n << ": " << path;
    }
  }
}

// "**/" repeated makes git's own matcher backtrack for minutes over a deep
// path; inside a git work tree the line must cost what "**/" once costs, and
// mean the same, for tracked and untracked files alike.
TEST_F(Discovery, ARepeatedGlobstarInsideGitMeansWhatOneDoes) {
  git(root, {"init", "-q"});
  const std::string deep = "a/b/c/d/e/f/g/h/";
  for (const char* name : {"xab.py", "keep.py"}) {
    write(name, "x = 1\n");
    write(deep + name, "x = 1\n");
    write("tracked/" + deep + name, "x = 1\n");
  }
  git(root, {"add", "tracked"});
  git(root, {"commit", "-qm", "tracked"});
  write(".gitignore", "**/*ab.py\n");
  const auto expected = git_listing(root);
  ASSERT_EQ(expected.size(), 4u);
  std::string hostile;
  for (int i = 0; i < 30; ++i) hostile += "**/";
  write(".gitignore", hostile + "*ab.py\n");
  EXPECT_EQ(discovered(), expected);
}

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

// A package folder named like a build output inside a source folder holds
// sources, tracked or not, under git and in the walk alike; real outputs
// beside the sources stay out.
TEST_F(Discovery, APackageNamedLikeABuildOutputInsideSourcesIsIndexed) {
  for (const bool with_git : {true, false}) {
    SCOPED_TRACE(with_git ? "git" : "walk");
    root = temp.path() / (with_git ? "git" : "walk");
    fs::create_directories(root);
    open_store(with_git ? "git.db" : "walk.db");
    if (with_git) git(root, {"init", "-q"});
    write("src/main/java/org/x/build/Builder.java", "class Builder {}\n");
    write("build/classes/Gen.java", "class Gen {}\n");
    write("tool/target/Gen.java", "class Gen {}\n");
    if (with_git) {
      git(root, {"add", "-f", "-A"});
      git(root, {"commit", "-qm", "init"});
    }
    write("src/test/java/org/x/build/BuilderTest.java", "class BuilderTest {}\n");
    EXPECT_EQ(discovered(), (std::vector<std::string>{"src/main/java/org/x/build/Builder.java",
                                                      "src/test/java/org/x/build/BuilderTest.java"}));
  }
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

TEST_F(Discovery, ARepositoryOnlyTheEnvironmentNamesIsNotRead) {
  // No .git entry at or above the root: a repository named by the server's
  // environment is some other use's, and the tree is walked.
  const fs::path git_dir = temp.path() / "elsewhere.git";
  const EnvGuard named_dir("GIT_DIR", git_dir.string());
  const EnvGuard named_tree("GIT_WORK_TREE", root.string());
  git(root, {"init", "-q"});
  write("kept.py", "x = 1\n");
  write("excluded.py", "x = 1\n");
  std::ofstream(git_dir / "info" / "exclude") << "excluded.py\n";
  EXPECT_EQ(discovered(), (std::vector<std::string>{"excluded.py", "kept.py"}));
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

// Tracked, untracked and walked alike: a vendored folder's files are left
// out, a hand-kept vendor/ folder's are not, and the switch takes them all.
TEST_F(Discovery, VendoredFoldersAreLeftOutUnlessAskedFor) {
  write("go.mod", "module example.com/m\n");
  write("main.go", "package main\n");
  write("vendor/modules.txt", "# golang.org/x/net v0.1.0\n");
  write("vendor/golang.org/x/net/http.go", "package net\n");
  write("tools/vendor/own.go", "package vendor\n");
  const std::vector<std::string> without{"go.mod", "main.go", "tools/vendor/own.go"};
  const std::vector<std::string> with{"go.mod", "main.go", "tools/vendor/own.go", "vendor/golang.org/x/net/http.go"};
  EXPECT_EQ(discovered(), without);  // walked
  git(root, {"init", "-q"});
  write("vendor/golang.org/x/net/untracked.go", "package net\n");
  EXPECT_EQ(discovered(), without);  // untracked
  git(root, {"add", "-A"});
  git(root, {"commit", "-qm", "init"});
  fs::remove(root / "vendor/golang.org/x/net/untracked.go");
  EXPECT_EQ(discovered(), without);  // tracked
  const EnvGuard indexed("QUARNO_INDEX_VENDORED", "yes");
  EXPECT_EQ(discovered(), with);
  fs::remove_all(root / ".git");
  EXPECT_EQ(discovered(), with);
}

// A path named alone (force_reindex) meets the checks the walk of the whole
// tree makes on its way: with git, and by the walk of a tree without it.
TEST_F(Discovery, ANamedPathIsTakenOrLeftAsTheWholeTreesDiscoveryDoes) {
  write(".gitignore", "*.gen.py\nsecret/\n");
  for (const char* file : {"a/b.py", "a/c.ts", "gone.py", "tracked.gen.py", "node_modules/dep/index.js",
                           "vendor/modules.txt", "vendor/x/y.go", "go.mod", "src/[x].py", "src/x.py"}) {
    write(file, "x = 1\n");
  }
  git(root, {"init", "-q"});
  git(root, {"add", "-A"});
  git(root, {"add", "-f", "tracked.gen.py"});
  git(root, {"commit", "-qm", "init"});
  fs::remove(root / "gone.py");
  write("untracked.py", "x = 1\n");
  write("secret/key.py", "x = 1\n");
  write("nested/inner.py", "x = 1\n");
  git(root / "nested", {"init", "-q"});
  fs::create_symlink("a/b.py", root / "link.py");
  struct Case {
    const char* path;
    std::vector<std::string> with_git;
  };
  const std::vector<Case> cases = {
      {"a/b.py", {"a/b.py"}},
      {"a", {"a/b.py", "a/c.ts"}},
      {"untracked.py", {"untracked.py"}},
      {"src/[x].py", {"src/[x].py"}},  // no pattern: not src/x.py too
      {"gone.py", {}},
      {"missing/dir", {}},
      {"tracked.gen.py", {}},
      {"secret/key.py", {}},
      {"node_modules/dep/index.js", {}},
      {"vendor/x/y.go", {}},
      {"vendor", {}},
      {"nested/inner.py", {}},
      {"nested", {}},
      {"link.py", {}},
  };
  for (const bool with_git : {true, false}) {
    SCOPED_TRACE(with_git ? "git" : "walk");
    if (!with_git) fs::remove_all(root / ".git");
    const auto whole = discovered();
    for (const auto& c : cases) {
      std::vector<std::string> alone;
      for (const auto& path : indexer->discover_files({root / c.path})) {
        alone.push_back(path.lexically_relative(root).generic_string());
      }
      EXPECT_EQ(alone, at_or_below(whole, c.path)) << c.path;
      if (with_git) EXPECT_EQ(alone, c.with_git) << c.path;
    }
  }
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

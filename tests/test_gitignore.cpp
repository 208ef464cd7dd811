// The ignore matcher is checked against git itself: for each ignore file of the
// table, every listed path must get the answer `git check-ignore` gives.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "quarno/git/subprocess.h"
#include "quarno/indexing/gitignore.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using quarno::testing::TempDir;
using quarno::indexing::GitignoreSpec;
using quarno::indexing::parse_gitignore;
using quarno::git::run_process;

namespace {

// One ignore file and the paths to test against it, checked in a fresh repository.
struct Case {
  std::string gitignore;
  std::vector<std::string> paths;  // a trailing "/" makes a directory
};

const std::vector<Case>& cases() {
  // The cases cover negation, directory-only and anchored patterns, globstars, character classes,
  // escaped "#" and "!", trailing spaces, CRLF line ends, and re-inclusion below an excluded
  // directory. The table is built once on first use.
  static const std::vector<Case> table = {
      {"*.log\n!important.log\n",
       {"a.log", "important.log", "sub/", "sub/b.log", "sub/important.log", "x.txt"}},
      {"build/\n",
       {"build/", "build/x.py", "sub/", "sub/build/", "sub/build/y.py", "other/", "other/build"}},
      {"/root.txt\nsub/*.c\n/*.h\n",
       {"root.txt", "sub/", "sub/root.txt", "sub/a.c", "sub/deep/", "sub/deep/a.c", "a.c",
        "x/", "x/sub/", "x/sub/a.c", "top.h", "x/top.h"}},
      {"**/cache\nlogs/**\na/**/z.txt\n",
       {"cache/", "cache/f", "x/", "x/y/", "x/y/cache/", "x/y/cache/f", "logs/", "logs/a",
        "logs/b/", "logs/b/c", "a/", "a/z.txt", "a/b/", "a/b/z.txt", "a/b/c/", "a/b/c/z.txt",
        "b/", "b/z.txt"}},
      {"foo?.py\nbar[0-9].py\nbaz[!a-c].py\n[[:digit:]]x\nq[]]z\n",
       {"foo1.py", "foo12.py", "bar5.py", "barx.py", "baza.py", "bazd.py", "7x", "ax", "q]z",
        "qz"}},
      {"# comment\n\\#hash\n\\!bang\n  \nspace\\ \ntrail   \n",
       {"# comment", "#hash", "!bang", "space ", "space", "trail", "trail   "}},
      {"build/\n!build/keep.py\n", {"build/", "build/keep.py", "build/other.py"}},
      {"build/*\n!build/keep.py\n",
       {"build/", "build/keep.py", "build/x.py", "build/sub/", "build/sub/keep.py"}},
      {"a**b\n*.[oa]\n", {"ab", "axxb", "a/", "a/b", "x.o", "y.a", "z.c"}},
      {"doc/frotz/\n",
       {"doc/", "doc/frotz/", "doc/frotz/f", "a/", "a/doc/", "a/doc/frotz/", "a/doc/frotz/f"}},
      {"crlf.txt\r\nother\r\n", {"crlf.txt", "other", "keep.txt"}},
      {"*\n!*/\n!*.py\n", {"a.py", "a.txt", "d/", "d/b.py", "d/b.txt"}},
      {"d/**/\n*.tmp\n!keep/*.tmp\n",
       {"d/", "d/e/", "d/e/f.py", "d/g.py", "x.tmp", "keep/", "keep/x.tmp", "keep/s/",
        "keep/s/y.tmp"}},
  };
  return table;
}

// Asks git which of `paths` are ignored. Trailing slashes are stripped, because git learns from
// the filesystem what is a directory. Input and output are NUL-separated through -z, and
// --no-index keeps tracking out of the answer.
std::set<std::string> git_ignored(const fs::path& repo, const std::vector<std::string>& paths) {
  std::string input;
  for (auto path : paths) {
    if (path.back() == '/') path.pop_back();
    input += path;
    input.push_back('\0');
  }
  const auto result = run_process({"git", "check-ignore", "-z", "--no-index", "--stdin"}, repo,
                                  input, std::chrono::seconds(30));
  std::set<std::string> ignored;
  std::string current;
  // Each NUL ends one reported path; empty fields are skipped.
  for (char c : result.out) {
    if (c == '\0') {
      if (!current.empty()) ignored.insert(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  return ignored;
}

}  // namespace

TEST(Gitignore, AgreesWithGitCheckIgnore) {
  for (const auto& c : cases()) {
    TempDir dir;
    const auto init = run_process({"git", "init", "-q"}, dir.path(), "", std::chrono::seconds(30));
    ASSERT_EQ(init.exit_code, 0);
    dir.write(".gitignore", c.gitignore);
    for (const auto& path : c.paths) {
      // A trailing "/" is created as a directory, so git sees the same kind of entry that the
      // matcher is told about through the slash.
      if (path.back() == '/') {
        fs::create_directories(dir.path() / path);
      } else {
        dir.write(path, "x");
      }
    }
    const auto expected = git_ignored(dir.path(), c.paths);
    // Every case has at least one ignored path, so an empty answer from git means the query failed
    // rather than that nothing matched.
    ASSERT_FALSE(expected.empty()) << c.gitignore;
    const auto rules = parse_gitignore(c.gitignore);
    for (const auto& path : c.paths) {
      std::string plain = path;
      // The matcher gets the path with its slash, and the set lookup uses it without.
      if (plain.back() == '/') plain.pop_back();
      EXPECT_EQ(rules.spec.match_file(path), expected.count(plain) == 1)
          << "path '" << path << "' with .gitignore:\n"
          << c.gitignore;
    }
  }
}

TEST(Gitignore, NegationFlagLooksPastLeadingSpace) {
  // A "!" inside a comment or after a backslash is no negation. A "!" after leading spaces is, as
  // is one on a last line without a newline.
  EXPECT_FALSE(parse_gitignore("*.log\n# !not a negation\n\\!literal\n").has_negation);
  EXPECT_TRUE(parse_gitignore("*.log\n  !keep.log\n").has_negation);
  EXPECT_TRUE(parse_gitignore("build/\n!build/keep.py").has_negation);
}

TEST(Gitignore, EmptyAndDegenerateLinesMatchNothing) {
  // Blank, comment-only, bare "!" and bare "/" lines, an unclosed bracket and a trailing backslash
  // must each match no path.
  const auto spec = GitignoreSpec::from_lines({"", "   ", "#x", "!", "/", "[unclosed", "tail\\"});
  for (const char* path : {"x", "a/b", "[unclosed", "tail", "tail\\", "d/"}) {
    EXPECT_FALSE(spec.match_file(path)) << path;
  }
}

TEST(Gitignore, RepeatedGlobstarsMatchAsOneWhateverTheDepth) {
  // A run of "**/" means what one does; git's own matcher backtracks over
  // each of them, so git is asked about the single one.
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "d/";
  const std::vector<std::string> paths = {"ab", "xab", "xac", "a/", "a/xab", "a/xac", "yab/", "yab/f",
                                          deep, deep + "xab", deep + "xac", deep + "ab/", deep + "ab/y"};
  TempDir dir;
  ASSERT_EQ(run_process({"git", "init", "-q"}, dir.path(), "", std::chrono::seconds(30)).exit_code, 0);
  dir.write(".gitignore", "**/*ab\n");
  for (const auto& path : paths) {
    if (path.back() == '/') {
      fs::create_directories(dir.path() / path);
    } else {
      dir.write(path, "x");
    }
  }
  const auto expected = git_ignored(dir.path(), paths);
  for (const int runs : {1, 18, 30}) {
    std::string pattern;
    for (int i = 0; i < runs; ++i) pattern += "**/";
    const auto spec = GitignoreSpec::from_lines({pattern + "*ab"});
    for (const auto& path : paths) {
      std::string plain = path;
      if (plain.back() == '/') plain.pop_back();
      EXPECT_EQ(spec.match_file(path), expected.count(plain) == 1) << runs << " runs, " << path;
    }
  }
  // Thousands of levels below the root: one pass over the path per pattern.
  std::string deeper;
  // This builds 3000 "level/" components, 18000 bytes in all.
  for (int i = 0; i < 3000; ++i) deeper += "level/";
  // The first pattern is 90 stars followed by "ab" and has no "/", so it is tried against the last
  // path component only.
  const auto spec = GitignoreSpec::from_lines({std::string(30 * 3, '*') + "ab", "**/**/**/**/**/x*y*z"});
  EXPECT_TRUE(spec.match_file(deeper + "xab"));  // a pattern without "/" looks at the last name
  EXPECT_FALSE(spec.match_file(deeper + "xac"));
  EXPECT_TRUE(spec.match_file(deeper + "x-y-z"));
  EXPECT_FALSE(spec.match_file(deeper + "x-y"));
}

// The stamp that lets a working tree's change set be used again: every change
// git would see breaks it, changes git never looks at keep it, and a tree it
// cannot vouch for gets none. Then the change sets themselves, asked again
// after a commit, a moved base, an edit and a checkout.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "stamp_fixture.h"
#include "quarno/tools/composite_changes.h"
#include "quarno/tools/work_tree_stamp.h"

namespace quarno::testing {

namespace {

void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

bool never_skipped(const std::string&) { return false; }

std::optional<tools::WorkTreeStamp> take(const fs::path& root, bool (*skipped)(const std::string&)) {
  return tools::WorkTreeStamp::take(root, skipped, std::chrono::system_clock::now());
}

bool store_folder(const std::string& path) { return path.starts_with("store/"); }

// A repository with a tracked file in a folder, an untracked one, an empty
// untracked folder, an ignored folder and a branch beside main.
fs::path make_repository(const TempDir& temp, const std::string& name) {
  const fs::path root = temp.path() / name;
  temp.write(name + "/src/a.txt", "alpha\n");
  temp.write(name + "/src/b.txt", "beta\n");
  temp.write(name + "/.gitignore", "build/\n");
  git(root, {"init", "-q", "-b", "main"});
  git(root, {"add", "-A"});
  git(root, {"commit", "-q", "-m", "initial"});
  git(root, {"branch", "other"});
  temp.write(name + "/notes.txt", "untracked\n");
  temp.write(name + "/build/out.o", "object\n");
  temp.write(name + "/store/index.db", "store\n");
  fs::create_directories(root / "empty" / "deeper");
  return root;
}

TEST(WorkTreeStamp, BreaksOnEveryChangeGitWouldSeeAndOnNoOther) {
  const std::vector<StampCase> cases = {
      {"a tracked file rewritten to the same size", [](const fs::path& r) { write_file(r / "src/a.txt", "ALPHA\n"); }, true},
      {"a tracked file removed", [](const fs::path& r) { fs::remove(r / "src/b.txt"); }, true},
      {"a file made beside tracked ones", [](const fs::path& r) { write_file(r / "src/c.txt", "c\n"); }, true},
      {"a file made in an empty untracked folder",
       [](const fs::path& r) { write_file(r / "empty/deeper/new.txt", "n\n"); }, true},
      {"an ignore file edited", [](const fs::path& r) { write_file(r / ".gitignore", "build\n"); }, true},
      {"an attributes file made", [](const fs::path& r) { write_file(r / "src/.gitattributes", "* -text\n"); }, true},
      {"the repository's excludes written", [](const fs::path& r) { write_file(r / ".git/info/exclude", "x\n"); }, true},
      {"a file staged", [](const fs::path& r) { git(r, {"add", "notes.txt"}); }, true},
      {"a checkout", [](const fs::path& r) {
         write_file(r / "src/a.txt", "changed on other\n");
         git(r, {"checkout", "-q", "-b", "third"});
         git(r, {"commit", "-q", "-am", "on third"});
         git(r, {"checkout", "-q", "main"});
       }, true},
      {"a mode changed", [](const fs::path& r) { ::chmod((r / "src/a.txt").c_str(), 0755); }, true},
      {"a file made in an ignored folder", [](const fs::path& r) { write_file(r / "build/more.o", "o\n"); }, false},
      {"the store's files written", [](const fs::path& r) { write_file(r / "store/index.db-wal", "w\n"); }, false},
  };
  TempDir temp;
  std::vector<fs::path> roots;
  for (std::size_t i = 0; i < cases.size(); ++i) roots.push_back(make_repository(temp, "r" + std::to_string(i)));
  let_changes_settle();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto stamp = take(roots[i], store_folder);
    ASSERT_TRUE(stamp);
    EXPECT_TRUE(stamp->holds());
    cases[i].change(roots[i]);
    EXPECT_EQ(stamp->holds(), !cases[i].breaks);
  }
}

TEST(WorkTreeStamp, NoneWhereItCannotVouchForGit) {
  TempDir temp;
  const fs::path root = make_repository(temp, "repo");
  const fs::path module = make_repository(temp, "module");
  const fs::path with_module = make_repository(temp, "outer");
  git(with_module, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", module.string(), "mod"});
  git(with_module, {"commit", "-q", "-m", "module"});
  let_changes_settle();
  EXPECT_TRUE(take(root, never_skipped));
  // Below the top of the work tree, or beside a submodule.
  EXPECT_FALSE(take(root / "src", never_skipped));
  EXPECT_FALSE(take(with_module, never_skipped));
  // A file changed a moment ago could change again within the same tick.
  write_file(root / "src/a.txt", "again\n");
  EXPECT_FALSE(take(root, never_skipped));
}

std::vector<std::string> listed(const tools::ChangeSet& set) {
  std::vector<std::string> out;
  for (const auto& file : set.files) out.push_back(file.path + " " + file.status + (file.untracked ? " untracked" : ""));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(WorkTreeStamp, AChangeSetAskedAgainShowsWhatChangedSinceItsLastAsk) {
  TempDir temp;
  const fs::path root = make_repository(temp, "repo");
  const fs::path store = root / "store" / "index.db";
  write_file(root / "src/a.txt", "alpha 2\n");
  git(root, {"commit", "-q", "-am", "second"});
  git(root, {"branch", "base", "HEAD~1"});
  const auto ask = [&](const char* base) {
    const tools::ChangeSet set = tools::collect_changes(root, std::string(base), std::nullopt, store);
    EXPECT_FALSE(set.error);
    return listed(set);
  };
  const std::vector<std::string> first = {"notes.txt added untracked", "src/a.txt modified"};
  let_changes_settle();
  EXPECT_EQ(ask("base"), first);
  EXPECT_EQ(ask("base"), first);
  // The base moves to the tip, then the untracked file is committed: the
  // base's merge point is the same, only the index says it is tracked now.
  git(root, {"branch", "-f", "base", "main"});
  EXPECT_EQ(ask("base"), std::vector<std::string>{"notes.txt added untracked"});
  git(root, {"add", "notes.txt"});
  git(root, {"commit", "-q", "-m", "notes"});
  EXPECT_EQ(ask("base"), std::vector<std::string>{"notes.txt added"});

  let_changes_settle();
  EXPECT_EQ(ask("main"), std::vector<std::string>{});
  write_file(root / "src/b.txt", "BETA\n");
  EXPECT_EQ(ask("main"), std::vector<std::string>{"src/b.txt modified"});

  // From where main left other, before and after a checkout of other.
  let_changes_settle();
  const std::vector<std::string> on_main = {"notes.txt added", "src/a.txt modified", "src/b.txt modified"};
  EXPECT_EQ(ask("other"), on_main);
  git(root, {"checkout", "-q", "-f", "other"});
  EXPECT_EQ(ask("other"), std::vector<std::string>{});
}

}  // namespace

}  // namespace quarno::testing

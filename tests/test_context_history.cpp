// The latest commits as git gives them, and the context pack they sway: of
// two symbols the task's words match alike, the one in the file changed
// lately, or changed by past commits whose subjects are in the task's words,
// ranks first.

#include <gtest/gtest.h>

#include "index_fixture.h"
#include "quarno/git/recent_commits.h"
#include "quarno/tools/context_builder.h"

namespace quarno::testing {
namespace {

class ContextHistory : public IndexFixture {
 protected:
  // Each commit a minute after the one before: git lists newest first.
  void commit(const std::string& message) {
    const EnvGuard date("GIT_COMMITTER_DATE", next_date());
    git(root, {"add", "-A"});
    git(root, {"commit", "-q", "-m", message});
  }
  void merge(const std::string& branch) {
    const EnvGuard date("GIT_COMMITTER_DATE", next_date());
    git(root, {"merge", "-q", "--no-ff", "-m", "merge " + branch, branch});
  }

 private:
  std::string next_date() { return "@" + std::to_string(1700000000 + 60 * ++commits_) + " +0000"; }
  int commits_ = 0;
};

using Commits = std::vector<std::pair<std::string, std::vector<std::string>>>;

Commits read(const fs::path& root, std::size_t count) {
  Commits out;
  for (auto& c : git::read_recent_commits(root, count)) out.emplace_back(c.subject, c.paths);
  return out;
}

TEST_F(ContextHistory, ReadsTheLatestCommitsNewestFirst) {
  EXPECT_TRUE(read(root, 10).empty()) << "no repository";
  git(root, {"init", "-q", "-b", "main"});
  EXPECT_TRUE(read(root, 10).empty()) << "no commit yet";

  write("old.py", "a = 1\n");
  write("often.py", "b = 1\n");
  commit("first");
  write("often.py", "b = 2\n");
  write("pkg/new name.py", "c = 1\n");
  commit("second: with a colon");
  git(root, {"checkout", "-q", "-b", "side"});
  write("often.py", "b = 3\n");
  commit("side");
  git(root, {"checkout", "-q", "main"});
  merge("side");

  // The merge changes nothing of its own.
  EXPECT_EQ(read(root, 10), (Commits{{"side", {"often.py"}},
                                     {"second: with a colon", {"often.py", "pkg/new name.py"}},
                                     {"first", {"often.py", "old.py"}}}));
  EXPECT_EQ(read(root, 1).size(), 1u) << "only the commits asked for";
  // A root below the top of the work tree has its paths as the store does,
  // and nothing of the files outside it.
  const auto below = read(root / "pkg", 10);
  for (const auto& [subject, paths] : below) {
    EXPECT_EQ(paths, (subject == "second: with a colon" ? std::vector<std::string>{"new name.py"}
                                                        : std::vector<std::string>{}))
        << subject;
  }
}

TEST_F(ContextHistory, TheFileHistoryTellsOfRanksFirstAmongEqualMatches) {
  const std::string task = "the config file is not found";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"pkg/alpha.py", "def read_config_file(path):\n    return open(path).read()\n"},
      {"pkg/beta.py", "def load_config_file(path):\n    return open(path).read()\n"},
  };
  for (const auto& [file, text] : files) write(file, text);
  indexer->full_index();
  auto first = [&](const std::optional<fs::path>& at) {
    tools::ContextBuilder builder(*store, at);  // a builder reads the history anew
    const auto pack = builder.build_context_pack(task, 800);
    return pack.symbols.empty() ? std::string() : pack.symbols.front().at("fqn").get<std::string>();
  };
  // Without git the two tie, as without a root.
  EXPECT_EQ(first(root), first(std::nullopt));

  struct Change {
    std::size_t file;
    std::string subject;
  };
  struct Case {
    std::string what;
    std::vector<Change> changes;  // after a commit adding both
    std::string first;
  };
  const std::vector<Case> cases = {
      {"changed lately", {{0, "tidy"}}, "pkg.alpha.read_config_file"},
      {"changed lately", {{1, "tidy"}}, "pkg.beta.load_config_file"},
      {"a past subject in the task's words, past a later change",
       {{1, "Look for the config file in the home folder"}, {0, "tidy"}},
       "pkg.beta.load_config_file"},
  };
  for (const auto& c : cases) {
    fs::remove_all(root / ".git");
    git(root, {"init", "-q", "-b", "main"});
    for (const auto& [file, text] : files) write(file, text);
    commit("add both");
    for (const auto& change : c.changes) {
      write(files[change.file].first, files[change.file].second + "# " + change.subject + "\n");
      commit(change.subject);
    }
    EXPECT_EQ(first(root), c.first) << c.what;
  }

  // One builder follows HEAD: the history it keeps is read again once a new
  // commit has changed the store.
  fs::remove_all(root / ".git");
  git(root, {"init", "-q", "-b", "main"});
  commit("add both");
  tools::ContextBuilder kept(*store, root);
  auto kept_first = [&] {
    indexer->delta_index();
    const auto pack = kept.build_context_pack(task, 800);
    return pack.symbols.empty() ? std::string() : pack.symbols.front().at("fqn").get<std::string>();
  };
  int edits = 0;
  for (std::size_t i : {0u, 1u, 1u}) {
    write(files[i].first, files[i].second + "# edit " + std::to_string(++edits) + "\n");
    commit("tidy");
    EXPECT_EQ(kept_first(), i == 0 ? "pkg.alpha.read_config_file" : "pkg.beta.load_config_file") << i;
  }
}

}  // namespace
}  // namespace quarno::testing

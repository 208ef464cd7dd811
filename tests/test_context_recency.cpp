// How lately git saw each file change, and the context pack it sways: of two
// symbols the task's words match alike, the one in the file changed lately
// ranks first.

#include <gtest/gtest.h>

#include "index_fixture.h"
#include "quarno/git/recent_files.h"
#include "quarno/tools/context_builder.h"

namespace quarno::testing {
namespace {

class ContextRecency : public IndexFixture {
 protected:
  // Each commit a minute after the one before: git lists newest first.
  void commit(const std::string& message) {
    const EnvGuard date("GIT_COMMITTER_DATE", "@" + std::to_string(1700000000 + 60 * ++commits_) + " +0000");
    git(root, {"add", "-A"});
    git(root, {"commit", "-q", "-m", message});
  }
  void merge(const std::string& branch) {
    const EnvGuard date("GIT_COMMITTER_DATE", "@" + std::to_string(1700000000 + 60 * ++commits_) + " +0000");
    git(root, {"merge", "-q", "--no-ff", "-m", "merge " + branch, branch});
  }

 private:
  int commits_ = 0;
};

TEST_F(ContextRecency, ReadsHowLatelyAndHowOftenEachFileChanged) {
  EXPECT_TRUE(git::read_recent_files(root, 200, 20).empty()) << "no repository";
  git(root, {"init", "-q", "-b", "main"});
  EXPECT_TRUE(git::read_recent_files(root, 200, 20).empty()) << "no commit yet";

  write("old.py", "a = 1\n");
  write("often.py", "b = 1\n");
  commit("first");
  write("often.py", "b = 2\n");
  write("pkg/new name.py", "c = 1\n");
  commit("second");
  git(root, {"checkout", "-q", "-b", "side"});
  write("often.py", "b = 3\n");
  commit("side");
  git(root, {"checkout", "-q", "main"});
  merge("side");

  // Ages: "side" 0 (the merge itself is no change of its own), "second" 1,
  // "first" 2; a half-life of one commit halves each step back.
  const auto recent = git::read_recent_files(root, 200, 1);
  EXPECT_EQ(recent.size(), 3u);
  EXPECT_DOUBLE_EQ(recent.at("often.py"), 1 + 0.5 + 0.25);
  EXPECT_DOUBLE_EQ(recent.at("pkg/new name.py"), 0.5);
  EXPECT_DOUBLE_EQ(recent.at("old.py"), 0.25);
  EXPECT_FALSE(git::read_recent_files(root, 1, 1).contains("old.py")) << "only the commits asked for";
  // A root below the top of the work tree has its paths as the store does.
  const auto below = git::read_recent_files(root / "pkg", 200, 1);
  EXPECT_EQ(below.size(), 1u);
  EXPECT_DOUBLE_EQ(below.at("new name.py"), 0.5);
}

TEST_F(ContextRecency, TheFileChangedLatelyRanksFirstAmongEqualMatches) {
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
  // Without git the two tie, as without a root; with it, the file changed
  // after both were added goes first, whichever it is.
  EXPECT_EQ(first(root), first(std::nullopt));
  const std::vector<std::pair<std::size_t, std::string>> cases = {
      {0, "pkg.alpha.read_config_file"},
      {1, "pkg.beta.load_config_file"},
  };
  for (const auto& [changed, fqn] : cases) {
    fs::remove_all(root / ".git");
    git(root, {"init", "-q", "-b", "main"});
    commit("both");
    write(files[changed].first, files[changed].second + "# changed\n");
    commit("change");
    EXPECT_EQ(first(root), fqn) << files[changed].first;
  }
}

}  // namespace
}  // namespace quarno::testing

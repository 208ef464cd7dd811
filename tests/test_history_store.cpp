// Periods of history found in memory against `git log --since` itself, on a
// graph with merges, renames, commits of one date and a clock that went back,
// while a background reader fills the same store.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "index_fixture.h"
#include "quarno/git/git.h"
#include "quarno/git/history_store.h"

namespace quarno::testing {
namespace {

class HistoryStore : public ::testing::Test {
 protected:
  TempDir temp;
  fs::path root = temp.path() / "repo";
  fs::path asked = root;  // the repository the comparisons read

  void SetUp() override { fs::create_directories(root); }

  void commit(const std::string& file, const std::string& text, std::int64_t committed) {
    temp.write("repo/" + file, text);
    const EnvGuard committer("GIT_COMMITTER_DATE", "@" + std::to_string(committed) + " +0000");
    // Author dates run the other way, so an order taken from them would show.
    const EnvGuard author("GIT_AUTHOR_DATE", "@" + std::to_string(2000000000 - committed) + " +0000");
    git(root, {"add", "-A"});
    git(root, {"commit", "-q", "-m", file + " at " + std::to_string(committed)});
  }

  void merge(const std::string& branch, std::int64_t committed) {
    const EnvGuard committer("GIT_COMMITTER_DATE", "@" + std::to_string(committed) + " +0000");
    git(root, {"merge", "-q", "--no-ff", "-m", "merge " + branch, branch});
  }

  // hash, then each file as status:path:old path:added:deleted
  static std::vector<std::string> lines_of(const std::vector<std::shared_ptr<const git::Commit>>& commits) {
    std::vector<std::string> lines;
    for (const auto& c : commits) {
      std::string line = c->hash + " " + c->author + " " + c->date + " " + c->subject;
      for (const auto& f : c->files) {
        line += " | " + std::string(1, f.status) + ":" + f.path + ":" + f.old_path + ":" +
                std::to_string(f.added) + ":" + std::to_string(f.deleted);
      }
      lines.push_back(line);
    }
    return lines;
  }

  std::vector<std::string> from_git(const std::string& tip, std::optional<std::int64_t> since) {
    std::vector<std::string> args{"log", "--no-merges", "-M", "--raw", "--numstat", "-z", git::kLogFormat};
    if (since) args.push_back(*git::date_option("--since", *since));
    args.push_back(tip);
    const auto r = git::run(asked, args);
    EXPECT_TRUE(r.ok) << r.error;
    std::vector<std::shared_ptr<const git::Commit>> commits;
    for (auto& c : git::parse_log(r.out)) commits.push_back(std::make_shared<const git::Commit>(std::move(c)));
    return lines_of(commits);
  }

  std::vector<std::string> from_store(const std::string& tip, std::optional<std::int64_t> since) {
    std::string error;
    const auto history = git::history_from_store(asked, *git::resolve_commit(asked, tip), since, error);
    EXPECT_TRUE(history) << error;
    return history ? lines_of(history->commits) : std::vector<std::string>{};
  }
};

TEST_F(HistoryStore, PeriodsListWhatGitLogSinceLists) {
  git(root, {"init", "-q", "-b", "main"});
  commit("a.py", "a = 1\n", 1000);
  commit("b.py", "b = 1\n", 2000);
  // Commits of one date: git takes them in the order it reached them.
  commit("c.py", "c = 1\n", 3000);
  commit("d.py", "d = 1\n", 3000);
  git(root, {"checkout", "-q", "-b", "side"});
  commit("side.py", "s = 1\n", 3000);
  git(root, {"mv", "a.py", "renamed.py"});
  commit("renamed.py", "a = 1\n", 2500);  // committed with a clock behind its parent's
  commit("side2.py", "s = 2\n", 4000);
  git(root, {"checkout", "-q", "main"});
  commit("e.py", "e = 1\n", 4000);  // the same date as the side branch's tip
  merge("side", 5000);
  commit("b.py", "b = 2\n", 6000);

  const std::vector<std::optional<std::int64_t>> periods = {std::nullopt, 1, 1000, 1001, 2000, 2499, 2500,
                                                            2501, 3000, 3001, 3500, 4000, 5000, 6000, 6001};
  for (const char* tip : {"main", "side", "main~1"}) {
    for (const auto& since : periods) {
      EXPECT_EQ(from_store(tip, since), from_git(tip, since))
          << tip << " since " << (since ? std::to_string(*since) : "the start");
    }
  }

  // A reader filling the store meanwhile, done or stopped at once, changes
  // no answer (each clone starts a store of its own).
  for (const bool read_all : {true, false}) {
    asked = temp.path() / (read_all ? "read_all" : "stopped");
    git(temp.path(), {"clone", "-q", root.string(), asked.string()});
    {
      git::HistoryReader reader(asked);
      if (read_all) reader.wait();
      EXPECT_EQ(from_store("HEAD", 2500), from_git("HEAD", 2500));
    }
    EXPECT_EQ(from_store("HEAD", std::nullopt), from_git("HEAD", std::nullopt));
  }
}

}  // namespace
}  // namespace quarno::testing

// git's own files with a named pipe in their place: git would open the pipe
// and wait without end, so each git command that opens one fails at once,
// naming it, and the commands that do not open it run as before.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "index_fixture.h"
#include "quarno/git/git.h"
#include "quarno/server/tool_server.h"

namespace quarno::testing {
namespace {

using Args = std::vector<std::string>;

class GitInputs : public IndexFixture {
 protected:
  void SetUp() override {
    IndexFixture::SetUp();
    git(root, {"init", "-q", "-b", "main"});
    write("a.py", "def a():\n    return 1\n");
    write("b.py", "def b():\n    return 1\n");
    git(root, {"add", "-A"});
    git(root, {"commit", "-q", "-m", "base"});
    write("a.py", "def a():\n    return 2\n");
  }

  // `path` becomes a named pipe for the scope of `check`.
  template <class Check>
  void with_pipe(const fs::path& path, const Check& check) {
    const fs::path kept = temp.path() / ("kept-" + path.filename().string());
    const bool existed = fs::exists(path);
    fs::create_directories(path.parent_path());
    if (existed) fs::rename(path, kept);
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
    check();
    fs::remove(path);
    if (existed) fs::rename(kept, path);
  }

  // The message of the failure when git is refused, else "ran".
  std::string outcome(const Args& args) {
    try {
      const auto result = git::run_git(root, args, "", std::chrono::seconds(20));
      return result.exit_code == 0 ? "ran" : "exit " + std::to_string(result.exit_code);
    } catch (const git::BlockedInput& blocked) {
      return blocked.what();
    }
  }
};

TEST_F(GitInputs, ACommandThatWouldOpenAPipeIsRefusedNamingIt) {
  const Args head{"rev-parse", "HEAD"};
  const Args history{"log", "-1", "--format=%H"};
  const Args tracked{"ls-files"};
  const Args untracked{"ls-files", "--others", "--exclude-standard"};
  const Args tree_diff{"diff", "--raw", "--end-of-options", "HEAD", "--"};
  const Args commit_diff{"diff", "--raw", "--end-of-options", "HEAD", "HEAD", "--"};
  const fs::path excludes = temp.path() / "excludes";
  git(root, {"config", "core.excludesFile", excludes.string()});
  struct Case {
    fs::path pipe;
    std::string named;
    std::vector<Args> refused;
    std::vector<Args> run;
  };
  const std::vector<Case> cases = {
      {root / ".git" / "HEAD", ".git/HEAD", {head, history, tracked, commit_diff}, {}},
      {root / ".git" / "index", ".git/index", {tracked, untracked, tree_diff}, {head, history, commit_diff}},
      {root / ".git" / "info" / "exclude", ".git/info/exclude", {untracked, tree_diff}, {tracked, commit_diff}},
      {excludes, excludes.string() + " (the excludes file)", {untracked, tree_diff}, {tracked, history}},
      {root / ".gitignore", ".gitignore", {untracked}, {tracked, tree_diff}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    with_pipe(c.pipe, [&] {
      for (const Args& args : c.refused) {
        EXPECT_EQ(outcome(args), "git cannot run: " + c.named + " is a named pipe, not a file, and git would wait on it")
            << args.front();
      }
      for (const Args& args : c.run) EXPECT_EQ(outcome(args), "ran") << args.front();
    });
  }
}

// A tool call answers with the cause.
TEST_F(GitInputs, ToolsAnswerWithTheFileInTheWay) {
  server::ToolServer server(*store, root);
  with_pipe(root / ".git" / "HEAD", [&] {
    const auto answer = server.call_tool("get_recent_changes", {{"since", "1d"}});
    EXPECT_TRUE(answer.is_error);
    EXPECT_EQ(Json::parse(answer.content.at(0).text)["error"],
              "git cannot run: .git/HEAD is a named pipe, not a file, and git would wait on it");
  });
}

// A tracked file replaced by a pipe cannot be diffed: the delta pack says so
// of that file and packs the others' changes.
TEST_F(GitInputs, ATrackedFileThatIsAPipeIsReportedNotFatal) {
  indexer->full_index();
  server::ToolServer server(*store, root);
  with_pipe(root / "b.py", [&] {
    const Json pack = server.dispatch_tool("build_delta_context_pack", Json::object());
    ASSERT_FALSE(pack.contains("error")) << pack.dump();
    ASSERT_EQ(pack["symbols"].size(), 1u);
    EXPECT_EQ(pack["symbols"][0]["fqn"], "a.a");
    for (const auto& file : pack["affected_files"]) {
      if (file["path"] == "b.py") {
        EXPECT_EQ(file["error"], "a named pipe, not a file: git cannot diff it");
      } else {
        EXPECT_FALSE(file.contains("error"));
      }
    }
    EXPECT_EQ(pack["affected_files"].size(), 2u);
  });
}

}  // namespace
}  // namespace quarno::testing

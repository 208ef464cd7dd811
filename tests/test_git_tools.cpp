// The git history tools through the tool server, on temporary git
// repositories whose commits carry chosen dates.

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <set>

#include "index_fixture.h"
#include "quarno/common/errors.h"
#include "quarno/engines/treesitter.h"
#include "quarno/git/git.h"
#include "quarno/git/git_revision.h"
#include "quarno/server/tool_server.h"
#include "support/tool_calls.h"

namespace quarno::testing {
namespace {

// Returns a date that git reads as a raw timestamp, "@" then seconds since the epoch then a UTC
// offset, for `days` whole days before now. For example, days = 3 subtracts 3 × 86400 = 259200
// seconds from the current time.
std::string days_ago(int days) {
  return "@" + std::to_string(std::time(nullptr) - static_cast<std::time_t>(days) * 86400) + " +0000";
}

// Builds a three-commit history on main. old.py is committed 60 days ago by Ann, a.py and b.py 3
// days ago by Ann, and an edit to a.py's second() 1 day ago by Bob. The index is not built here,
// so tests that need symbols call full_index themselves.
class GitTools : public IndexFixture, public CallsTools {
 protected:
  void SetUp() override {
    IndexFixture::SetUp();
    git(root, {"init", "-q", "-b", "main"});
    write("old.py", "def old():\n    return 0\n");
    commit("old work", 60, "Ann");
    write("a.py",
          "def first():\n    return 1\n\n\n"
          "def second():\n    return 2\n");
    write("b.py", "def bee():\n    return 'b'\n");
    commit("add a and b", 3, "Ann");
    write("a.py",
          "def first():\n    return 1\n\n\n"
          "def second():\n    return 22\n");
    commit("change second", 1, "Bob");
    server = std::make_unique<server::ToolServer>(*store, root);
  }

  // Both the committer and the author date are pinned while the guards live, so a commit's age is
  // the same whichever date a tool reads. Only the user name is set per commit, through `-c`.
  void commit(const std::string& message, int age_days, const std::string& author) {
    const EnvGuard committed("GIT_COMMITTER_DATE", days_ago(age_days));
    const EnvGuard authored("GIT_AUTHOR_DATE", days_ago(age_days));
    git(root, {"add", "-A"});
    git(root, {"-c", "user.name=" + author, "commit", "-q", "-m", message});
  }

};

// A server built without a repository root answers each git tool with exactly this one-key object.
// It does so before looking at arguments such as limit 0 or group_by "team".
TEST_F(GitTools, WithoutRootEveryGitToolAnswersOnlyTheError) {
  server::ToolServer rootless(*store);
  const Json expected{{"error", "Repository root not configured"}};
  EXPECT_EQ(rootless.dispatch_tool("get_recent_changes", {{"limit", 0}}), expected);
  EXPECT_EQ(rootless.dispatch_tool("get_hotspots", {{"group_by", "team"}}), expected);
  EXPECT_EQ(rootless.dispatch_tool("get_branch_diff", Json::object()), expected);
}

TEST_F(GitTools, RecentChangesWithinThePeriod) {
  // The default window takes in the 3-day and 1-day commits but not the 60-day one, so old.py is
  // absent.
  const Json week = call("get_recent_changes");
  EXPECT_EQ(column(week["files"], "path"), (std::vector<std::string>{"a.py", "b.py"}));
  EXPECT_EQ(week["files"][0]["commits"], 2);
  // a.py counts as added, not modified, because the window reaches back past its creation, even
  // though it was edited later.
  EXPECT_EQ(week["files"][0]["change_type"], "added");  // created inside the week
  EXPECT_EQ(week["files"][0]["authors"], Json::array({"Ann", "Bob"}));
  EXPECT_EQ(week["files"][0]["last_commit"]["message"], "change second");
  EXPECT_EQ(week["files"][1]["change_type"], "added");
  EXPECT_EQ(week["total_count"], 2);

  // 90d reaches all three files. 36h reaches only Bob's commit, which touched a.py alone. 2w gives
  // the same two files as the default.
  EXPECT_EQ(call("get_recent_changes", {{"since", "90d"}})["total_count"], 3);
  EXPECT_EQ(call("get_recent_changes", {{"since", "36h"}})["total_count"], 1);
  EXPECT_EQ(call("get_recent_changes", {{"since", "2w"}})["total_count"], 2);

  // Over 90d the files come back as a.py, b.py, old.py. Offset 1 with limit 1 therefore yields
  // b.py, and old.py still remains, so has_more is true.
  const Json page = call("get_recent_changes", {{"since", "90d"}, {"limit", 1}, {"offset", 1}});
  EXPECT_EQ(column(page["files"], "path"), std::vector<std::string>{"b.py"});
  EXPECT_TRUE(page["has_more"]);

  // A plain calendar date ten days back, formatted in local time, reaches the 3-day and 1-day
  // commits but not the 60-day one.
  char iso[32];
  const std::time_t ten_days_ago = std::time(nullptr) - 10 * 86400;
  std::strftime(iso, sizeof iso, "%Y-%m-%d", std::localtime(&ten_days_ago));
  EXPECT_EQ(call("get_recent_changes", {{"since", iso}})["total_count"], 2);

  // An unparseable spec still gets an answer rather than a throw: an error that quotes the spec,
  // next to an empty files list.
  const Json bad = call("get_recent_changes", {{"since", "last tuesday"}});
  EXPECT_TRUE(bad["error"].get<std::string>().starts_with("Invalid time spec 'last tuesday'"));
  EXPECT_TRUE(bad["files"].empty());
}

// Only the 1-day commit falls within 2d. It changed a line inside second(), so first(), which is
// in the same file but untouched, is not reported. full_index is needed because symbols come from
// the store.
TEST_F(GitTools, ChangedSymbolsAreThoseOverlappingChangedLines) {
  indexer->full_index();
  const Json result = call("get_recent_changes", {{"since", "2d"}, {"include_symbols", true}});
  ASSERT_EQ(result["files"].size(), 1u);
  EXPECT_EQ(column(result["files"][0]["changed_symbols"], "name"), std::vector<std::string>{"second"});
}

// A feature branch gains c.py in a commit of age 0, and main is checked out again. Main therefore
// still has two recent files, while the feature branch has three.
TEST_F(GitTools, BranchesAreRevisionsNeverOptions) {
  git(root, {"checkout", "-q", "-b", "feature"});
  write("c.py", "def sea():\n    return 'c'\n");
  commit("add c", 0, "Cy");
  git(root, {"checkout", "-q", "main"});

  EXPECT_EQ(call("get_recent_changes")["total_count"], 2);
  EXPECT_EQ(call("get_recent_changes", {{"branch", "feature"}})["total_count"], 3);
  EXPECT_EQ(call("get_recent_changes", {{"branch", "nope"}})["error"], "Branch not found: nope");

  // A branch value that looks like a git option must be taken as a revision name and fail. If it
  // reached git as --output=, git would create the planted file.
  const auto planted = temp.path() / "planted";
  const Json hostile = call("get_recent_changes", {{"branch", "--output=" + planted.string()}});
  EXPECT_TRUE(hostile.contains("error"));
  EXPECT_FALSE(fs::exists(planted));
}

TEST_F(GitTools, HotspotsByFileAndComponent) {
  // For a.py, changes 2 counts both commits and authors 2 counts Ann and Bob. lines_added 7 is the
  // 6 lines added at creation plus the 1 line added by the edit, which also deleted the 1 line
  // counted in lines_deleted.
  const Json files = call("get_hotspots", {{"since", "90d"}});
  EXPECT_EQ(column(files["hotspots"], "path"), (std::vector<std::string>{"a.py", "b.py", "old.py"}));
  EXPECT_EQ(files["hotspots"][0]["changes"], 2);
  EXPECT_EQ(files["hotspots"][0]["authors"], 2);
  EXPECT_EQ(files["hotspots"][0]["lines_added"], 7);
  EXPECT_EQ(files["hotspots"][0]["lines_deleted"], 1);

  // Component grouping joins on files rows, so the index is built first. Only a.py and b.py are
  // assigned to "core", which leaves old.py out of the single component row.
  indexer->full_index();
  const auto core = store->insert_component(models::Component{std::nullopt, "core", "service", "*"});
  store->db().execute("UPDATE files SET component_id = ? WHERE path IN ('a.py', 'b.py')", core);
  const Json components = call("get_hotspots", {{"since", "90d"}, {"group_by", "component"}});
  ASSERT_EQ(components["hotspots"].size(), 1u);
  EXPECT_EQ(components["hotspots"][0]["component"], "core");
  EXPECT_EQ(components["hotspots"][0]["changes"], 2);  // commits, not files
  EXPECT_EQ(components["hotspots"][0]["files_changed"], 2);

  // Offset 2 lands on the last of the three 90d hotspots, so nothing follows. A limit of 101 is
  // rejected by throwing ValueError rather than with an error answer.
  const Json page = call("get_hotspots", {{"since", "90d"}, {"limit", 1}, {"offset", 2}});
  EXPECT_EQ(column(page["hotspots"], "path"), std::vector<std::string>{"old.py"});
  EXPECT_FALSE(page["has_more"]);
  EXPECT_THROW(call("get_hotspots", {{"limit", 101}}), ValueError);
}

// The feature branch edits first(), deletes b.py and adds c.py. Main then gains main_only.py after
// the branch point. Diffing against the merge base keeps main_only.py out, and commits_ahead
// counts only the feature commit.
TEST_F(GitTools, BranchDiffAgainstTheMergeBase) {
  git(root, {"checkout", "-q", "-b", "feature"});
  write("c.py", "def sea():\n    return 'c'\n");
  write("a.py", "def first():\n    return 100\n\n\ndef second():\n    return 22\n");
  fs::remove(root / "b.py");
  commit("feature work", 0, "Cy");
  git(root, {"checkout", "-q", "main"});
  write("main_only.py", "x = 1\n");
  commit("main moves on", 0, "Ann");
  git(root, {"checkout", "-q", "feature"});
  indexer->full_index();

  const Json diff = call("get_branch_diff", {{"include_symbols", true}});
  EXPECT_EQ(diff["head_branch"], "feature");
  EXPECT_EQ(diff["commits_ahead"], 1);
  EXPECT_EQ(column(diff["files"], "path"), (std::vector<std::string>{"a.py", "b.py", "c.py"}));
  EXPECT_EQ(column(diff["files"], "status"), (std::vector<std::string>{"modified", "deleted", "added"}));
  // In a.py only the return line of first() changed, hence +1/−1 and the single affected symbol
  // "first".
  EXPECT_EQ(diff["files"][0]["lines_added"], 1);
  EXPECT_EQ(diff["files"][0]["lines_deleted"], 1);
  EXPECT_EQ(column(diff["files"][0]["affected_symbols"], "name"), std::vector<std::string>{"first"});
  // The total of 3 is 1 line from a.py plus the 2 lines of the new c.py; the deleted b.py adds
  // none.
  EXPECT_EQ(diff["total_lines_added"], 3);

  // With limit 1 only one file is listed, while total_count still counts all 3 and truncated
  // reports the cut.
  const Json page = call("get_branch_diff", {{"base_branch", "main"}, {"head_branch", "feature"}, {"limit", 1}});
  EXPECT_EQ(page["files"].size(), 1u);
  EXPECT_EQ(page["total_count"], 3);
  EXPECT_TRUE(page["truncated"]);

}

// A failed call: the error answer, marked as an error for the client.
std::string failure_of(server::ToolServer& server, const std::string& tool, const Json& arguments) {
  // Goes through call_tool, the path a client sees, rather than dispatch_tool. It expects the
  // answer to be flagged is_error and returns the "error" field of the JSON text in the first
  // content item, or "" when that field is absent.
  const auto answer = server.call_tool(tool, arguments);
  EXPECT_TRUE(answer.is_error) << tool << " " << arguments.dump();
  return Json::parse(answer.content.at(0).text).value("error", "");
}

// Without a base the diff is taken against the branch work is merged into,
// whatever it is called; a branch that names nothing fails the call.
TEST_F(GitTools, BranchDiffDefaultsToTheRepositorysDefaultBranch) {
  // Renaming main to master checks that the default base is found under that name too.
  git(root, {"branch", "-m", "main", "master"});
  git(root, {"checkout", "-q", "-b", "feature"});
  write("c.py", "def sea():\n    return 'c'\n");
  commit("feature work", 0, "Cy");

  const Json on_master = call("get_branch_diff");
  EXPECT_EQ(on_master["base_branch"], "master");
  EXPECT_EQ(column(on_master["files"], "path"), std::vector<std::string>{"c.py"});

  // No local main or master: the branch the remote's HEAD names.
  git(root, {"branch", "-m", "master", "trunk"});
  // No remote is configured: the remote-tracking ref and the remote's HEAD are written directly,
  // which is enough for the default to resolve to origin/trunk.
  git(root, {"update-ref", "refs/remotes/origin/trunk", "trunk"});
  git(root, {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/trunk"});
  EXPECT_EQ(call("get_branch_diff")["base_branch"], "origin/trunk");

  const struct {
    Json arguments;
    std::string error;
  } failures[] = {
      {{{"base_branch", "develop"}}, "Branch not found: develop"},
      {{{"head_branch", "nope"}}, "Branch not found: nope"},
  };
  // An unknown base and an unknown head each fail the whole call with the branch named in the
  // message.
  for (const auto& f : failures) EXPECT_EQ(failure_of(*server, "get_branch_diff", f.arguments), f.error);
  // With the remote HEAD gone and no main or master left, no default base can be found, and the
  // call fails.
  git(root, {"symbolic-ref", "--delete", "refs/remotes/origin/HEAD"});
  EXPECT_TRUE(failure_of(*server, "get_branch_diff", Json::object()).starts_with("No default branch"));
}

// A period without a commit says how old the last one is and which period
// reaches it; one whose answer is empty for another reason says nothing.
TEST_F(GitTools, EmptyPeriodsNameAPeriodThatReachesTheLastCommit) {
  // The newest commit is Bob's, 1 day old. A 12h window is therefore empty, and its hint names
  // that age and the smallest whole-day spec that reaches it, 2d. A 7d window is not empty, so it
  // carries no hint.
  for (const char* tool : {"get_recent_changes", "get_hotspots"}) {
    const Json empty = call(tool, {{"since", "12h"}});
    EXPECT_EQ(empty["total_count"], 0) << tool;
    const std::string hint = empty.value("hint", "");
    EXPECT_TRUE(hint.starts_with("No commit on HEAD since '12h': its last commit (")) << hint;
    EXPECT_TRUE(hint.ends_with(") is 1 day old; since='2d' reaches it.")) << hint;
    EXPECT_EQ(call(tool, {{"since", "2d"}})["total_count"], 1) << tool;
    EXPECT_FALSE(call(tool, {{"since", "7d"}}).contains("hint")) << tool;
  }
}

// The plain directory has no .git. Both the error prefix and the empty hotspots list are required.
TEST_F(GitTools, OutsideGitTheAnswerSaysSo) {
  const auto plain = temp.path() / "plain";
  fs::create_directories(plain);
  server::ToolServer elsewhere(*store, plain);
  const Json result = elsewhere.dispatch_tool("get_hotspots", Json::object());
  EXPECT_TRUE(result["error"].get<std::string>().starts_with("Not a git repository"));
  EXPECT_TRUE(result["hotspots"].empty());
}


// Names that git writes specially (quoted, with a TAB after them, bytes that
// are not UTF-8) or that a pathspec would read as a pattern are each one
// file: every history tool names its changed symbol, and every path answered
// finds the file.
TEST_F(IndexFixture, NamesGitWritesSpeciallyKeepTheirChangedSymbols) {
  // "[ab].py" is a name that a pathspec would treat as a glob matching a.py or b.py. The two
  // escaped-byte names are not valid UTF-8. Every file gets the same two functions, and the second
  // commit changes only edited().
  const std::vector<std::string> names = {"with space.py", "with\"quote.py", "with\ttab.py", "back\\slash.py",
                                          "caf\xe9.py",    "caf\xe8.py",      "[ab].py",       "plain.py"};
  git(root, {"init", "-q", "-b", "main"});
  for (const auto& name : names) write(name, "def kept():\n    return 1\n\n\ndef edited():\n    return 1\n");
  git(root, {"add", "-A"});
  git(root, {"commit", "-q", "-m", "base"});
  for (const auto& name : names) write(name, "def kept():\n    return 1\n\n\ndef edited():\n    return 2\n");
  git(root, {"commit", "-q", "-a", "-m", "edit"});
  indexer->full_index();
  server::ToolServer server(*store, root);
  const std::set<std::string> expected(names.begin(), names.end());

  const auto changed_in = [](const Json& files, const char* key) {
    std::map<std::string, std::vector<std::string>> changed;
    for (const auto& file : files) {
      auto& list = changed[file["path"].get<std::string>()];
      for (const auto& symbol : file[key]) list.push_back(symbol["name"].get<std::string>());
    }
    return changed;
  };
  // HEAD~1 as the base limits the diff to the edit commit.
  const Json diff = server.dispatch_tool("get_branch_diff", {{"base_branch", "HEAD~1"}, {"include_symbols", true}});
  const auto diffed = changed_in(diff["files"], "affected_symbols");
  // Both commits are minutes old, so a 1d window reaches back to the files' creation. Every line
  // counts as changed, which is why kept appears next to edited.
  const Json recent = server.dispatch_tool("get_recent_changes", {{"since", "1d"}, {"include_symbols", true}});
  const auto recently = changed_in(recent["files"], "changed_symbols");
  const Json pack = server.dispatch_tool("build_delta_context_pack", {{"base_branch", "HEAD~1"}});
  std::map<std::string, std::vector<std::string>> packed;
  // The pack lists symbols flat with their file, so they are regrouped by path here.
  for (const auto& symbol : pack["symbols"]) packed[symbol["file"].get<std::string>()].push_back(symbol["name"]);
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(diffed.at(name), std::vector<std::string>{"edited"});
    EXPECT_EQ(recently.at(name), (std::vector<std::string>{"kept", "edited"}));
    EXPECT_EQ(packed.at(name), std::vector<std::string>{"edited"});
    // Each path, exactly as the tools answered it, must be accepted as a lookup key by
    // get_file_symbols.
    const Json symbols = server.dispatch_tool("get_file_symbols", {{"path", name}});
    EXPECT_FALSE(symbols.contains("error")) << symbols.dump(-1, ' ', true);
  }
  // Equal sizes rule out extra entries, such as a name answered twice in two spellings.
  EXPECT_EQ(diffed.size(), names.size());
  EXPECT_EQ(recently.size(), names.size());
  EXPECT_EQ(pack["affected_files"].size(), names.size());
}

// A diff's file headers as git writes them, and changed lines that look like
// headers: only a file's header lines name it.
TEST(DiffHunks, FileNamesAreReadAsGitWritesThem) {
  // The first file's headers end in a TAB, as git writes names that contain a space. The second
  // name is quoted with backslash escapes. Inside hunks, "+++ i;" and "--- gone" are added and
  // deleted content lines, not headers.
  const std::string diff =
      "diff --git a/with space.py b/with space.py\n"
      "--- a/with space.py\t\n"
      "+++ b/with space.py\t\n"
      "@@ -2 +2 @@\n"
      "-    return 1\n"
      "+    return 2\n"
      "diff --git \"a/q\\\"t\\tx\\303\\251.py\" \"b/q\\\"t\\tx\\303\\251.py\"\n"
      "--- \"a/q\\\"t\\tx\\303\\251.py\"\n"
      "+++ \"b/q\\\"t\\tx\\303\\251.py\"\n"
      "@@ -0,0 +1,2 @@\n"
      "+++ i;\n"
      "+x\n"
      "@@ -5,2 +7,0 @@\n"
      "--- gone\n"
      "-y\n"
      "diff --git a/old.py b/old.py\n"
      "deleted file mode 100644\n"
      "--- a/old.py\n"
      "+++ /dev/null\n"
      "@@ -1 +0,0 @@\n"
      "-z\n";
  // Ranges are keyed by the new-side path and taken from the new side of each hunk header. "+1,2"
  // gives {1, 2}, and the pure deletion "+7,0" still records {7, 7}. old.py's new side is
  // /dev/null, so it has no entry.
  const auto ranges = git::parse_hunks(diff);
  const git::HunkRanges expected{{"with space.py", {{2, 2}}},
                                 {"q\"t\tx\xc3\xa9.py", {{1, 2}, {7, 7}}}};
  EXPECT_EQ(ranges, expected);
}

// A dated history with a feature branch: main holds a file from 1971, files
// created ten days ago, an edit five days ago and a file created three days
// ago and edited two days ago; the feature branch (a day ago) adds a
// function, changes another, renames a file with a small edit and deletes a
// file.
// git writes the contents while they are parsed: a content larger than one
// read of its output, many small ones around it and working-tree copies whose
// sizes say nothing true of the committed ones must all come out whole.
TEST_F(IndexFixture, SymbolsAtARevisionAreThoseOfItsContents) {
  // Commits big.py with 6000 functions, a non-code notes.txt and 40 small modules, then swaps
  // sizes in the working tree. big.py shrinks and pkg/m0.py grows, so sizes read from disk would
  // be wrong for HEAD.
  git(root, {"init", "-q"});
  std::string big;
  for (int i = 0; i < 6000; ++i) big += "def step_" + std::to_string(i) + "(x):\n    return x + " + std::to_string(i) + "\n\n";
  std::map<std::string, std::string> committed{{"big.py", big}, {"notes.txt", "no code\n"}};
  for (int i = 0; i < 40; ++i) {
    committed["pkg/m" + std::to_string(i) + ".py"] = "class C" + std::to_string(i) + ":\n    def run(self):\n        pass\n";
  }
  for (const auto& [path, content] : committed) write(path, content);
  git(root, {"add", "-A"});
  git(root, {"commit", "-q", "-m", "contents"});
  write("big.py", "def now():\n    pass\n");
  write("pkg/m0.py", big);

  // absent.py is not in HEAD and must simply be left out of the result.
  std::vector<std::string> paths{"absent.py"};
  for (const auto& entry : committed) paths.push_back(entry.first);
  const engines::TreeSitterEngine engine;
  for (int round = 0; round < 2; ++round) {  // read and parsed, then kept
    const auto symbols = git::symbols_at(root, "HEAD", paths);
    // There are 42 committed files, and dropping notes.txt leaves 41 entries; absent.py adds none.
    ASSERT_EQ(symbols.size(), committed.size() - 1) << "every code file, and only those";
    for (const auto& [path, content] : committed) {
      if (path == "notes.txt") continue;
      std::vector<models::Symbol> expected;
      // The expected symbols come from parsing the committed content directly, with the whole-file
      // symbol dropped because symbols_at does not report it.
      for (auto& s : engine.parse_content(content, "python", path, 0, engines::ParseScope::symbols_only).symbols) {
        if (s.kind != "file") expected.push_back(std::move(s));
      }
      ASSERT_TRUE(symbols.count(path)) << path;
      EXPECT_EQ(symbols.at(path), expected) << path;
    }
    EXPECT_EQ(symbols.at("big.py").size(), 6000U);
  }
}

TEST_F(IndexFixture, DatesFarAheadAreReadAsTheMomentsTheyName) {
  // git misreads a calendar date from the year 2100 on as one near today, so
  // a window "since 2100" took in commits of the coming years.
  git(root, {"init", "-q", "-b", "main"});
  const auto commit = [&](const std::string& file, const std::string& date) {
    write(file, "x = 1\n");
    const EnvGuard committed("GIT_COMMITTER_DATE", date);
    const EnvGuard authored("GIT_AUTHOR_DATE", date);
    git(root, {"add", "-A"});
    git(root, {"commit", "-q", "-m", file});
  };
  commit("past.py", "@86400 +0000");          // 1970-01-02
  commit("ahead.py", "@2524608000 +0000");    // 2050-01-01
  server::ToolServer server(*store, root);
  struct Case {
    std::string since;
    std::vector<std::string> files;
  };
  // A window starting at the epoch takes both commits. One starting just before the later commit
  // takes only that commit. Windows starting after it take nothing, and none of them may answer an
  // error.
  const std::vector<Case> cases = {
      {"1970-01-01", {"ahead.py", "past.py"}},
      {"2049-12-31", {"ahead.py"}},
      {"2100-01-01", {}},
      {"9999-12-31", {}},
  };
  for (const auto& c : cases) {
    for (const char* tool : {"get_recent_changes", "get_hotspots"}) {
      const Json answer = server.dispatch_tool(tool, {{"since", c.since}});
      EXPECT_FALSE(answer.contains("error")) << answer.dump();
      std::vector<std::string> files;
      // Recent changes list under "files" and hotspots under "hotspots"; the paths are sorted
      // because tool order is not part of the check.
      for (const auto& item : answer.at(answer.contains("files") ? "files" : "hotspots")) {
        files.push_back(item.at("path"));
      }
      std::sort(files.begin(), files.end());
      EXPECT_EQ(files, c.files) << tool << " since " << c.since;
    }
  }
  // The state before the window is found the same way.
  const Json symbols = server.dispatch_tool("get_recent_changes", {{"since", "2049-12-31"}, {"include_symbols", true}});
  EXPECT_EQ(symbols.at("files").size(), 1u) << symbols.dump();
}

// Main holds legacy.py from a fixed early timestamp, a base commit 10 days ago with app.py,
// old_name.py and gone.py, an edit to app.py 5 days ago, and fresh.py created 3 days ago and
// edited 2 days ago. The feature branch, 1 day ago, edits change_me(), adds new_fn(), renames
// old_name.py with a one-line edit and deletes gone.py. Main is left checked out and indexed.
class DatedHistory : public IndexFixture, public CallsTools {
 protected:
  void SetUp() override {
    IndexFixture::SetUp();
    git(root, {"init", "-q", "-b", "main"});
    write("legacy.py", "def legacy():\n    return 0\n");
    commit("legacy", "1971-06-01T12:00:00+0000");
    write("app.py", kApp);
    write("old_name.py", kMoved);
    write("gone.py", "def gone_fn():\n    return 0\n\n\nclass Gone:\n    def method(self):\n        return 1\n");
    commit("base", days_ago(10));
    write("app.py", replaced(kApp, "return 2", "return 3"));
    commit("edit change_me", days_ago(5));
    write("fresh.py", "def fresh():\n    return 1\n");
    commit("add fresh", days_ago(3));
    write("fresh.py", "def fresh():\n    return 2\n");
    commit("edit fresh", days_ago(2));

    git(root, {"checkout", "-q", "-b", "feature"});
    // change_me() returns 30 here, while on main it returns 3. The branch thus changes the same
    // line as main's 5-day edit, starting from the 10-day content.
    write("app.py", replaced(kApp, "return 2", "return 30") + "\n\ndef new_fn():\n    return 4\n");
    git(root, {"mv", "old_name.py", "new_name.py"});
    write("new_name.py", replaced(kMoved, "return 'm'", "return 'moved'"));
    fs::remove(root / "gone.py");
    commit("feature work", days_ago(1));
    git(root, {"checkout", "-q", "main"});
    indexer->full_index();
    server = std::make_unique<server::ToolServer>(*store, root);
  }

  static constexpr const char* kApp = "def keep():\n    return 1\n\n\ndef change_me():\n    return 2\n";
  // stays() pads the file so that the one-line edit to moved() leaves old and new content similar
  // enough for git to pair them as a rename.
  static constexpr const char* kMoved =
      "def moved():\n    return 'm'\n\n\ndef stays():\n    a = 1\n    b = 2\n    c = 3\n    return a + b + c\n";

  // `from` must occur in `text`; only its first occurrence is replaced.
  static std::string replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  }

  void commit(const std::string& message, const std::string& date) {
    const EnvGuard committed("GIT_COMMITTER_DATE", date);
    const EnvGuard authored("GIT_AUTHOR_DATE", date);
    git(root, {"add", "-A"});
    git(root, {"commit", "-q", "-m", message});
  }

  // path -> value of `key` for every listed file
  static std::map<std::string, Json> by_path(const Json& files, const char* key) {
    std::map<std::string, Json> out;
    // A file without `key` maps to null, so whole-map comparisons also check that the key is
    // absent.
    for (const auto& f : files) out[f.at("path").get<std::string>()] = f.contains(key) ? f.at(key) : Json(nullptr);
    return out;
  }
};

TEST_F(DatedHistory, WindowsReachBackToTheEpochAndNameHowEachFileChanged) {
  struct Case {
    Json arguments;
    std::map<std::string, Json> change_types;  // path -> change_type
  };
  // In the 7d cases, app.py existed at 10 days and was edited at 5, so it is modified. fresh.py
  // was created at 3 days, so it is added. At 30d both app.py and the renamed file were created
  // inside the window, so both are added.
  const std::vector<Case> cases = {
      // Any date git can express, back to the epoch.
      {{{"since", "1970-01-01"}},
       {{"legacy.py", "added"}, {"app.py", "added"}, {"old_name.py", "added"}, {"gone.py", "added"},
        {"fresh.py", "added"}}},
      {{{"since", "100y"}},
       {{"legacy.py", "added"}, {"app.py", "added"}, {"old_name.py", "added"}, {"gone.py", "added"},
        {"fresh.py", "added"}}},
      {{{"since", "1972-01-01"}},
       {{"app.py", "added"}, {"old_name.py", "added"}, {"gone.py", "added"}, {"fresh.py", "added"}}},
      // Existing before the window: modified; created inside it and edited: added.
      {{{"since", "7d"}}, {{"app.py", "modified"}, {"fresh.py", "added"}}},
      // On the branch: a deletion, and a rename listed once under the new name.
      {{{"since", "7d"}, {"branch", "feature"}},
       {{"app.py", "modified"}, {"fresh.py", "added"}, {"gone.py", "deleted"}, {"new_name.py", "modified"}}},
      {{{"since", "30d"}, {"branch", "feature"}},
       {{"app.py", "added"}, {"fresh.py", "added"}, {"gone.py", "deleted"}, {"new_name.py", "added"}}},
  };
  for (const auto& c : cases) {
    const Json result = call("get_recent_changes", c.arguments);
    EXPECT_EQ(by_path(result["files"], "change_type"), c.change_types) << c.arguments.dump();
  }
  // The rename keeps its old path, and commits 2 counts its creation under the old name plus the
  // rename commit.
  const Json renamed = call("get_recent_changes", {{"since", "30d"}, {"branch", "feature"}});
  EXPECT_EQ(by_path(renamed["files"], "old_path")["new_name.py"], "old_name.py");
  EXPECT_EQ(by_path(renamed["files"], "commits")["new_name.py"], 2);
  EXPECT_TRUE(call("get_recent_changes", {{"since", "someday"}}).contains("error"));

  // Hotspots follow the renamed file back to its creation.
  const Json hot = call("get_hotspots", {{"since", "60y"}, {"branch", "feature"}});
  const auto changes = by_path(hot["hotspots"], "changes");
  EXPECT_EQ(changes.at("new_name.py"), 2);
  EXPECT_EQ(changes.count("old_name.py"), 0u);
  EXPECT_EQ(changes.at("app.py"), 3);
  EXPECT_EQ(changes.at("legacy.py"), 1);

  // A new commit is seen at once: what is kept between calls belongs to one tip.
  write("legacy.py", "def legacy():\n    return 1\n");
  commit("touch legacy", days_ago(0));
  EXPECT_EQ(by_path(call("get_hotspots", {{"since", "60y"}})["hotspots"], "changes").at("legacy.py"), 2);
}

// new_name.py does not exist in the checked-out tree, and gone.py exists only there, so every
// symbol reported below has to come from a revision.
TEST_F(DatedHistory, SymbolsComeFromTheComparedRevisionNotTheWorkingTree) {
  // main is checked out and indexed; the feature branch is read from git.
  const Json diff = call("get_branch_diff", {{"head_branch", "feature"}, {"include_symbols", true}});
  const auto status = by_path(diff["files"], "status");
  EXPECT_EQ(status, (std::map<std::string, Json>{
                        {"app.py", "modified"}, {"gone.py", "deleted"}, {"new_name.py", "renamed"}}));
  EXPECT_EQ(by_path(diff["files"], "old_path")["new_name.py"], "old_name.py");
  // A rename counts the lines it changed, not the whole file twice.
  EXPECT_EQ(by_path(diff["files"], "lines_added")["new_name.py"], 1);
  const auto symbols = by_path(diff["files"], "affected_symbols");
  EXPECT_EQ(column(symbols.at("app.py"), "name"), (std::vector<std::string>{"change_me", "new_fn"}));
  // The fqn is built from the new file name, new_name, not from old_name.
  EXPECT_EQ(column(symbols.at("new_name.py"), "fqn"), std::vector<std::string>{"new_name.moved"});
  EXPECT_EQ(column(symbols.at("gone.py"), "name"), (std::vector<std::string>{"gone_fn", "Gone", "method"}));

  // Recent changes of a branch read the branch's own files as well.
  const Json recent = call("get_recent_changes", {{"since", "36h"}, {"branch", "feature"}, {"include_symbols", true}});
  const auto changed = by_path(recent["files"], "changed_symbols");
  EXPECT_EQ(column(changed.at("app.py"), "name"), (std::vector<std::string>{"change_me", "new_fn"}));
  EXPECT_EQ(column(changed.at("gone.py"), "name"), (std::vector<std::string>{"gone_fn", "Gone", "method"}));
}

// On main with a clean tree, the pack compares HEAD with the working tree and finds nothing.
TEST_F(DatedHistory, DeltaPackFindsTheBranchBaseAndLabelsEachSymbol) {
  // On main the pack compares HEAD with the working tree: nothing changed.
  const Json on_main = call("build_delta_context_pack", Json::object());
  EXPECT_EQ(on_main["base"], "HEAD");
  EXPECT_EQ(on_main["base_detected"], false);
  EXPECT_EQ(on_main["symbols"], Json::array());

  // On feature, the uncommitted wip.py is still counted. The base main is detected rather than
  // given.
  git(root, {"checkout", "-q", "feature"});
  write("wip.py", "def wip():\n    return 0\n");  // not committed yet
  indexer->full_index();
  const Json pack = call("build_delta_context_pack", Json::object());
  EXPECT_EQ(pack["base"], "main");
  EXPECT_EQ(pack["base_detected"], true);
  std::map<std::string, std::string> labels;
  for (const auto& s : pack["symbols"]) labels[s["fqn"].get<std::string>()] = s["change"].get<std::string>();
  // The rename's edited function is labelled modified, not added. Among gone.py's symbols only
  // gone_fn and Gone carry labels.
  EXPECT_EQ(labels, (std::map<std::string, std::string>{{"app.change_me", "modified"},
                                                        {"app.new_fn", "added"},
                                                        {"gone.gone_fn", "deleted"},
                                                        {"gone.Gone", "deleted"},
                                                        {"new_name.moved", "modified"},
                                                        {"wip.wip", "added"}}));
  // Deleted symbols keep the file they were deleted from.
  for (const auto& s : pack["symbols"]) {
    if (s["change"] == "deleted") EXPECT_EQ(s["file"], "gone.py");
  }
}

}  // namespace
}  // namespace quarno::testing

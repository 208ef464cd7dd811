// The git history tools through the tool server, on temporary git
// repositories whose commits carry chosen dates.

#include <gtest/gtest.h>

#include <ctime>

#include "index_fixture.h"
#include "quarno/common/errors.h"
#include "quarno/server/zelvor.h"

namespace quarno::testing {
namespace {

std::vector<std::string> column(const Json& items, const char* key) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.at(key).get<std::string>());
  return out;
}

std::string days_ago(int days) {
  return "@" + std::to_string(std::time(nullptr) - static_cast<std::time_t>(days) * 86400) + " +0000";
}

class GitTools : public IndexFixture {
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
    server = std::make_unique<server::Zelvor>(*store, root);
  }

  void commit(const std::string& message, int age_days, const std::string& author) {
    const EnvGuard committed("GIT_COMMITTER_DATE", days_ago(age_days));
    const EnvGuard authored("GIT_AUTHOR_DATE", days_ago(age_days));
    git(root, {"add", "-A"});
    git(root, {"-c", "user.name=" + author, "commit", "-q", "-m", message});
  }

  Json call(const std::string& tool, const Json& arguments = Json::object()) {
    return server->dispatch_tool(tool, arguments);
  }

  std::unique_ptr<server::Zelvor> server;
};

TEST_F(GitTools, WithoutRootEveryGitToolAnswersOnlyTheError) {
  server::Zelvor rootless(*store);
  const Json expected{{"error", "Repository root not configured"}};
  EXPECT_EQ(rootless.dispatch_tool("get_recent_changes", {{"limit", 0}}), expected);
  EXPECT_EQ(rootless.dispatch_tool("get_hotspots", {{"group_by", "team"}}), expected);
  EXPECT_EQ(rootless.dispatch_tool("get_branch_diff", Json::object()), expected);
}

TEST_F(GitTools, RecentChangesWithinThePeriod) {
  const Json week = call("get_recent_changes");
  EXPECT_EQ(column(week["files"], "path"), (std::vector<std::string>{"a.py", "b.py"}));
  EXPECT_EQ(week["files"][0]["commits"], 2);
  EXPECT_EQ(week["files"][0]["change_type"], "added");  // created inside the week
  EXPECT_EQ(week["files"][0]["authors"], Json::array({"Ann", "Bob"}));
  EXPECT_EQ(week["files"][0]["last_commit"]["message"], "change second");
  EXPECT_EQ(week["files"][1]["change_type"], "added");
  EXPECT_EQ(week["total_count"], 2);

  EXPECT_EQ(call("get_recent_changes", {{"since", "90d"}})["total_count"], 3);
  EXPECT_EQ(call("get_recent_changes", {{"since", "36h"}})["total_count"], 1);
  EXPECT_EQ(call("get_recent_changes", {{"since", "2w"}})["total_count"], 2);

  const Json page = call("get_recent_changes", {{"since", "90d"}, {"limit", 1}, {"offset", 1}});
  EXPECT_EQ(column(page["files"], "path"), std::vector<std::string>{"b.py"});
  EXPECT_TRUE(page["has_more"]);

  char iso[32];
  const std::time_t ten_days_ago = std::time(nullptr) - 10 * 86400;
  std::strftime(iso, sizeof iso, "%Y-%m-%d", std::localtime(&ten_days_ago));
  EXPECT_EQ(call("get_recent_changes", {{"since", iso}})["total_count"], 2);

  const Json bad = call("get_recent_changes", {{"since", "last tuesday"}});
  EXPECT_TRUE(bad["error"].get<std::string>().starts_with("Invalid time spec 'last tuesday'"));
  EXPECT_TRUE(bad["files"].empty());
}

TEST_F(GitTools, ChangedSymbolsAreThoseOverlappingChangedLines) {
  indexer->full_index();
  const Json result = call("get_recent_changes", {{"since", "2d"}, {"include_symbols", true}});
  ASSERT_EQ(result["files"].size(), 1u);
  EXPECT_EQ(column(result["files"][0]["changed_symbols"], "name"), std::vector<std::string>{"second"});
}

TEST_F(GitTools, BranchesAreRevisionsNeverOptions) {
  git(root, {"checkout", "-q", "-b", "feature"});
  write("c.py", "def sea():\n    return 'c'\n");
  commit("add c", 0, "Cy");
  git(root, {"checkout", "-q", "main"});

  EXPECT_EQ(call("get_recent_changes")["total_count"], 2);
  EXPECT_EQ(call("get_recent_changes", {{"branch", "feature"}})["total_count"], 3);
  EXPECT_EQ(call("get_recent_changes", {{"branch", "nope"}})["error"], "Branch not found: nope");

  const auto planted = temp.path() / "planted";
  const Json hostile = call("get_recent_changes", {{"branch", "--output=" + planted.string()}});
  EXPECT_TRUE(hostile.contains("error"));
  EXPECT_FALSE(fs::exists(planted));
}

TEST_F(GitTools, HotspotsByFileAndComponent) {
  const Json files = call("get_hotspots", {{"since", "90d"}});
  EXPECT_EQ(column(files["hotspots"], "path"), (std::vector<std::string>{"a.py", "b.py", "old.py"}));
  EXPECT_EQ(files["hotspots"][0]["changes"], 2);
  EXPECT_EQ(files["hotspots"][0]["authors"], 2);
  EXPECT_EQ(files["hotspots"][0]["lines_added"], 7);
  EXPECT_EQ(files["hotspots"][0]["lines_deleted"], 1);

  indexer->full_index();
  const auto core = store->insert_component(models::Component{std::nullopt, "core", "service", "*"});
  store->db().execute("UPDATE files SET component_id = ? WHERE path IN ('a.py', 'b.py')", core);
  const Json components = call("get_hotspots", {{"since", "90d"}, {"group_by", "component"}});
  ASSERT_EQ(components["hotspots"].size(), 1u);
  EXPECT_EQ(components["hotspots"][0]["component"], "core");
  EXPECT_EQ(components["hotspots"][0]["changes"], 2);  // commits, not files
  EXPECT_EQ(components["hotspots"][0]["files_changed"], 2);

  const Json page = call("get_hotspots", {{"since", "90d"}, {"limit", 1}, {"offset", 2}});
  EXPECT_EQ(column(page["hotspots"], "path"), std::vector<std::string>{"old.py"});
  EXPECT_FALSE(page["has_more"]);
  EXPECT_THROW(call("get_hotspots", {{"limit", 101}}), ValueError);
}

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
  EXPECT_EQ(diff["files"][0]["lines_added"], 1);
  EXPECT_EQ(diff["files"][0]["lines_deleted"], 1);
  EXPECT_EQ(column(diff["files"][0]["affected_symbols"], "name"), std::vector<std::string>{"first"});
  EXPECT_EQ(diff["total_lines_added"], 3);

  const Json page = call("get_branch_diff", {{"base_branch", "main"}, {"head_branch", "feature"}, {"limit", 1}});
  EXPECT_EQ(page["files"].size(), 1u);
  EXPECT_EQ(page["total_count"], 3);
  EXPECT_TRUE(page["truncated"]);

  EXPECT_EQ(call("get_branch_diff", {{"base_branch", "develop"}})["error"], "Branch not found: develop");
}

TEST_F(GitTools, OutsideGitTheAnswerSaysSo) {
  const auto plain = temp.path() / "plain";
  fs::create_directories(plain);
  server::Zelvor elsewhere(*store, plain);
  const Json result = elsewhere.dispatch_tool("get_hotspots", Json::object());
  EXPECT_TRUE(result["error"].get<std::string>().starts_with("Not a git repository"));
  EXPECT_TRUE(result["hotspots"].empty());
}

}  // namespace
}  // namespace quarno::testing

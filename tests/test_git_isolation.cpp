// git is only read: no tool writes into the repository it answers about (a
// touched file would have git write fresh stat data into .git/index), and no
// variable of the server's environment points git at another repository,
// index or object store, or makes it write traces.

#include <gtest/gtest.h>

#include <map>

#include "index_fixture.h"
#include "support/tool_calls.h"

namespace quarno::testing {
namespace {

// Every file below `dir` by path, with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[fs::relative(entry.path(), dir).string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

const std::vector<std::pair<std::string, Json>> kGitTools = {
    {"index_status", Json::object()},
    {"get_recent_changes", {{"since", "50y"}, {"include_symbols", true}}},
    {"get_hotspots", {{"since", "50y"}}},
    {"get_branch_diff", {{"base_branch", "main"}, {"include_symbols", true}}},
    {"build_delta_context_pack", Json::object()},
    {"build_delta_context_pack", {{"base_branch", "main"}}},
    {"get_recommended_tests", Json::object()},
    {"build_context_pack", {{"task", "change the total"}}},
};

class GitIsolation : public IndexFixture, public CallsTools {
 protected:
  void SetUp() override {
    IndexFixture::SetUp();
    git(root, {"init", "-q", "-b", "main"});
    write("shop/cart.py", "def total(items):\n    return sum(items)\n");
    write("shop/stock.py", "def count(items):\n    return len(items)\n");
    write("tests/test_cart.py", "from shop.cart import total\n\ndef test_total():\n    assert total([1]) == 1\n");
    git(root, {"add", "-A"});
    git(root, {"commit", "-q", "-m", "base"});
    git(root, {"checkout", "-q", "-b", "work"});
    write("shop/cart.py", "def total(items):\n    return sum(items) + 0\n");
    git(root, {"commit", "-qam", "work"});
    // One file changed in the working tree, one only touched.
    write("shop/cart.py", "def total(items):\n    return sum(items) * 1\n");
    touch_later(root / "shop" / "stock.py", 60);
    indexer->full_index();
    server = std::make_unique<server::ToolServer>(*store, root);
  }

  // The answers of every git tool, without what changes from call to call.
  std::vector<std::string> answers() {
    std::vector<std::string> out;
    for (const auto& [tool, arguments] : kGitTools) {
      Json answer = call(tool, arguments);
      for (const char* volatile_key : {"last_index", "last_updated", "cache_age_seconds"}) answer.erase(volatile_key);
      out.push_back(tool + " " + answer.dump());
    }
    return out;
  }
};

TEST_F(GitIsolation, EveryGitToolLeavesTheRepositoryAsItWas) {
  const auto before = snapshot(root / ".git");
  const auto tree_before = snapshot(root / "shop");
  const auto first = answers();
  indexer->delta_index();  // discovery lists the tree through git
  EXPECT_EQ(snapshot(root / ".git"), before);
  EXPECT_EQ(snapshot(root / "shop"), tree_before);
  EXPECT_EQ(answers(), first);
  // The touched file is compared by content: only the edited one changed.
  const Json pack = call("build_delta_context_pack");
  ASSERT_EQ(pack["affected_files"].size(), 1u) << pack.dump();
  EXPECT_EQ(pack["affected_files"][0]["path"], "shop/cart.py");
}

TEST_F(GitIsolation, TheEnvironmentCannotRedirectOrTraceGit) {
  const fs::path other = temp.path() / "other";
  fs::create_directories(other);
  git(other, {"init", "-q", "-b", "main"});
  std::ofstream(other / "elsewhere.py") << "def elsewhere():\n    return 1\n";
  git(other, {"add", "-A"});
  git(other, {"commit", "-q", "-m", "elsewhere"});
  const auto other_before = snapshot(other);
  const auto expected = answers();
  const fs::path trace = temp.path() / "trace";
  const std::vector<std::pair<const char*, std::string>> variables = {
      {"GIT_DIR", (other / ".git").string()},
      {"GIT_WORK_TREE", other.string()},
      {"GIT_INDEX_FILE", (other / ".git" / "index").string()},
      {"GIT_OBJECT_DIRECTORY", (other / ".git" / "objects").string()},
      {"GIT_ALTERNATE_OBJECT_DIRECTORIES", (other / ".git" / "objects").string()},
      {"GIT_COMMON_DIR", (other / ".git").string()},
      {"GIT_CEILING_DIRECTORIES", root.string()},
      {"GIT_NAMESPACE", "elsewhere"},
      {"GIT_CONFIG_PARAMETERS", "'diff.noprefix'='true'"},
      {"GIT_TRACE", trace.string()},
      {"GIT_TRACE2", trace.string()},
      {"GIT_TRACE2_EVENT", trace.string()},
      {"GIT_TRACE_PACKET", trace.string()},
  };
  for (const auto& [name, value] : variables) {
    SCOPED_TRACE(name);
    const EnvGuard set(name, value);
    EXPECT_EQ(answers(), expected);
    EXPECT_FALSE(fs::exists(trace));
  }
  EXPECT_EQ(snapshot(other), other_before);
}

}  // namespace
}  // namespace quarno::testing

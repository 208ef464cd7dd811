// The changed lines a recommendation reads are kept between calls only while
// the files and the commit they are compared with stay as they were.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stamp_fixture.h"
#include "quarno/tools/change_naming.h"

namespace quarno::testing {
namespace {

bool names(const std::vector<std::vector<std::string>>& lines, const std::string& word) {
  return tools::names_all(lines, tools::test_name_stems("tests/test_" + word + ".py"));
}

TEST(ChangedLines, AKeptDiffGivesWayToAnEditAndToACommit) {
  TempDir temp;
  const fs::path root = temp.path() / "r";
  temp.write("r/src/session.py", "retries = 3\n");
  git(root, {"init", "-q", "-b", "main"});
  git(root, {"add", "-A"});
  git(root, {"commit", "-q", "-m", "first"});
  temp.write("r/src/session.py", "retries = 5\n");
  let_changes_settle();

  const std::vector<std::string> paths{"src/session.py"};
  const auto first = tools::changed_line_stems(root, "HEAD", paths);
  EXPECT_TRUE(names(first, "retries"));
  EXPECT_EQ(tools::changed_line_stems(root, "HEAD", paths), first);

  temp.write("r/src/session.py", "timeout = 5\n");
  const auto edited = tools::changed_line_stems(root, "HEAD", paths);
  EXPECT_TRUE(names(edited, "timeout"));
  let_changes_settle();
  EXPECT_EQ(tools::changed_line_stems(root, "HEAD", paths), edited);

  git(root, {"commit", "-q", "-am", "second"});
  EXPECT_TRUE(tools::changed_line_stems(root, "HEAD", paths).empty());
}

}  // namespace
}  // namespace quarno::testing

// Where a change set starts, asked again after the refs moved: each answer
// is git's as it is now, whether the last one was kept or not.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "stamp_fixture.h"
#include "quarno/common/utf8.h"
#include "quarno/git/git.h"
#include "quarno/tools/change_ends.h"

namespace quarno::testing {

namespace {

std::string commit_of(const fs::path& root, const std::string& revision) {
  return git::resolve_commit(root, revision).value_or("none");
}

std::string merge_base(const fs::path& root, const std::string& a, const std::string& b) {
  const auto r = git::run(root, {"merge-base", a, b});
  return r.ok ? utf8::strip(r.out) : "none";
}

struct EndsCase {
  const char* name;
  std::optional<std::string> base;
  std::optional<std::string> target;
  std::function<void(const fs::path&)> change;
  // The base commit git gives after the change.
  std::function<std::string(const fs::path&)> expected;
};

std::string base_meets_head(const fs::path& r) { return merge_base(r, "main", "HEAD"); }

TEST(ChangeEnds, AnAnswerAskedAgainIsGitsAnswerAfterEveryMoveOfTheRefs) {
  const std::vector<EndsCase> cases = {
      {"a commit moves HEAD~1", "HEAD~1", std::nullopt,
       [](const fs::path& r) { git(r, {"commit", "-q", "--allow-empty", "-m", "x"}); },
       [](const fs::path& r) { return commit_of(r, "HEAD~1"); }},
      {"a checkout", "main", std::nullopt, [](const fs::path& r) { git(r, {"checkout", "-q", "other"}); },
       base_meets_head},
      {"a detached HEAD moved", "main", std::nullopt,
       [](const fs::path& r) {
         // Detaching first makes the soft reset move HEAD alone, leaving the branch work where it
         // was.
         git(r, {"checkout", "-q", "--detach"});
         git(r, {"reset", "-q", "--soft", "other"});
       },
       base_meets_head},
      {"the base moved", "main", std::nullopt, [](const fs::path& r) { git(r, {"branch", "-f", "main", "other"}); },
       base_meets_head},
      {"the base moved after its refs were packed", "main", std::nullopt,
       [](const fs::path& r) {
         git(r, {"pack-refs", "--all"});
         git(r, {"update-ref", "refs/heads/main", "other"});
       },
       base_meets_head},
      {"a gc, then the base moved", "main", std::nullopt,
       [](const fs::path& r) {
         git(r, {"gc", "-q"});
         git(r, {"branch", "-f", "main", "other"});
       },
       base_meets_head},
      {"a tag of the base's name", "main", std::nullopt, [](const fs::path& r) { git(r, {"tag", "main", "other"}); },
       [](const fs::path& r) { return merge_base(r, "refs/tags/main", "HEAD"); }},
      {"the target moved", "main", "other", [](const fs::path& r) { git(r, {"branch", "-f", "other", "work"}); },
       [](const fs::path& r) { return merge_base(r, "main", "other"); }},
      {"the default branch checked out and moved", std::nullopt, std::nullopt,
       [](const fs::path& r) {
         // With HEAD on main, main and HEAD meet at HEAD itself, so the expected base is simply
         // HEAD's commit.
         git(r, {"checkout", "-q", "main"});
         git(r, {"commit", "-q", "--allow-empty", "-m", "on main"});
       },
       [](const fs::path& r) { return commit_of(r, "HEAD"); }},
      {"the default branch merged in", std::nullopt, std::nullopt,
       [](const fs::path& r) {
         git(r, {"checkout", "-q", "main"});
         git(r, {"commit", "-q", "--allow-empty", "-m", "on main"});
         // Merging main back into work moves the point where work and main meet up to main's new
         // commit.
         git(r, {"checkout", "-q", "work"});
         git(r, {"merge", "-q", "--no-edit", "main"});
       },
       [](const fs::path& r) { return merge_base(r, "main", "HEAD"); }},
  };
  TempDir temp;
  // A repository for each case, so a ref moved by one case never shows in another, and every case
  // starts from the same branches main, other and work.
  const auto roots = settled_branching_repositories(temp, cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const fs::path& root = roots[i];
    // This answer is taken before anything moves. If it were kept and handed back after the
    // change, after would equal before and the EXPECT_NE below would fail.
    const auto before = tools::find_change_ends(root, cases[i].base, cases[i].target);
    ASSERT_FALSE(before.error);
    // Asked again while nothing moved: the same answer.
    EXPECT_EQ(tools::find_change_ends(root, cases[i].base, cases[i].target).base_commit, before.base_commit);
    cases[i].change(root);
    const auto after = tools::find_change_ends(root, cases[i].base, cases[i].target);
    // The streamed text is evaluated only when the assertion fails, which is exactly when error
    // holds a value, so the dereference is never of an empty optional.
    ASSERT_FALSE(after.error) << *after.error;
    EXPECT_EQ(after.base_commit, cases[i].expected(root));
    // Every change in the table is one that really moves the base, so an equal commit here can
    // only mean an answer from before the change.
    EXPECT_NE(after.base_commit, before.base_commit);
    // Only cases that name a target check it. The target must follow its ref to the commit it
    // points at now.
    if (cases[i].target) EXPECT_EQ(after.target_commit, commit_of(root, *cases[i].target));
  }
}

TEST(ChangeEnds, ARefGoneIsToldAsSoonAsItGoes) {
  TempDir temp;
  const fs::path root = make_branching_repository(temp, "repo");
  git(root, {"branch", "gone", "other"});
  // After packing, gone lives among the packed refs, so its deletion below removes it from there
  // rather than from a loose ref file.
  git(root, {"pack-refs", "--all"});
  let_changes_settle();
  // This successful answer for gone may be kept between calls. The call after the deletion must
  // still see that the branch is gone.
  EXPECT_FALSE(tools::find_change_ends(root, "gone", std::nullopt).error);
  git(root, {"branch", "-D", "gone"});
  const auto after = tools::find_change_ends(root, "gone", std::nullopt);
  ASSERT_TRUE(after.error);
  EXPECT_EQ(*after.error, "Branch not found: gone");
}

}  // namespace

}  // namespace quarno::testing

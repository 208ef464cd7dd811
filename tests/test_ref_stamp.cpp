// The stamp that lets what refs name be used again: every change that could
// move a revision's commit or a merge base breaks it, changes to other refs
// and to the working tree keep it, and revisions whose meaning moves with
// more than refs are never stamped.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "stamp_fixture.h"
#include "quarno/git/git.h"
#include "quarno/git/ref_stamp.h"

namespace quarno::testing {

namespace {

// Stamps the revisions at the current clock time. The tests below show take returning no stamp for
// a revision that is not plain, for a folder with no repository, and for a ref written too
// recently.
std::optional<git::RefStamp> take(const fs::path& root, const std::vector<std::string>& revisions) {
  return git::RefStamp::take(root, revisions, std::chrono::system_clock::now());
}

TEST(RefStamp, BreaksOnEveryRefChangeThatCouldMoveAnAnswerAndOnNoOther) {
  // The flag says whether the change must break a stamp of HEAD, main and HEAD~1. A tag or a
  // remote ref named "main" could change what "main" resolves to, so it breaks the stamp. Packing
  // refs, a gc, a replace and a config write break it too, while refs of other names and the
  // working tree do not.
  const std::vector<StampCase> cases = {
      {"a commit on the checked-out branch", [](const fs::path& r) { git(r, {"commit", "-q", "--allow-empty", "-m", "x"}); }, true},
      {"a checkout", [](const fs::path& r) { git(r, {"checkout", "-q", "other"}); }, true},
      {"a detached HEAD", [](const fs::path& r) { git(r, {"checkout", "-q", "--detach"}); }, true},
      {"the base moved", [](const fs::path& r) { git(r, {"branch", "-f", "main", "other"}); }, true},
      {"the base deleted", [](const fs::path& r) { git(r, {"branch", "-D", "main"}); }, true},
      {"a tag of the base's name", [](const fs::path& r) { git(r, {"tag", "main", "other"}); }, true},
      {"a remote ref of the base's name", [](const fs::path& r) { git(r, {"update-ref", "refs/remotes/main/HEAD", "other"}); }, true},
      {"refs packed", [](const fs::path& r) { git(r, {"pack-refs", "--all"}); }, true},
      {"a gc", [](const fs::path& r) { git(r, {"gc", "-q"}); }, true},
      {"a commit replaced", [](const fs::path& r) { git(r, {"replace", "main", "other"}); }, true},
      {"the configuration written", [](const fs::path& r) { git(r, {"config", "core.abbrev", "12"}); }, true},
      {"another branch made", [](const fs::path& r) { git(r, {"branch", "unrelated", "other"}); }, false},
      {"another branch moved", [](const fs::path& r) { git(r, {"branch", "-f", "other", "main"}); }, false},
      {"a tag of another name", [](const fs::path& r) { git(r, {"tag", "v1", "other"}); }, false},
      {"the working tree and the index", [](const fs::path& r) {
         std::ofstream(r / "b.txt") << "changed\n";
         git(r, {"add", "b.txt"});
       }, false},
  };
  TempDir temp;
  // Each case gets its own repository, so one change cannot affect another case's stamp.
  const auto roots = settled_branching_repositories(temp, cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // The stamp must hold right after it is taken. The change is then applied, and holds() must
    // equal the negation of breaks.
    const auto stamp = take(roots[i], {"HEAD", "main", "HEAD~1"});
    ASSERT_TRUE(stamp);
    EXPECT_TRUE(stamp->holds());
    cases[i].change(roots[i]);
    EXPECT_EQ(stamp->holds(), !cases[i].breaks);
  }
}

TEST(RefStamp, ADetachedHeadAndAnObjectIdAreStampedToo) {
  TempDir temp;
  const fs::path root = make_branching_repository(temp, "repo");
  git(root, {"checkout", "-q", "--detach"});
  // The commit "other" names, by its id: a loose object until a gc packs it.
  const auto id = git::resolve_commit(root, "other");
  ASSERT_TRUE(id);
  // Waiting first keeps take from refusing a ref just written by the checkout, as the case at the
  // end of the next test shows.
  let_changes_settle();
  const auto head = take(root, {"HEAD"});
  const auto object = take(root, {*id + "~0"});
  ASSERT_TRUE(head && object);
  git(root, {"commit", "-q", "--allow-empty", "-m", "detached"});
  // The new commit moves the detached HEAD, while the object-id stamp still holds because its
  // commit object is untouched until the gc.
  EXPECT_FALSE(head->holds());
  EXPECT_TRUE(object->holds());
  git(root, {"gc", "-q"});
  EXPECT_FALSE(object->holds());
}

TEST(RefStamp, NoneForRevisionsWhoseMeaningMovesWithMoreThanRefs) {
  const std::vector<std::pair<std::string, bool>> revisions = {
      {"main", true}, {"HEAD", true}, {"HEAD~2", true}, {"feature/x^2~", true}, {"origin/main", true},
      {"v1.0", true}, {std::string(40, 'a'), true}, {"main@{1}", false}, {"main@{yesterday}", false},
      {"@{-1}", false}, {"@", false}, {"HEAD:a.txt", false}, {":/fix", false}, {"main^{commit}", false},
      {"a..b", false}, {"-x", false}, {"", false}, {"abc123", false}, {"v1.0-3-gabc1234", false},
      {"main.lock", false}, {"refs/heads/", false}, {"a b", false},
  };
  // A plain revision is a ref name, HEAD, a full 40-character id or one of these with ~ or ^
  // steps. Reflog entries, paths, searches, peels, ranges, options, the empty string, short ids,
  // describe output, ".lock" names, a trailing slash and spaces are not plain.
  for (const auto& [revision, plain] : revisions) {
    EXPECT_EQ(git::is_plain_revision(revision), plain) << revision;
  }
  TempDir temp;
  const fs::path root = make_branching_repository(temp, "repo");
  let_changes_settle();
  EXPECT_TRUE(take(root, {"HEAD", "main"}));
  // One revision that is not plain is enough for take to give no stamp.
  EXPECT_FALSE(take(root, {"HEAD", "main@{1}"}));
  EXPECT_FALSE(take(temp.path(), {"HEAD"}));  // no repository
  // A ref written a moment ago could be written again within the same tick.
  git(root, {"branch", "-f", "main", "other"});
  EXPECT_FALSE(take(root, {"HEAD", "main"}));
}

}  // namespace

}  // namespace quarno::testing

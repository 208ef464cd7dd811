// Where serve and index write: a repository received from someone else may
// commit links under memory/codebase-index; none of them may carry the
// store, its lock or the error log out of the repository.

#include <gtest/gtest.h>

#include "index_fixture.h"
#include "quarno/app/store_location.h"
#include "quarno/files/symlink_check.h"

namespace quarno::testing {
namespace {

namespace fs = std::filesystem;

git::ProcessResult run_binary(const fs::path& cwd, std::vector<std::string> args) {
  args.insert(args.begin(), QUARNO_BINARY);
  return git::run_process(args, cwd, "", std::chrono::seconds(120));
}

// Every file directly in `dir`, or below it.
std::vector<std::string> contents(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    names.push_back(fs::relative(entry.path(), dir).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(StoreLocation, LinksCommittedOnTheWayToTheStoreAreRefusedAndNothingIsWrittenOutside) {
  struct Case {
    std::string link;    // under the repository root
    std::string target;  // under the outside directory; "" for the directory itself
  };
  const std::vector<Case> cases = {
      {"memory", ""},
      {"memory/codebase-index", ""},
      {"memory/codebase-index/index.db", "index.db"},
      {"memory/codebase-index/index.db-wal", "wal"},
      {"memory/codebase-index/index.db.lock", "lock"},
      {"memory/codebase-index/errors.jsonl", "log.jsonl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    TempDir temp;
    const fs::path outside = temp.path() / "outside";
    fs::create_directories(outside);
    temp.write("outside/kept.txt", "untouched\n");
    // The links reach the user as a clone of a repository that commits them.
    const fs::path origin = temp.path() / "origin";
    temp.write("origin/app.py", "def app():\n    return 1\n");
    fs::create_directories((origin / c.link).parent_path());
    fs::create_symlink(outside / c.target, origin / c.link);
    git(origin, {"init", "-q", "-b", "main"});
    git(origin, {"add", "-A"});
    git(origin, {"commit", "-q", "-m", "links"});
    git(temp.path(), {"clone", "-q", "origin", "clone"});
    const fs::path clone = temp.path() / "clone";
    ASSERT_TRUE(fs::is_symlink(clone / c.link));

    try {
      app::prepare_store_location(clone, clone / "memory/codebase-index/index.db");
      ADD_FAILURE() << "accepted";
    } catch (const quarno::files::SymlinkInPathError& error) {
      EXPECT_NE(std::string(error.what()).find("Symlink in path: " + (clone / c.link).string()),
                std::string::npos)
          << error.what();
    }
    const auto index = run_binary(clone, {"index", "--repo", clone.string()});
    EXPECT_EQ(index.exit_code, 1);
    // serve fails before it answers anything: nothing reaches the MCP channel.
    const auto serve = run_binary(clone, {"serve", "--repo", clone.string()});
    EXPECT_EQ(serve.exit_code, 1);
    EXPECT_EQ(serve.out, "");
    EXPECT_EQ(contents(outside), std::vector<std::string>{"kept.txt"});
  }
}

TEST(StoreLocation, AnErrorLogLinkedToTheOutputNeverReachesIt) {
  TempDir temp;
  const fs::path repo = temp.path() / "repo";
  temp.write("repo/app.py", "def app():\n    return 1\n");
  fs::create_directories(repo / "memory/codebase-index");
  fs::create_symlink("/dev/stdout", repo / "memory/codebase-index/errors.jsonl");
  const auto serve = run_binary(repo, {"serve", "--repo", repo.string()});
  EXPECT_EQ(serve.exit_code, 1);
  EXPECT_EQ(serve.out, "");
  // An error log that turns into a link later is not written through either.
  indexing::ErrorLogger logger(temp.path() / "log" / "errors.jsonl");
  fs::create_symlink(temp.path() / "elsewhere.jsonl", temp.path() / "log" / "errors.jsonl");
  logger.log_error("a.py", "read_error", "gone");
  EXPECT_FALSE(fs::exists(temp.path() / "elsewhere.jsonl"));
}

TEST(StoreLocation, AStoreNamedOutsideTheRepositoryIsTheUsersOwnChoice) {
  TempDir temp;
  const fs::path repo = temp.path() / "repo";
  temp.write("repo/app.py", "def app():\n    return 1\n");
  // Outside the repository even a path through a link is taken as given.
  fs::create_directories(temp.path() / "real");
  fs::create_directory_symlink(temp.path() / "real", temp.path() / "via-link");
  const fs::path db = temp.path() / "via-link" / "stores" / "index.db";
  app::prepare_store_location(repo, db);
  EXPECT_TRUE(fs::is_directory(temp.path() / "real" / "stores"));
  EXPECT_TRUE(fs::is_directory(repo / "memory" / "codebase-index"));
  // Inside it, the store's folder is made without following anything.
  app::prepare_store_location(repo, repo / "custom" / "index.db");
  EXPECT_TRUE(fs::is_directory(repo / "custom"));
}

}  // namespace
}  // namespace quarno::testing

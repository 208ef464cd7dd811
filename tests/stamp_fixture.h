#pragma once
// What the stamp tests share: stamps vouch for files only once their changes
// have settled, a table of changes each made after a stamp was taken, and a
// small history with a branch checked out beyond the default one.

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "index_fixture.h"

namespace quarno::testing {

// Past the settling time a stamp asks of every file's last change.
inline void let_changes_settle() { std::this_thread::sleep_for(std::chrono::milliseconds(2300)); }

struct StampCase {
  const char* name;
  std::function<void(const fs::path&)> change;
  bool breaks;
};

// main with two commits, "work" checked out one commit beyond it, "other"
// at main's first commit.
inline fs::path make_branching_repository(const TempDir& temp, const std::string& name) {
  const fs::path root = temp.path() / name;
  temp.write(name + "/a.txt", "alpha\n");
  git(root, {"init", "-q", "-b", "main"});
  git(root, {"add", "-A"});
  git(root, {"commit", "-q", "-m", "first"});
  git(root, {"branch", "other"});
  temp.write(name + "/a.txt", "alpha 2\n");
  git(root, {"commit", "-q", "-am", "second"});
  git(root, {"checkout", "-q", "-b", "work"});
  temp.write(name + "/b.txt", "beta\n");
  git(root, {"add", "-A"});
  git(root, {"commit", "-q", "-m", "third"});
  return root;
}

// `count` such repositories, their changes settled.
inline std::vector<fs::path> settled_branching_repositories(const TempDir& temp, std::size_t count) {
  std::vector<fs::path> roots;
  for (std::size_t i = 0; i < count; ++i) roots.push_back(make_branching_repository(temp, "r" + std::to_string(i)));
  let_changes_settle();
  return roots;
}

}  // namespace quarno::testing

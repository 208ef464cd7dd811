#include "quarno/tools/change_ends.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "quarno/common/bounded_cache.h"
#include "quarno/common/utf8.h"
#include "quarno/git/branch.h"
#include "quarno/git/git.h"
#include "quarno/git/ref_stamp.h"

namespace quarno::tools {

namespace fs = std::filesystem;

namespace {

using git::kEmptyTree;
using git::resolve_commit;

// The names a change set without a base or target reads: HEAD and the
// default branch's candidates (git/branch.h). A default branch found by any
// other name (the one the remote's HEAD names) is not kept.
const std::vector<std::string>& default_branch_names() {
  static const std::vector<std::string> names{"main", "master", "refs/heads/main", "refs/heads/master",
                                              "refs/remotes/origin/HEAD"};
  return names;
}

struct KeptEnds {
  git::RefStamp stamp;
  ChangeEnds ends;
};

// By root and the two names: a client asks a few.
constexpr std::size_t kKeptEnds = 16;

BoundedCache<std::shared_ptr<const KeptEnds>>& kept_ends() {
  static BoundedCache<std::shared_ptr<const KeptEnds>> cache(kKeptEnds);
  return cache;
}

std::optional<std::string> run_git(const fs::path& root, const std::vector<std::string>& args) {
  auto r = git::run(root, args);
  if (!r.ok) return std::nullopt;
  return std::move(r.out);
}

std::optional<std::string> merge_base(const fs::path& root, const std::string& a, const std::string& b) {
  auto out = run_git(root, {"merge-base", "--end-of-options", a, b});
  if (!out) return std::nullopt;
  return utf8::strip(*out);
}

ChangeEnds failed(ChangeEnds ends, std::string message) {
  ends.error = std::move(message);
  return ends;
}

ChangeEnds ask_git(const fs::path& repo_root, const std::optional<std::string>& base,
                   const std::optional<std::string>& target) {
  ChangeEnds ends;
  ends.base = base.value_or("HEAD");
  // The lookups below do not depend on each other: git runs them side by
  // side, and their failures are told in this order.
  auto is_work_tree = std::async(std::launch::async, [&] { return git::is_work_tree(repo_root); });
  auto head_commit = std::async(std::launch::async, [&] { return resolve_commit(repo_root, "HEAD"); });
  auto target_commit = std::async(std::launch::async, [&] {
    return target ? resolve_commit(repo_root, *target) : std::nullopt;
  });
  auto base_commit = std::async(std::launch::async, [&] {
    return base ? resolve_commit(repo_root, *base) : std::nullopt;
  });
  // Where a named base meets the tip, asked by the names: what it gives is
  // used only once both names have been found to name commits.
  auto base_meets_tip = std::async(std::launch::async, [&] {
    return base ? merge_base(repo_root, *base, target ? *target : "HEAD") : std::nullopt;
  });
  if (!is_work_tree.get()) {
    return failed(ends, "Not a git repository: " + repo_root.string());
  }
  const auto head = head_commit.get();
  if (target) {
    ends.target_commit = target_commit.get();
    if (!ends.target_commit) return failed(ends, "Branch not found: " + *target);
  }
  // The tip whose history the base is compared with.
  const std::optional<std::string> tip = ends.target_commit ? ends.target_commit : head;

  if (base) {
    const auto base_id = base_commit.get();
    if (!base_id) return failed(ends, "Branch not found: " + *base);
    if (tip) {
      const auto common = base_meets_tip.get();
      if (!common) {
        return failed(ends, "No common history between " + *base + " and " +
                                (target ? *target : std::string("HEAD")));
      }
      ends.base_commit = *common;
    } else {
      ends.base_commit = *base_id;
    }
  } else if (ends.target_commit && head) {
    const auto common = merge_base(repo_root, *head, *ends.target_commit);
    ends.base_commit = common ? *common : *head;
  } else if (head) {
    ends.base_commit = *head;
    // On a branch of its own, the work is everything since it left the
    // default branch, committed or not.
    const auto current = run_git(repo_root, {"symbolic-ref", "--quiet", "--short", "HEAD"});
    const std::string current_name = current ? utf8::strip(*current) : "";
    if (const auto main = git::default_branch(repo_root); main && current_name != *main) {
      const auto main_commit = resolve_commit(repo_root, *main);
      if (main_commit && *main_commit != *head) {
        if (const auto common = merge_base(repo_root, *main_commit, *head)) {
          ends.base_commit = *common;
          ends.base = *main;
          ends.base_detected = true;
        }
      }
    }
  } else {
    ends.base_commit = kEmptyTree;
  }
  return ends;
}

}  // namespace

ChangeEnds find_change_ends(const fs::path& repo_root, const std::optional<std::string>& base,
                            const std::optional<std::string>& target) {
  const std::string key = repo_root.string() + '\0' + (base ? "+" + *base : "-") + '\0' + (target ? "+" + *target : "-");
  if (const auto kept = kept_ends().get(key); kept && (*kept)->stamp.holds()) return (*kept)->ends;

  std::vector<std::string> names{"HEAD"};
  if (base) names.push_back(*base);
  if (target) names.push_back(*target);
  if (!base && !target) names.insert(names.end(), default_branch_names().begin(), default_branch_names().end());
  auto stamp = git::RefStamp::take(repo_root, names, std::chrono::system_clock::now());
  ChangeEnds ends = ask_git(repo_root, base, target);
  // A failure may be git's own (it could not start): it is asked again.
  const bool named = !ends.base_detected || std::find(names.begin(), names.end(), ends.base) != names.end();
  if (stamp && !ends.error && named) {
    kept_ends().put(key, std::make_shared<const KeptEnds>(KeptEnds{std::move(*stamp), ends}));
  }
  return ends;
}

}  // namespace quarno::tools

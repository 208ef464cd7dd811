#pragma once
// What the serving process knows about its service: where its data lives,
// which repository it serves and on which branch, and the event that asks it
// to shut down (set by SIGINT or SIGTERM).

#include <asio/signal_set.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarno::app {

// Set once, never reset. Waiters run on the event loop.
class ShutdownEvent {
 public:
  // Loop thread only.
  void set();
  bool is_set() const { return set_; }
  // `handler` runs on the loop once the event is set (at the next turn when
  // it is set already). Returns a waiter id for cancel_wait.
  int async_wait(std::function<void()> handler);
  // The waiter will not run.
  void cancel_wait(int waiter);

 private:
  bool set_ = false;
  int next_id_ = 0;
  std::vector<std::pair<int, std::function<void()>>> waiters_;
};

struct ServiceState {
  std::string branch;  // empty outside git
};

struct ServiceContext {
  ServiceState state;
  std::shared_ptr<ShutdownEvent> shutdown_event;
};

// The repository's data directory: memory/codebase-index under its root.
std::filesystem::path default_data_dir(const std::filesystem::path& repo_root);

// The branch checked out in the repository, "HEAD detached at <short hash>"
// on a detached head, or "" (no git, git failing or too slow).
std::string current_git_branch(const std::filesystem::path& repo_root);

class ServiceManager {
 public:
  // repo_root is made absolute and resolved once; the branch is read from git.
  ServiceManager(std::optional<std::filesystem::path> data_dir,
                 std::optional<std::filesystem::path> repo_root);
  ~ServiceManager();

  // Sets the shutdown event when SIGINT or SIGTERM arrives (handled on the loop).
  void handle_signals();

  std::optional<std::filesystem::path> data_dir;
  std::optional<std::filesystem::path> repo_root;
  ServiceContext context;

 private:
  std::unique_ptr<asio::signal_set> signals_;
};

}  // namespace quarno::app

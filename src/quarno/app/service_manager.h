#pragma once
// What the serving process knows about its service: where its data lives,
// which repository it serves and on which branch, and the event that asks it
// to shut down (set by SIGINT, SIGTERM or SIGHUP); and serving under it.

#include <asio/signal_set.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarno/server/shutdown_event.h"
#include "quarno/server/tool_server.h"

namespace quarno::app {

struct ServiceState {
  std::string branch;  // empty outside git
};

struct ServiceContext {
  ServiceState state;
  std::shared_ptr<server::ShutdownEvent> shutdown_event;
};

// The repository's data directory: memory/codebase-index under its root.
std::filesystem::path default_data_dir(const std::filesystem::path& repo_root);

class ServiceManager {
 public:
  // repo_root is made absolute and resolved once; the branch is read from git.
  ServiceManager(std::optional<std::filesystem::path> data_dir,
                 std::optional<std::filesystem::path> repo_root);
  ~ServiceManager();

  // Sets the shutdown event when SIGINT, SIGTERM or SIGHUP (the terminal or
  // the client's session went away) arrives; handled on the loop.
  void handle_signals();

  std::optional<std::filesystem::path> data_dir;
  std::optional<std::filesystem::path> repo_root;
  ServiceContext context;

 private:
  std::unique_ptr<asio::signal_set> signals_;
};

// Serves under the service manager (store: data_dir/index.db) until the input
// ends or its shutdown event fires. Cleans up and closes the store however
// serving ends, and rethrows a failure of serving after logging it.
void run_tool_server(ServiceManager& manager, const server::OnServing& on_serving = {});

}  // namespace quarno::app

/*
 * Holds what the serving process needs: a data directory, a repository root resolved with its git
 * branch, and a shared shutdown event. handle_signals ties SIGINT, SIGTERM and SIGHUP on the event
 * loop to that event. run_tool_server serves data_dir's store until the event fires, so data_dir
 * must be set before it is called.
 */
#include "quarno/app/service_manager.h"

#include <system_error>

#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/git/branch.h"
#include "quarno/server/loop.h"

namespace quarno::app {

namespace fs = std::filesystem;

fs::path default_data_dir(const fs::path& repo_root) {
  return repo_root / "memory" / "codebase-index";
}

ServiceManager::ServiceManager(std::optional<fs::path> data_dir_in,
                               std::optional<fs::path> repo_root_in)
    : data_dir(std::move(data_dir_in)), repo_root(std::move(repo_root_in)) {
  if (repo_root) {
    std::error_code ec;
    // If resolving fails, the root stays as it was given, possibly relative, and the branch is
    // still read from it.
    fs::path resolved = fs::weakly_canonical(fs::absolute(*repo_root), ec);
    if (!ec) repo_root = resolved;
    context.state.branch = git::current_git_branch(*repo_root);
  }
  context.shutdown_event = std::make_shared<server::ShutdownEvent>();
}

ServiceManager::~ServiceManager() {
  if (signals_) {
    std::error_code ignored;
    signals_->cancel(ignored);
  }
}

void ServiceManager::handle_signals() {
  signals_ = std::make_unique<asio::signal_set>(server::event_loop(), SIGINT, SIGTERM, SIGHUP);
  // Held weakly, so the handler does not keep the event alive and sets it only while an owner
  // still holds it.
  std::weak_ptr<server::ShutdownEvent> event = context.shutdown_event;
  signals_->async_wait([event](const std::error_code& ec, int signal_number) {
    // ec is set when the wait is cancelled, as the destructor does, and no shutdown follows then.
    if (ec) return;
    get_logger("service_manager")->info("Signal {} received, shutting down", signal_number);
    if (auto shared = event.lock()) shared->set();
  });
}

void run_tool_server(ServiceManager& manager, const server::OnServing& on_serving) {
  if (!manager.data_dir) throw ValueError("Service data directory not configured");
  server::serve_until_shutdown(*manager.data_dir / "index.db", manager.repo_root,
                               manager.context.state.branch, manager.context.shutdown_event,
                               on_serving);
}

}  // namespace quarno::app

#include "quarno/app/service_manager.h"

#include <asio/post.hpp>

#include <chrono>
#include <system_error>

#include "quarno/common/logging.h"
#include "quarno/common/utf8.h"
#include "quarno/server/loop.h"
#include "quarno/git/subprocess.h"

namespace quarno::app {

namespace fs = std::filesystem;

void ShutdownEvent::set() {
  if (set_) return;
  set_ = true;
  auto waiters = std::move(waiters_);
  waiters_.clear();
  for (auto& [id, handler] : waiters) asio::post(server::event_loop(), std::move(handler));
}

int ShutdownEvent::async_wait(std::function<void()> handler) {
  const int id = ++next_id_;
  if (set_) {
    asio::post(server::event_loop(), std::move(handler));
  } else {
    waiters_.emplace_back(id, std::move(handler));
  }
  return id;
}

void ShutdownEvent::cancel_wait(int waiter) {
  std::erase_if(waiters_, [waiter](const auto& entry) { return entry.first == waiter; });
}

fs::path default_data_dir(const fs::path& repo_root) {
  return repo_root / "memory" / "codebase-index";
}

std::string current_git_branch(const fs::path& repo_root) {
  auto git = [&](std::vector<std::string> argv) -> std::optional<std::string> {
    auto result = git::run_process(argv, repo_root, "", std::chrono::seconds(10));
    if (result.exit_code != 0) return std::nullopt;
    return std::string(utf8::strip(utf8::decode_replace(result.out)));
  };
  try {
    if (auto branch = git({"git", "symbolic-ref", "--short", "-q", "HEAD"})) return *branch;
    if (auto commit = git({"git", "rev-parse", "--short", "HEAD"})) {
      return "HEAD detached at " + *commit;
    }
    return "";
  } catch (const std::exception& error) {
    get_logger("service_manager")->debug("No git branch for {}: {}", repo_root.string(),
                                         error.what());
    return "";
  }
}

ServiceManager::ServiceManager(std::optional<fs::path> data_dir_in,
                               std::optional<fs::path> repo_root_in)
    : data_dir(std::move(data_dir_in)), repo_root(std::move(repo_root_in)) {
  if (repo_root) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(fs::absolute(*repo_root), ec);
    if (!ec) repo_root = resolved;
    context.state.branch = current_git_branch(*repo_root);
  }
  context.shutdown_event = std::make_shared<ShutdownEvent>();
}

ServiceManager::~ServiceManager() {
  if (signals_) {
    std::error_code ignored;
    signals_->cancel(ignored);
  }
}

void ServiceManager::handle_signals() {
  signals_ = std::make_unique<asio::signal_set>(server::event_loop(), SIGINT, SIGTERM);
  std::weak_ptr<ShutdownEvent> event = context.shutdown_event;
  signals_->async_wait([event](const std::error_code& ec, int signal_number) {
    if (ec) return;
    get_logger("service_manager")->info("Signal {} received, shutting down", signal_number);
    if (auto shared = event.lock()) shared->set();
  });
}

}  // namespace quarno::app

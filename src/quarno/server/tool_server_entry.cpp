// Serving a store until the input ends or a shutdown event fires, with the
// store closed however serving ends.

#include <exception>

#include "quarno/common/logging.h"
#include "quarno/indexing/writing_run.h"
#include "quarno/server/shutdown_event.h"
#include "quarno/server/store_recovery.h"
#include "quarno/server/tool_server.h"
#include "quarno/storage/damaged_store.h"
#include "quarno/storage/repository.h"

namespace quarno::server {

namespace fs = std::filesystem;

namespace {

std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& failure) {
    return failure.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace

void serve_until_shutdown(const fs::path& db_path, std::optional<fs::path> repo_root,
                          const std::string& branch,
                          std::shared_ptr<ShutdownEvent> shutdown_event,
                          const OnServing& on_serving) {
  // A store damaged before serving is made anew before the first answer.
  std::optional<storage::StoreRepair> repair;
  std::unique_ptr<storage::Repository> repository =
      storage::open_store(db_path.string(), indexing::index_lock_timeout(), repair);
  std::exception_ptr failure;
  {
    ToolServer server(*repository, std::move(repo_root));
    server.set_status("ready", branch);
    if (repair) server.store_recovery().opened_after_repair(std::move(*repair));
    // The waiter may still sit in the loop's queue after serving; it only
    // reaches the server while this scope holds it.
    auto target = std::make_shared<ToolServer*>(&server);
    int waiter = -1;
    try {
      if (on_serving) on_serving(server);
      if (shutdown_event) {
        waiter = shutdown_event->async_wait([target]() {
          if (*target) (*target)->stop_serving();
        });
      }
      server.run();
    } catch (...) {
      failure = std::current_exception();
    }
    if (shutdown_event) shutdown_event->cancel_wait(waiter);
    *target = nullptr;
    // However serving ended, background runs stop and their threads end
    // before the store is closed.
    server.cleanup();
  }
  repository->close();
  if (failure) {
    tool_server_logger()->error("Serving failed: {}", describe(failure));
    std::rethrow_exception(failure);
  }
}

}  // namespace quarno::server

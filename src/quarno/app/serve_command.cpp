#include "quarno/app/serve_command.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>

#include "quarno/app/command_line.h"
#include "quarno/app/repository_root.h"
#include "quarno/app/service_manager.h"
#include "quarno/app/store_location.h"
#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/files/safe_reader.h"
#include "quarno/git/history_store.h"
#include "quarno/indexing/indexer.h"
#include "quarno/server/store_recovery.h"
#include "quarno/server/tool_server.h"
#include "quarno/server/tree_sync.h"
#include "quarno/storage/repository.h"

namespace quarno::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kServeUsage =
    "usage: dunvo-quarno serve [--repo DIR] [--db PATH] [--no-watch]\n"
    "  --repo DIR   repository to serve (default: the current directory)\n"
    "  --db PATH    index store (default: DIR/memory/codebase-index/index.db)\n"
    "  --no-watch   do not follow changes of the working tree (also: QUARNO_WATCH=off)\n";

constexpr OptionSpec kServeOptions[] = {{"--repo", true}, {"--db", true}, {"--no-watch", false}};

// Opened once the working tree is followed: the start-up index waits for it,
// so that nothing changed after the index has looked at a file is missed,
// while the server already answers. A walk that takes longer than the bound
// (a huge or deep tree, git slow to judge ignore rules) is not waited for;
// the tree is then compared with the index once more when it ends.
class StartGate {
 public:
  static constexpr std::chrono::seconds kBound{10};

  // False when the index went ahead without waiting.
  bool open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
    std::lock_guard lock(mutex_);
    return !passed_;
  }
  // False when a stop was requested first.
  bool wait(std::stop_token token) {
    std::unique_lock lock(mutex_);
    const bool opened = opened_.wait_for(lock, token, kBound, [this] { return open_; });
    if (token.stop_requested()) return false;
    passed_ = !opened;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any opened_;
  bool open_ = false;
  bool passed_ = false;
};

// Keeps the index in step from now on: follows the working tree when
// `on_ready` is given (it runs once the tree is followed, see
// TreeSync::start), and in any case finishes a store that another process's
// run leaves unfinished.
void keep_index_in_step(server::ToolServer& server, const fs::path& data_dir,
                        std::function<bool()> on_ready) {
  indexing::WatchOptions options;
  options.root = *server.repo_root;
  // The store's writes are no changes of the tree. A store kept in the root
  // itself is no reason to watch nothing: its files are no source files.
  std::error_code ec;
  const fs::path store_dir = fs::weakly_canonical(data_dir, ec);
  const auto inside = quarno::files::lexical_relative(ec ? data_dir : store_dir, options.root);
  if (inside && !inside->empty() && inside->native() != ".") {
    options.excluded.push_back(ec ? data_dir : store_dir);
  }
  server.tree_sync = std::make_unique<server::TreeSync>(server, std::move(options));
  if (on_ready) {
    server.tree_sync->start(std::move(on_ready));
  } else {
    server.tree_sync->schedule_store_check();
  }
}

// Brings the index up to date in the background: a full index into an empty
// store, a delta (changed and vanished files) otherwise.
void start_background_index(server::ToolServer& server, std::shared_ptr<StartGate> gate) {
  auto indexer = std::make_shared<indexing::Indexer>(server.repository, *server.repo_root);
  const bool empty = server.repository.count_files() == 0;
  get_logger("serve")->info("Starting {} index of {}", empty ? "full" : "delta",
                            server.repo_root->string());
  server.start_indexing_run(indexer, [indexer, empty, gate](std::stop_token token) {
    if (!gate->wait(token)) throw Cancelled{};
    if (empty) {
      indexer->full_index();
    } else {
      indexer->delta_index();
    }
  });
}

}  // namespace

int run_serve_command(const std::vector<std::string>& args) {
  const CommandLine line = parse_command_line(args, kServeOptions);
  if (const auto status = answer_without_running(line, "serve", kServeUsage)) return *status;
  const fs::path repo = line.values.contains("--repo") ? fs::path(line.values.at("--repo")) : ".";
  std::optional<fs::path> db;
  if (line.values.contains("--db")) db = line.values.at("--db");
  auto log = get_logger("serve");
  std::error_code ec;
  if (!fs::is_directory(repo, ec)) {
    std::fprintf(stderr, "dunvo-quarno serve: not a directory: %s\n", repo.c_str());
    return 2;
  }
  if (const auto refused = refused_root(repo)) {
    std::fprintf(stderr, "dunvo-quarno serve: %s\n", refused->c_str());
    return 2;
  }
  // A client that goes away must not kill us mid-write: EPIPE ends serving.
  std::signal(SIGPIPE, SIG_IGN);

  app::ServiceManager manager(std::nullopt, repo);
  const fs::path db_path = db ? fs::absolute(*db)
                                      : app::default_data_dir(*manager.repo_root) / "index.db";
  manager.data_dir = db_path.parent_path();
  try {
    app::prepare_store_location(*manager.repo_root, db_path);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "dunvo-quarno serve: %s\n", error.what());
    return 1;
  }
  manager.handle_signals();
  try {
    const bool watch = !line.flags.contains("--no-watch") && server::watching_enabled_by_environment();
    const fs::path data_dir = *manager.data_dir;
    server::serve_until_shutdown(
        db_path, manager.repo_root, manager.context.state.branch, manager.context.shutdown_event,
        [watch, data_dir, root = *manager.repo_root, db_path](server::ToolServer& server) {
          // A store made anew while serving is made where, and as safely as, this one was.
          server.store_recovery().prepare_location = [root, db_path]() { prepare_store_location(root, db_path); };
          auto gate = std::make_shared<StartGate>();
          if (watch) {
            keep_index_in_step(server, data_dir, [gate] { return !gate->open(); });
          } else {
            gate->open();
            keep_index_in_step(server, data_dir, nullptr);
          }
          start_background_index(server, gate);
          server.history_reader = std::make_unique<git::HistoryReader>(*server.repo_root);
        });
  } catch (const std::exception& error) {
    log->error("dunvo-quarno serve failed: {}", error.what());
    return 1;
  }
  log->info("Server stopped");
  return 0;
}

}  // namespace quarno::app

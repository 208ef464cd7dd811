// Construction, status and the serving life of the tool server.

#include "quarno/server/zelvor.h"

#include <asio/post.hpp>

#include <algorithm>
#include <system_error>

#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/host/context_builder.h"
#include "quarno/server/loop.h"
#include "quarno/server/mcp/stdio_transport.h"
#include "quarno/workers/indexer.h"

namespace quarno::server {

namespace fs = std::filesystem;

namespace {

// Makes the root absolute and, where it can, resolves links and dot segments with
// weakly_canonical. If a step fails, the last path it had is kept: the given path if absolute
// fails, and the absolute one if canonicalising fails.
std::optional<fs::path> resolve_root(std::optional<fs::path> root) {
  if (!root) return root;
  std::error_code ec;
  fs::path absolute = fs::absolute(*root, ec);
  if (ec) return root;
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  return ec ? absolute : resolved;
}

}  // namespace

const std::shared_ptr<spdlog::logger>& zelvor_logger() {
  static const auto log = get_logger("zelvor");
  return log;
}

// The root is resolved before the context builder or any tool sees it.
Zelvor::Zelvor(storage::Repository& repository_in, std::optional<fs::path> repo_root_in)
    : repository(repository_in),
      repo_root(resolve_root(std::move(repo_root_in))),
      context_builder(std::make_unique<host::ContextBuilder>(repository)),
      server(std::make_unique<mcp::Server>("dunvo-quarno")) {
  setup_tools();
  // These fields are set directly, so set_status, and with it the context builder's indexing
  // status, is not touched at construction.
  status_ = "ready";
  branch_ = "main";
  indexing_progress_ = 100;
}

Zelvor::~Zelvor() {
  // Runs still going hold this server in their completion; end them first.
  try {
    // Exceptions are caught here because one leaving a destructor would end the program.
    cleanup();
  } catch (const std::exception& error) {
    zelvor_logger()->error("Cleanup at destruction failed: {}", error.what());
  }
}

void Zelvor::setup_tools() {
  server->list_tools([]() { return Zelvor::list_tools(); });
  server->call_tool(
      [this](const std::string& name, const Json& arguments) { return call_tool(name, arguments); });
}

void Zelvor::set_status(const std::string& status, const std::string& branch, int progress) {
  status_ = status;
  branch_ = branch;
  indexing_progress_ = progress;
  // The context builder learns only whether the status is exactly "indexing", plus the progress.
  // "ready" and "error" both count as not indexing.
  context_builder->set_indexing_status(status == "indexing", progress);
}

// Serves over standard input and standard output.
void Zelvor::run() { serve(0, 1); }

void Zelvor::serve(int in_fd, int out_fd) {
  // Shared with the posted handlers, which may still sit in the loop's queue
  // after serving has ended.
  struct Session {
    bool active = true;
    bool ended = false;
    std::exception_ptr failure;
  };
  auto session = std::make_shared<Session>();
  // Reset so that a stop requested during an earlier serve does not end this one at once.
  stop_requested_ = false;
  mcp::StdioTransport transport(in_fd, out_fd);
  mcp::Server* protocol = server.get();
  transport.start(
      [session, protocol, &transport](mcp::Incoming incoming) {
        // Handlers still queued after serving has ended see these flags and return, so they never
        // touch transport, which lives on this stack frame.
        if (!session->active || session->ended) return;
        // An oversized message gets oversized_answer's reply instead of being handled as a line.
        std::optional<std::string> answer =
            incoming.oversized ? protocol->oversized_answer(mcp::kMaxMessageBytes)
                               : protocol->handle_line(incoming.line);
        if (!answer) return;
        try {
          transport.write_line(*answer);
        } catch (const std::exception&) {
          session->failure = std::current_exception();
          session->ended = true;
        }
      },
      [session]() { session->ended = true; });
  // The loop turns until the transport reports its end, a write fails, or stop_serving() is
  // called.
  run_until([&]() { return session->ended || stop_requested_; });
  // active is cleared before stop(), so that any handler the transport still delivers does
  // nothing.
  session->active = false;
  transport.stop();
  if (session->failure) std::rethrow_exception(session->failure);
}

void Zelvor::stop_serving() {
  stop_requested_ = true;
  // Wakes the loop so run() sees the request.
  asio::post(event_loop(), []() {});
}

std::shared_ptr<IndexingRun> Zelvor::start_indexing_run(std::shared_ptr<workers::Indexer> indexer,
                                                        IndexingRun::Work work,
                                                        bool record_indexer, RunLog log) {
  // The status shows indexing at 0 at once. on_done sets ready at 100 on success or error at 0 on
  // failure, and a cancelled run leaves the status alone.
  set_status("indexing", branch_, 0);
  auto job = [indexer, work = std::move(work)](std::stop_token token) {
    // Stopping the run's token forwards to the indexer's own cancel request, so work that only
    // polls the indexer still stops.
    std::stop_callback stop_indexer(token, [indexer]() {
      if (indexer) indexer->request_cancel();
    });
    work(token);
  };
  auto on_done = [this, log = std::move(log)](std::exception_ptr error) {
    if (!error) {
      // The status is ready before log.completed runs, and log.failed runs before the status
      // becomes error.
      set_status("ready", branch_, 100);
      if (log.completed) {
        log.completed();
      } else {
        zelvor_logger()->info("Indexing complete");
      }
      return;
    }
    if (is_cancellation(error)) return;  // a stopped run leaves the status alone
    std::string what;
    try {
      // Rethrown only to read its message; anything not derived from std::exception gets a fixed
      // text.
      std::rethrow_exception(error);
    } catch (const std::exception& failure) {
      what = failure.what();
    } catch (...) {
      what = "unknown failure";
    }
    if (log.failed) {
      log.failed(what);
    } else {
      zelvor_logger()->error("Indexing failed: {}", what);
    }
    set_status("error", branch_, 0);
  };
  auto run = IndexingRun::start(std::move(job), std::move(on_done));
  // This run becomes the recorded indexer and indexer run only when record_indexer is set.
  // indexing_task_ always points at the newest run.
  if (record_indexer) {
    indexer_ = std::move(indexer);
    indexer_run_ = run;
  }
  indexing_task_ = run;
  // Runs stay in this list until cleanup() erases the finished ones.
  indexing_runs_.push_back(run);
  return run;
}

void Zelvor::cleanup() {
  std::vector<std::shared_ptr<IndexingRun>> running;
  for (const auto& run : indexing_runs_) {
    if (!run->done()) running.push_back(run);
  }
  for (const auto& run : running) {
    zelvor_logger()->info("Cancelling running indexing task");
    run->cancel();
  }
  // The runs hand their outcome back through the loop; keep it turning until
  // every one has, then make sure their threads are gone.
  run_until([&]() {
    return std::all_of(running.begin(), running.end(), [](const auto& run) { return run->done(); });
  });
  // Every listed run is joined, including runs that had finished before the cancel, so no thread
  // outlives cleanup().
  for (const auto& run : indexing_runs_) run->join();
  std::erase_if(indexing_runs_, [](const auto& run) { return run->done(); });
  // indexing_task_ is cleared only when it was one of the runs cancelled here. A run that had
  // already finished stays as the last task.
  if (indexing_task_ &&
      std::find(running.begin(), running.end(), indexing_task_) != running.end()) {
    indexing_task_ = nullptr;
  }
}

}  // namespace quarno::server

// Construction, status and the serving life of the tool server.

#include "quarno/server/tool_server.h"

#include <asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <system_error>

#include <asio/steady_timer.hpp>

#include "quarno/common/env.h"
#include "quarno/common/address_space.h"
#include "quarno/common/allocator.h"
#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/indexing/indexer.h"
#include "quarno/server/call_parking.h"
#include "quarno/server/call_runner.h"
#include "quarno/server/idle_release.h"
#include "quarno/server/loop.h"
#include "quarno/server/mcp/stdio_transport.h"
#include "quarno/server/store_recovery.h"
#include "quarno/server/tool_registry.h"
#include "quarno/server/tree_sync.h"
#include "quarno/storage/repository.h"
#include "quarno/tools/answer_warmup.h"
#include "quarno/tools/context_builder.h"

namespace quarno::server {

namespace fs = std::filesystem;

namespace {

// How long a run that is going when the input ends may take to finish.
constexpr std::int64_t kDefaultExitWaitSeconds = 60;

// Threads that answer tool calls off the loop: calls that wait on git or on
// a long query run side by side, a few at a time.
constexpr std::size_t kCallWorkers = 4;

// A client that has asked nothing for this long is elsewhere: its next call
// will not reuse what the last ones freed.
constexpr std::chrono::seconds kReleaseAfterQuiet{2};

// Tools that read or change the server's own state (status, runs) are
// answered on the loop, where that state lives. Every other tool reads only
// the store, the working tree and git, and is answered off the loop; so is a
// batch whose calls all are, where the agreed protocol has batches (else it
// is refused at once).
bool answered_off_loop(const mcp::MessageSummary& message, const mcp::Server& protocol) {
  if (message.tools.empty()) return false;
  if (message.batch && !mcp::has_batches(protocol.protocol_version())) return false;
  if (!message.batch && (message.method != "tools/call" || message.id.is_null())) return false;
  return std::all_of(message.tools.begin(), message.tools.end(), [](const std::string& tool) {
    const ToolRow* row = find_tool(tool);
    return row == nullptr || row->reads != Reads::kServerState;
  });
}

// A call that reads the index waits for its first build (call_parking.h).
bool waits_for_first_build(const mcp::MessageSummary& message, const mcp::Server& protocol) {
  if (message.batch ? !mcp::has_batches(protocol.protocol_version()) : message.id.is_null()) return false;
  return std::any_of(message.tools.begin(), message.tools.end(),
                     [](const std::string& tool) { return reads_index(tool); });
}

// The hint of the answer being built on this thread: set while a held call is
// answered after its wait ran out.
thread_local const std::string* current_answer_hint = nullptr;

class AnswerHintScope {
 public:
  explicit AnswerHintScope(const std::optional<std::string>& hint)
      : outer_(current_answer_hint) {
    if (hint) current_answer_hint = &*hint;
  }
  ~AnswerHintScope() { current_answer_hint = outer_; }
  AnswerHintScope(const AnswerHintScope&) = delete;
  AnswerHintScope& operator=(const AnswerHintScope&) = delete;

 private:
  const std::string* outer_;
};

std::optional<fs::path> resolve_root(std::optional<fs::path> root) {
  if (!root) return root;
  std::error_code ec;
  fs::path absolute = fs::absolute(*root, ec);
  if (ec) return root;
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  return ec ? absolute : resolved;
}

}  // namespace

const std::shared_ptr<spdlog::logger>& tool_server_logger() {
  static const auto log = get_logger("tool_server");
  return log;
}

ToolServer::ToolServer(storage::Repository& repository_in, std::optional<fs::path> repo_root_in)
    : repository(repository_in),
      repo_root(resolve_root(std::move(repo_root_in))),
      context_builder(std::make_unique<tools::ContextBuilder>(repository, repo_root)),
      server(std::make_unique<mcp::Server>("dunvo-quarno")) {
  setup_tools();
  status_ = "ready";
  branch_ = "main";
  indexing_progress_ = 100;
  recovery_ = std::make_unique<StoreRecovery>(*this);
  answer_warmer_ = std::make_unique<tools::AnswerWarmer>(repository, repo_root);
  // Told on the failing thread, looked into on the loop.
  std::weak_ptr<bool> alive = alive_;
  repository.db().set_trouble_listener([this, alive]() {
    asio::post(event_loop(), [this, alive]() {
      auto live = alive.lock();
      if (live && *live) recovery_->check();
    });
  });
}

ToolServer::~ToolServer() {
  // The store's listener may outlive this server: it reaches it no more.
  *alive_ = false;
  // Runs still going hold this server in their completion; end them first.
  try {
    cleanup();
  } catch (const std::exception& error) {
    tool_server_logger()->error("Cleanup at destruction failed: {}", error.what());
  }
}

void ToolServer::setup_tools() {
  server->list_tools([]() { return ToolServer::list_tools(); });
  server->call_tool([this](const std::string& name, const Json& arguments, std::size_t sharing) {
    return call_tool(name, arguments, sharing);
  });
}

void ToolServer::set_status(const std::string& status, const std::string& branch, int progress) {
  status_ = status;
  branch_ = branch;
  indexing_progress_ = progress;
  context_builder->set_indexing_status(status == "indexing", progress);
}

void ToolServer::run() { serve(0, 1); }

void ToolServer::serve(int in_fd, int out_fd) {
  // Shared with the posted handlers, which may still sit in the loop's queue
  // after serving has ended.
  struct Session {
    bool active = true;
    bool input_ended = false;
    std::exception_ptr failure;
  };
  auto session = std::make_shared<Session>();
  stop_requested_ = false;
  mcp::StdioTransport transport(in_fd, out_fd);
  mcp::Server* protocol = server.get();
  auto write = [session, &transport](const std::string& answer) {
    try {
      transport.write_line(answer);
    } catch (const std::exception&) {
      session->failure = std::current_exception();
    }
  };
  auto answer = [session, protocol, write](const std::string& line) {
    if (!session->active || session->failure) return;
    if (std::optional<std::string> reply = protocol->handle_line(line)) write(*reply);
  };
  storage::Database& db = repository.db();
  idle_release_ = std::make_unique<IdleRelease>(kReleaseAfterQuiet, [] { release_freed_memory(); });
  calls_ = std::make_unique<CallRunner>(
      kCallWorkers,
      [this, session, write](const std::string& reply) {
        if (session->active && !session->failure) write(reply);
        if (calls_->idle() && !runs_going()) idle_release_->quiet();
      },
      // Sequential calls run on the worker first in line, whose connection
      // keeps the store's pages they read mapped; every other idle worker's
      // connection keeps none, as each page mapped counts in the server's
      // memory once per connection that maps it.
      [&db]() {
        try {
          db.rest_thread_connection();
        } catch (const std::exception&) {
          // Kept mapped; the next read of the store tells what failed.
        }
      },
      [&db]() { db.release_thread_connection(); });
  // Answers one message, here or off the loop; `hint` joins a tool's answer.
  // The message stays held (stdio_transport.h) until its answer is written.
  auto start = [this, protocol, answer](const std::string& line, const mcp::MessageSummary& message,
                                        std::optional<std::string> hint, std::shared_ptr<void> hold) {
    if (!answered_off_loop(message, *protocol)) {
      const AnswerHintScope scope(hint);
      answer(line);
      // What the loop answers is the server's own state, now and then: its
      // connection keeps none of the store's pages mapped between them.
      try {
        repository.db().rest_thread_connection();
      } catch (const std::exception&) {
        // Kept mapped; the next read of the store tells what failed.
      }
      return;
    }
    idle_release_->busy();
    calls_->submit(message.id, [protocol, line, hint = std::move(hint), hold = std::move(hold)]() {
      const AnswerHintScope scope(hint);
      return protocol->handle_line(line);
    });
  };
  // Whether a message waits (call_parking.h): one that reads the index for
  // a first build, and while no store is in place every call but those of
  // the server's own state.
  const auto held = [this, protocol](const mcp::MessageSummary& message) {
    if (recovery_->store_unusable()) return answered_off_loop(message, *protocol);
    return index_being_built() && waits_for_first_build(message, *protocol);
  };
  parking_ = std::make_unique<CallParking>(
      [this, start, held](const std::string& line, bool timed_out, std::shared_ptr<void> hold) {
        const mcp::MessageSummary message = mcp::summarize(line);
        // Released early (a store is in place again, its build still
        // going): it waits on while its wait still holds.
        if (!timed_out && held(message)) {
          parking_->park(message.id, line, first_build_wait(), std::move(hold));
          return;
        }
        std::optional<std::string> hint;
        if (timed_out && index_being_built()) hint = build_hint();
        start(line, message, std::move(hint), std::move(hold));
      });
  transport.start(
      [this, session, protocol, write, start, held](mcp::Incoming incoming) {
        if (!session->active || session->failure || session->input_ended) return;
        if (incoming.oversized) {
          write(protocol->oversized_answer(mcp::kMaxMessageBytes));
          return;
        }
        const mcp::MessageSummary message = mcp::summarize(incoming.line);
        if (!message.cancelled.is_null()) {
          calls_->cancel(message.cancelled);
          parking_->cancel(message.cancelled);
        }
        if (held(message)) {
          parking_->park(message.id, std::move(incoming.line), first_build_wait(),
                         std::move(incoming.hold));
        } else {
          start(incoming.line, message, std::nullopt, std::move(incoming.hold));
        }
      },
      [session]() { session->input_ended = true; });
  recovery_->watch();
  run_until([&]() { return session->input_ended || session->failure || stop_requested_; });
  if (session->input_ended && !session->failure && !stop_requested_) {
    finish_runs_before_exit([session]() { return session->failure != nullptr; });
  }
  session->active = false;
  calls_.reset();
  parking_.reset();
  idle_release_.reset();
  transport.stop();
  if (session->failure) std::rethrow_exception(session->failure);
}

void ToolServer::finish_runs_before_exit(const std::function<bool()>& failed) {
  if (tree_sync) tree_sync->stop();
  // Calls that arrived before the input ended are answered too.
  const auto settled = [this]() {
    return !indexing_active() && parking_->empty() && calls_->idle();
  };
  if (settled()) return;
  const auto bound = std::chrono::seconds(
      std::max<std::int64_t>(0, env_int("QUARNO_EXIT_WAIT_S").value_or(kDefaultExitWaitSeconds)));
  if (indexing_active()) {
    tool_server_logger()->info("Input ended while indexing: waiting up to {} s for the run to finish",
                          bound.count());
  }
  auto timed_out = std::make_shared<bool>(false);
  asio::steady_timer timer(event_loop(), bound);
  timer.async_wait([timed_out](const std::error_code& ec) {
    if (!ec) *timed_out = true;
  });
  run_until([&]() { return *timed_out || stop_requested_ || failed() || settled(); });
  timer.cancel();
  if (*timed_out) tool_server_logger()->warn("The indexing run did not finish in time; stopping it");
}

void ToolServer::stop_serving() {
  stop_requested_ = true;
  // Wakes the loop so run() sees the request.
  asio::post(event_loop(), []() {});
}

bool ToolServer::store_has_completed_index() { return repository.index_complete(); }

bool ToolServer::runs_going() const {
  return std::any_of(indexing_runs_.begin(), indexing_runs_.end(),
                     [](const auto& run) { return !run->done(); });
}

bool ToolServer::indexing_active() const { return runs_going() || recovery_->store_unusable(); }

bool ToolServer::index_being_built() const {
  return (build_run_ && !build_run_->done()) || recovery_->store_unusable();
}

void ToolServer::stop_runs() {
  for (const auto& run : indexing_runs_) {
    if (!run->done()) run->cancel();
  }
}

bool ToolServer::calls_quiet() const { return !calls_ || calls_->idle(); }

void ToolServer::release_held_calls() {
  if (parking_) parking_->release_all();
}

int ToolServer::reported_progress() const {
  if (status_ != "indexing" || !run_progress_ || !indexing_active()) return indexing_progress_;
  return std::max(indexing_progress_, run_progress_->percent.load());
}

std::string ToolServer::build_hint() const {
  std::string progress = "discovering files";
  const auto indexer = build_progress_ ? build_progress_->indexer.lock() : nullptr;
  if (indexer && indexer->waiting_for_writer()) {
    progress = "waiting for another process's indexing run to finish writing the store";
  } else if (build_progress_) {
    const std::int64_t total = build_progress_->total.load();
    if (total > 0) {
      progress = std::to_string(build_progress_->processed.load()) + " of " +
                 std::to_string(total) + " files processed";
    }
  }
  std::string hint = "The index is still being built (" + progress +
                     "): this answer covers only what is stored so far. Call index_status to follow the "
                     "build and ask again once it reports \"ready\".";
  if (auto recovery = recovery_->status_hint()) hint = *recovery + " " + hint;
  return hint;
}

void ToolServer::add_answer_hint(Json& result) {
  if (current_answer_hint == nullptr || !result.is_object()) return;
  auto existing = result.find("hint");
  if (existing != result.end() && existing->is_string()) {
    *existing = *current_answer_hint + " " + existing->get<std::string>();
  } else {
    result["hint"] = *current_answer_hint;
  }
}

void ToolServer::note_run_failure(const std::string& cause) {
  last_failure_ = cause;
  set_status("error", branch_, 0);
}

std::shared_ptr<IndexingRun> ToolServer::start_indexing_run(std::shared_ptr<indexing::Indexer> indexer,
                                                        IndexingRun::Work work,
                                                        bool record_indexer, RunLog log) {
  // Asked before the run writes anything.
  const bool builds = !store_has_completed_index();
  auto progress = std::make_shared<RunProgress>();
  if (indexer) {
    progress->indexer = indexer;
    indexer->set_progress_callback([progress](indexing::IndexStats& stats) {
      progress->total.store(stats.total_files);
      progress->processed.store(stats.files_processed);
      progress->percent.store(stats.progress());
    });
  }
  set_status("indexing", branch_, 0);
  // A run hands back what it freed as it ends.
  if (idle_release_) idle_release_->busy();
  storage::Database& db = repository.db();
  const std::uint64_t run_number = answer_warmer_->run_started();
  auto job = [indexer, &db, builder = context_builder.get(), warmer = answer_warmer_.get(), run_number,
              work = std::move(work)](std::stop_token token) {
    std::stop_callback stop_indexer(token, [indexer]() {
      if (indexer) indexer->request_cancel();
    });
    // The run's thread ends with it; so does its connection to the store.
    struct ReleaseConnection {
      storage::Database& db;
      ~ReleaseConnection() { db.release_thread_connection(); }
    } release{db};
    work(token);
    if (!token.stop_requested()) {
      builder->prepare_soon();
      warmer->run_completed(run_number);
    }
  };
  // Asked while the indexer is idle (the loop starts every run).
  std::optional<std::string> recorded_before;
  if (indexer) recorded_before = indexer->stats.last_index_completed_at;
  auto on_done = [this, indexer, record_indexer, recorded_before,
                  log = std::move(log)](std::exception_ptr error) {
    // The held calls are answered after the status has moved on.
    struct ReleaseHeld {
      ToolServer& server;
      ~ReleaseHeld() {
        if (server.parking_ && !server.index_being_built()) server.parking_->release_all();
      }
    } release{*this};
    if (!error) {
      if (indexer) {
        last_run_errors_ = indexer->stats.errors;
        // A run that is not recorded as it starts (a watched batch) still
        // becomes the last index once it has recorded one; its record is
        // copied, as the indexer goes on to the next batch.
        if (!record_indexer && indexer->stats.last_index_completed_at != recorded_before) {
          watched_last_index_ = indexer->stats.get_last_index_info();
        }
      }
      last_failure_.reset();
      set_status("ready", branch_, 100);
      if (log.completed) {
        log.completed();
      } else {
        tool_server_logger()->info("Indexing complete");
      }
      return;
    }
    if (is_cancellation(error)) return;  // a stopped run leaves the status alone
    // A failed run is at least one error of the index.
    if (indexer) last_run_errors_ = std::max<std::int64_t>(1, indexer->stats.errors);
    std::string what;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& failure) {
      what = failure_cause(failure);
    } catch (...) {
      what = "unknown failure";
    }
    if (log.failed) {
      log.failed(what);
    } else {
      tool_server_logger()->error("Indexing failed: {}", what);
    }
    note_run_failure(what);
  };
  // Finished runs are let go here, so a long session does not gather them.
  std::erase_if(indexing_runs_, [](const auto& run) {
    if (!run->done()) return false;
    run->join();
    return true;
  });
  auto run = IndexingRun::start(std::move(job), std::move(on_done));
  if (builds) {
    build_run_ = run;
    build_progress_ = progress;
  }
  run_progress_ = std::move(progress);
  if (record_indexer) {
    indexer_ = std::move(indexer);
    indexer_run_ = run;
    watched_last_index_ = nullptr;
  }
  indexing_task_ = run;
  indexing_runs_.push_back(run);
  return run;
}

void ToolServer::cleanup() {
  // No new run may start while the running ones are stopped.
  recovery_->stop();
  tree_sync.reset();
  history_reader.reset();
  std::vector<std::shared_ptr<IndexingRun>> running;
  for (const auto& run : indexing_runs_) {
    if (!run->done()) running.push_back(run);
  }
  for (const auto& run : running) {
    tool_server_logger()->info("Cancelling running indexing task");
    run->cancel();
  }
  // The runs hand their outcome back through the loop; keep it turning until
  // every one has, then make sure their threads are gone.
  run_until([&]() {
    return std::all_of(running.begin(), running.end(), [](const auto& run) { return run->done(); });
  });
  for (const auto& run : indexing_runs_) run->join();
  std::erase_if(indexing_runs_, [](const auto& run) { return run->done(); });
  if (indexing_task_ &&
      std::find(running.begin(), running.end(), indexing_task_) != running.end()) {
    indexing_task_ = nullptr;
  }
}

}  // namespace quarno::server

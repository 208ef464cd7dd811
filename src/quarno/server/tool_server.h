#pragma once
// The tool server: one object per served index. It serves the codebase
// indexing tools over MCP (stdin/stdout) on the process's event loop. The
// tools themselves (name, arguments, description, handler) are listed in the
// registry, tool_registry.h; the handlers below are what its rows call.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarno/common/json_text.h"
#include "quarno/git/history_store.h"
#include "quarno/models/symbol.h"
#include "quarno/server/indexing_run.h"
#include "quarno/server/mcp/server.h"

namespace spdlog {
class logger;
}

namespace quarno::storage {
class Repository;
}
namespace quarno::tools {
class AnswerWarmer;
class ContextBuilder;
}
namespace quarno::indexing {
class Indexer;
}

namespace quarno::server {

class CallParking;
class CallRunner;
class IdleRelease;
class ShutdownEvent;
class StoreRecovery;
class TreeSync;

class ToolServer {
 public:
  // The root is made absolute and resolved once here, so every containment
  // check under it compares resolved paths with a resolved root.
  explicit ToolServer(storage::Repository& repository,
                  std::optional<std::filesystem::path> repo_root = std::nullopt);
  ~ToolServer();
  ToolServer(const ToolServer&) = delete;
  ToolServer& operator=(const ToolServer&) = delete;

  // Timed call of one tool: records the duration (or the error) with the
  // timing collector and rethrows failures.
  Json handle_tool_call(const std::string& name, const Json& arguments);
  // Routes a call by exact tool name; "Unknown tool: <name>" otherwise.
  Json dispatch_tool(const std::string& name, const Json& arguments);

  // The tool-call handler registered with the protocol server: one text item,
  // the result indented by 2, or the one-line error answer. The answer keeps
  // to its share of one message's line: `sharing` answers share it.
  mcp::CallToolResult call_tool(const std::string& name, const Json& arguments,
                                std::size_t sharing = 1);
  // The tool-list handler: every registered tool in registry order, built anew.
  static std::vector<mcp::Tool> list_tools();

  // Tool handlers, in tool-list order.
  Json handle_index_status();
  Json handle_build_context_pack(const Json& arguments);
  Json handle_search_symbols(const Json& arguments);
  std::optional<std::string> extract_snippet(const std::filesystem::path& file_path,
                                             int start_line, int end_line, int max_lines = 30);
  Json handle_get_symbol(const Json& arguments);
  Json handle_get_references(const Json& arguments);
  Json handle_get_components();
  Json handle_get_api_endpoints(const Json& arguments);
  // `head` is the text of the declaration's annotations and attributes, which
  // the signature (the declaration's own line) does not hold.
  bool is_api_endpoint(const models::Symbol& symbol, const std::optional<std::string>& file_path,
                       std::string_view head = {});
  Json handle_get_dependencies(const Json& arguments);
  Json handle_force_reindex(const Json& arguments);
  Json handle_get_dead_code(const Json& arguments);
  Json handle_find_circular_dependencies(const Json& arguments);
  Json handle_analyze_impact(const Json& arguments);
  Json handle_get_duplicate_code(const Json& arguments);
  Json handle_get_tests_for(const Json& arguments);
  Json handle_get_code_for_test(const Json& arguments);
  Json handle_get_tool_performance_stats();
  Json handle_get_file_symbols(const Json& arguments);
  Json handle_get_definition(const Json& arguments);
  Json handle_get_callers(const Json& arguments);
  Json handle_list_files(const Json& arguments);
  Json handle_get_file_imports(const Json& arguments);
  Json handle_search_code(const Json& arguments);
  Json handle_get_recent_changes(const Json& arguments);
  Json handle_get_hotspots(const Json& arguments);
  Json handle_get_branch_diff(const Json& arguments);
  Json handle_get_type_hierarchy(const Json& arguments);
  Json handle_get_related_files(const Json& arguments);
  Json handle_find_similar(const Json& arguments);
  Json handle_store_understanding(const Json& arguments);
  Json handle_recall_understanding(const Json& arguments);
  Json handle_get_understanding_stats(const Json& arguments);
  Json handle_invalidate_understanding(const Json& arguments);
  Json handle_build_delta_context_pack(const Json& arguments);
  Json handle_map_trace_to_symbols(const Json& arguments);
  Json handle_get_recommended_tests(const Json& arguments);
  Json handle_build_doc_pack(const Json& arguments);

  // Sets status, branch and progress together and tells the context builder.
  void set_status(const std::string& status, const std::string& branch, int progress = 100);
  // Serves MCP over stdin/stdout on the event loop until the input ends or
  // stop_serving() is called; rethrows a failure of the transport.
  void run();
  // run() over the given descriptors (tests serve over pipes).
  void serve(int in_fd, int out_fd);
  // Ends run() at the next turn of the loop (the shutdown path).
  void stop_serving();
  // Stops every indexing run that is still going and waits until its threads
  // have ended, so the store can be closed afterwards.
  void cleanup();

  // Lines a run logs as it ends (an unset member keeps the generic line), and
  // what its starter does next.
  struct RunLog {
    std::function<void()> completed;                 // after "ready" is set
    std::function<void(const std::string&)> failed;  // the failure's text, before "error"
  };
  // Starts `work` as a background indexing run of `indexer` (status "indexing"
  // with progress 0 while it runs, then "ready" with 100 or "error" with 0).
  // When `record_indexer` is set, index_status reports the indexer's last run;
  // otherwise it does once the run has completed and recorded a run.
  std::shared_ptr<IndexingRun> start_indexing_run(std::shared_ptr<indexing::Indexer> indexer,
                                                  IndexingRun::Work work,
                                                  bool record_indexer = true, RunLog log = {});

  // True while any indexing run is going, or the store is being put back
  // in place (see store_recovery.h).
  bool indexing_active() const;
  // True while a run is building a store that holds no completed index (a
  // first build, or the run after one that did not finish), and while no
  // store is in place: tools that read the index wait for it (see
  // call_parking.h).
  bool index_being_built() const;

  // What the store's recovery works with: every run going, asked to stop
  // (and whether any is still going), no tool call running off the loop,
  // and the held calls answered or held on as the state now says.
  bool runs_going() const;
  void stop_runs();
  bool calls_quiet() const;
  void release_held_calls();
  StoreRecovery& store_recovery() { return *recovery_; }

  const std::string& status() const { return status_; }
  const std::string& branch() const { return branch_; }
  int indexing_progress() const { return indexing_progress_; }
  // The progress index_status reports: the running run's own while the
  // status says "indexing", else the status's.
  int reported_progress() const;
  const std::shared_ptr<IndexingRun>& indexing_task() const { return indexing_task_; }

  storage::Repository& repository;
  const std::optional<std::filesystem::path> repo_root;
  std::unique_ptr<tools::ContextBuilder> context_builder;
  std::unique_ptr<mcp::Server> server;
  // Follows the working tree while serving (set by the serve command).
  std::unique_ptr<TreeSync> tree_sync;
  // Reads the git history ahead of the history tools (set by the serve command).
  std::unique_ptr<git::HistoryReader> history_reader;

 private:
  void setup_tools();
  // Whether the store holds the outcome of a completed indexing run.
  bool store_has_completed_index();
  // How far the build has come, for answers given before it ended.
  std::string build_hint() const;
  // Adds the hint of an answer given while the build still runs (set for the
  // call being answered on this thread).
  static void add_answer_hint(Json& result);
  // A run that failed, or could not start: status "error", and its cause
  // kept for index_status until a run completes.
  void note_run_failure(const std::string& cause);
  // After input ends: lets running indexing runs finish (within a bound) so
  // their work is kept, answering held calls meanwhile.
  void finish_runs_before_exit(const std::function<bool()>& failed);

  std::string status_;
  std::string branch_;
  int indexing_progress_ = 100;
  // The latest run (what index_status and the re-index handler look at) and
  // every run started, so cleanup reaches runs that a later one replaced.
  std::shared_ptr<IndexingRun> indexing_task_;
  std::vector<std::shared_ptr<IndexingRun>> indexing_runs_;
  std::shared_ptr<indexing::Indexer> indexer_;
  std::shared_ptr<IndexingRun> indexer_run_;  // the run of indexer_
  // The record of a watched batch that completed after indexer_'s run began.
  Json watched_last_index_ = nullptr;
  bool stop_requested_ = false;
  // How far a run has come, as its thread reports it: files processed, files
  // to process and the percentage.
  struct RunProgress {
    std::atomic<std::int64_t> processed{0};
    std::atomic<std::int64_t> total{0};
    std::atomic<int> percent{0};
    // Weak: the indexer's progress callback holds this record.
    std::weak_ptr<indexing::Indexer> indexer;
  };
  // The latest run's progress, which index_status reports while it runs.
  std::shared_ptr<RunProgress> run_progress_;
  // The run building a store without a completed index, and its progress.
  std::shared_ptr<IndexingRun> build_run_;
  std::shared_ptr<RunProgress> build_progress_;
  // Calls held until the build ends (while serving).
  std::unique_ptr<CallParking> parking_;
  // Tool calls answered off the loop (while serving).
  std::unique_ptr<CallRunner> calls_;
  // Hands the heap's free memory back in the server's pauses (while serving).
  std::unique_ptr<IdleRelease> idle_release_;
  // Files that failed in the last completed run.
  std::int64_t last_run_errors_ = 0;
  // Why the last run failed, when none has completed since.
  std::optional<std::string> last_failure_;
  std::unique_ptr<StoreRecovery> recovery_;
  // Makes the answers that are dear after each run before they are asked.
  std::unique_ptr<tools::AnswerWarmer> answer_warmer_;
  // The store's trouble reports reach the loop only while this lives.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The log every part of the tool server writes to.
const std::shared_ptr<spdlog::logger>& tool_server_logger();

// Called once the server is built and its status set, right before serving
// starts (the serve command starts its background index here).
using OnServing = std::function<void(ToolServer&)>;

// Serves the store at db_path until the input ends or the shutdown event
// fires; a store found damaged as it opens is made anew first (see
// storage/damaged_store.h). Cleans up and closes the store however serving
// ends, and rethrows a failure of serving after logging it. An empty branch (no git) reports as
// null; a null event means serving ends with the input.
void serve_until_shutdown(const std::filesystem::path& db_path,
                          std::optional<std::filesystem::path> repo_root, const std::string& branch,
                          std::shared_ptr<ShutdownEvent> shutdown_event,
                          const OnServing& on_serving = {});

}  // namespace quarno::server

// The two tools that report on the server itself: index_status and
// get_tool_performance_stats.

#include "quarno/common/errors.h"
#include "quarno/indexing/indexer.h"
#include "quarno/server/schemas/responses.h"
#include "quarno/server/store_recovery.h"
#include "quarno/server/tool_server.h"
#include "quarno/server/tree_sync.h"
#include "quarno/storage/repository.h"
#include "quarno/tools/health.h"
#include "quarno/tools/timing.h"

namespace quarno::server {

Json ToolServer::handle_index_status() {
  // Damage a call met a moment ago is told now, not after the loop's turn.
  recovery_->check();
  // With no store in place (store_recovery.h) there is nothing to count.
  storage::Repository::IndexSizes sizes;
  bool complete = false;
  std::optional<std::string> updated;
  if (!recovery_->store_unusable()) {
    try {
      sizes = repository.get_stats();
      complete = repository.index_complete();
      updated = repository.last_completed_run_at();
    } catch (const StoreDamaged&) {
      recovery_->check();
    }
  }
  const bool unusable = recovery_->store_unusable();
  // The store counts what is indexed; what failed is known from the runs.
  const std::int64_t files_indexed = sizes.files;
  const std::int64_t errors_count = last_run_errors_;
  const tools::HealthStatus health = tools::calculate_health_status(files_indexed, errors_count);

  Json last_index = nullptr;
  // The indexer's record is only read once its run has handed back on the
  // loop: until then it has no completed run, and its thread still writes it.
  Json info = watched_last_index_;
  if (info.is_null() && indexer_ != nullptr && indexer_run_ && indexer_run_->done()) {
    info = indexer_->stats.get_last_index_info();
  }
  if (!info.is_null()) {
    Json fields = Json::object();
    for (const char* key :
         {"type", "completed_at", "duration_seconds", "files_processed", "files_per_second", "errors"}) {
      fields[key] = info.at(key);
    }
    last_index = schemas::build_record<schemas::LastIndexInfo>(fields);
  }

  // A store whose last writing run did not finish (killed, failed, or still
  // going in another process), or that lacks changes whose writes failed,
  // is neither ready nor healthy, whatever this server last did: it answers
  // "error" (the status words are a closed set); so is one being made anew.
  // One that cannot be read at all is unhealthy.
  const bool unfinished = (files_indexed > 0 && !complete) || recovery_->store_being_made() ||
                          (tree_sync && tree_sync->changes_unwritten());
  Json values = Json::object();
  values["status"] = unfinished && status_ == "ready" ? std::string("error") : status_;
  values["health"] = unusable                                  ? std::string("unhealthy")
                     : unfinished && health.value == "healthy" ? std::string("degraded")
                                                               : health.value;
  // No branch outside git.
  values["branch"] = branch_.empty() ? Json(nullptr) : Json(branch_);
  values["progress"] = reported_progress();
  values["files_indexed"] = files_indexed;
  values["symbols_indexed"] = sizes.symbols;
  // When the store last took in a completed run, whichever process ran it.
  values["last_updated"] = updated ? Json(*updated) : Json(nullptr);
  values["errors_count"] = errors_count;
  values["last_index"] = last_index;
  Json answer = schemas::build_record<schemas::IndexStatusResponse>(values);
  std::string hint;
  // A failed run is told with its cause (a full disk, a read-only store, a
  // lock another program holds) until a run completes.
  const std::optional<std::string> failure =
      last_failure_ ? std::optional<std::string>("The last indexing run failed: " + *last_failure_ + ".")
                    : std::nullopt;
  for (const auto& part :
       {failure, recovery_->status_hint(), tree_sync ? tree_sync->status_hint() : std::nullopt}) {
    if (part) hint += (hint.empty() ? "" : " ") + *part;
  }
  if (!hint.empty()) answer["hint"] = hint;
  return answer;
}

Json ToolServer::handle_get_tool_performance_stats() {
  tools::TimingCollector& collector = tools::get_timing_collector();
  Json tools = Json::array();
  for (const Json& entry : collector.get_all_stats()) {
    Json fields = Json::object();
    for (const char* key : {"name", "count", "avg_ms", "p95_ms", "min_ms", "max_ms", "errors"}) {
      fields[key] = entry.at(key);
    }
    tools.push_back(schemas::build_record<schemas::ToolPerformanceInfo>(fields));
  }
  return schemas::build_record<schemas::GetToolPerformanceStatsResponse>(Json{{"tools", tools}});
}

}  // namespace quarno::server

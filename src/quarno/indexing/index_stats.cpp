/*
 * Keeps the indexer's run counters and its record of the last completed run. progress turns the
 * counters into a percentage, reset clears the current run's counters, and record_completion
 * stores a finished run's figures rounded for display. get_last_index_info renders that record as
 * JSON. BatchInsertResult::merge adds up per-file insert results and collects the failed ones.
 */
#include "quarno/indexing/index_stats.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "quarno/common/datetime.h"

namespace quarno::indexing {

// 0.125 is exact in binary and a tie, so two digits give 0.12. 2.675 is stored slightly below its
// decimal text and gives 2.67.
double round_half_even(double x, int digits) {
  // printf rounds the exact binary value, ties to even.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%.*f", digits, x);
  return std::strtod(buffer, nullptr);
}

int IndexStats::progress() const {
  // Processed over total as a whole percent: 150 of 200 gives 75. An overrun is clamped to 100,
  // and a finished count while edges are still being made gives 99.
  if (total_files == 0) return 0;
  const double ratio = static_cast<double>(files_processed) / static_cast<double>(total_files);
  const int value = static_cast<int>(std::min(100.0, ratio * 100.0));
  if (finalizing && value >= 100) return 99;
  return value;
}

void IndexStats::reset() {
  // last_updated and the last_index_* fields are left untouched.
  total_files = 0;
  files_processed = 0;
  files_added = 0;
  files_updated = 0;
  files_deleted = 0;
  symbols_added = 0;
  edges_added = 0;
  errors = 0;
  write_failures = 0;
  finalizing = false;
}

void IndexStats::record_completion(const std::string& index_type, double duration_seconds,
                                   std::int64_t processed, std::int64_t error_count) {
  last_index_type = index_type;
  last_index_completed_at = now_local_iso();
  last_index_duration_seconds = round_half_even(duration_seconds, 2);
  last_index_files_processed = processed;
  last_index_errors = error_count;
  // Rate only when the run took over a millisecond and processed files: 120 files in 2.0 s gives
  // 60.0. Otherwise it is cleared so an earlier run's rate does not remain.
  if (duration_seconds > 0.001 && processed > 0) {
    last_index_files_per_second =
        round_half_even(static_cast<double>(processed) / duration_seconds, 1);
  } else {
    last_index_files_per_second.reset();
  }
}

Json IndexStats::get_last_index_info() const {
  if (!last_index_type) return Json();
  auto opt = [](const auto& value) { return value ? Json(*value) : Json(); };
  Json info = Json::object();
  info["type"] = *last_index_type;
  info["completed_at"] = opt(last_index_completed_at);
  info["duration_seconds"] = opt(last_index_duration_seconds);
  info["files_processed"] = opt(last_index_files_processed);
  info["files_per_second"] = opt(last_index_files_per_second);
  info["errors"] = opt(last_index_errors);
  return info;
}

void BatchInsertResult::merge(const InsertResult& result) {
  files_processed += result.files_processed;
  files_added += result.files_added;
  files_updated += result.files_updated;
  symbols_added += result.symbols_added;
  edges_added += result.edges_added;
  // Counts are always added; a failure is recorded only when both its error and its path are
  // non-empty.
  if (result.error && !result.error->empty() && result.file_path && !result.file_path->empty()) {
    files_failed += 1;
    failed_files.emplace_back(*result.file_path, *result.error);
  }
}

}  // namespace quarno::indexing

/*
 * Builds the batch-size settings from defaults and three environment variables, then steps a
 * controller's batch size up or down from the files-per-second of recent batches. from_env fixes
 * min, max and a start size scaled to the repository's file count. The controller then records
 * each batch. It shrinks at once on errors; otherwise it waits for enough samples and a cooldown
 * before comparing the average throughput with the low and high targets.
 */
#include "quarno/indexing/batch_size.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <string_view>

#include "quarno/common/env.h"
#include "quarno/common/logging.h"

namespace quarno::indexing {

namespace {

// nullopt: unset or empty. Otherwise the parse result, which is nullopt
// again for text that is not an integer.
std::optional<std::optional<std::int64_t>> read_set_variable(const char* name) {
  const char* raw = std::getenv(name);
  // An empty value is treated like an unset one. A set but non-integer value gives an engaged
  // outer optional holding an empty inner one, so callers test both levels.
  if (raw == nullptr || *raw == '\0') return std::nullopt;
  return parse_int(std::string_view(raw));
}

}  // namespace

AdaptiveBatchConfig AdaptiveBatchConfig::from_env(std::int64_t repo_file_count) {
  AdaptiveBatchConfig config;
  if (auto set = read_set_variable("QUARNO_BATCH_SIZE_MIN"); set && *set) {
    config.min_batch_size = std::max<std::int64_t>(1, **set);
  }
  if (auto set = read_set_variable("QUARNO_BATCH_SIZE_MAX"); set && *set) {
    config.max_batch_size = std::max<std::int64_t>(1, **set);
  }
  // Conflicting bounds are resolved by lowering min, not raising max: MIN=200 with MAX=50 gives
  // min 50.
  if (config.min_batch_size > config.max_batch_size) config.min_batch_size = config.max_batch_size;
  const auto initial = read_set_variable("QUARNO_BATCH_SIZE_INITIAL");
  if (initial && *initial) config.initial_batch_size = std::max<std::int64_t>(1, **initial);
  // Only an unset INITIAL scales with the file count. A set but non-integer INITIAL keeps the
  // default 10. Example: 5000 files fall in the third band and start at 25.
  if (!initial && repo_file_count > 0) {
    if (repo_file_count < 100) {
      config.initial_batch_size = 5;
    } else if (repo_file_count < 1000) {
      config.initial_batch_size = 10;
    } else if (repo_file_count < 10000) {
      config.initial_batch_size = 25;
    } else {
      config.initial_batch_size = 50;
    }
  }
  // The start size is clamped into [min, max] whatever its source: 20000 files give 50, but with
  // MAX=20 it becomes 20.
  config.initial_batch_size = std::max(config.min_batch_size,
                                       std::min(config.initial_batch_size, config.max_batch_size));
  return config;
}

BatchSizeController::BatchSizeController(std::shared_ptr<AdaptiveBatchConfig> config)
    : current_batch_size(config->initial_batch_size), config_(std::move(config)) {}

void BatchSizeController::record_batch(std::int64_t files_processed, double elapsed_seconds,
                                       bool had_errors) {
  // Zero or negative measures are ignored entirely: no sample is stored and the cooldown counter
  // does not move.
  if (elapsed_seconds <= 0 || files_processed <= 0) return;
  const auto& cfg = *config_;
  auto logger = get_logger("indexer");
  samples_.push_back(static_cast<double>(files_processed) / elapsed_seconds);
  batches_since_adjustment_ += 1;
  last_batch_had_errors_ = had_errors;

  // Errors act before any sample or cooldown check. With the factor 0.5, size 10 becomes 5, and
  // the truncating cast turns 1 into 0, which the max lifts back to min.
  if (had_errors) {
    const auto shrunk = static_cast<std::int64_t>(static_cast<double>(current_batch_size) *
                                                  cfg.error_decrease_factor);
    current_batch_size = std::max(cfg.min_batch_size, shrunk);
    samples_.clear();
    batches_since_adjustment_ = 0;
    logger->debug("Batch size decreased to {} due to errors", current_batch_size);
    return;
  }
  // With the defaults, the first adjustment needs 3 samples. Because both counters reset after
  // every change, each later adjustment needs 3 more batches as well.
  if (static_cast<std::int64_t>(samples_.size()) < cfg.min_samples_for_adjustment) return;
  if (batches_since_adjustment_ < cfg.cooldown_batches) return;

  const double average =
      std::accumulate(samples_.begin(), samples_.end(), 0.0) / static_cast<double>(samples_.size());
  // Example: an average of 60 files/s is above 50, so size 10 grows to 15, capped at max. An
  // average of 8 is below 10, so it shrinks to 7, floored at min.
  if (average > cfg.target_throughput_high) {
    const auto grown =
        static_cast<std::int64_t>(static_cast<double>(current_batch_size) * cfg.increase_factor);
    current_batch_size = std::min(cfg.max_batch_size, grown);
    logger->debug("Batch size increased to {} (throughput: {:.1f} files/s)", current_batch_size,
                  average);
    samples_.clear();
    batches_since_adjustment_ = 0;
  } else if (average < cfg.target_throughput_low) {
    const auto shrunk =
        static_cast<std::int64_t>(static_cast<double>(current_batch_size) * cfg.decrease_factor);
    current_batch_size = std::max(cfg.min_batch_size, shrunk);
    logger->debug("Batch size decreased to {} (throughput: {:.1f} files/s)", current_batch_size,
                  average);
    samples_.clear();
    batches_since_adjustment_ = 0;
  }
  // Between the two targets, samples keep accumulating. Once there are more than 20, only the
  // newest 10 are kept: 21 samples lose their first 11.
  if (samples_.size() > 20) samples_.erase(samples_.begin(), samples_.end() - 10);
}

}  // namespace quarno::indexing

/*
 * Holds the limits and factors of adaptive batch sizing, and the controller that carries the
 * current size, recent throughput samples and the cooldown count from one record_batch call to the
 * next.
 */
#pragma once
// Batch sizes of the database writer, adapted to the measured throughput.

#include <cstdint>
#include <memory>
#include <vector>

namespace quarno::indexing {

struct AdaptiveBatchConfig {
  std::int64_t min_batch_size = 1;
  std::int64_t max_batch_size = 100;
  std::int64_t initial_batch_size = 10;
  // Throughputs are in files per second, matching the samples record_batch computes.
  double target_throughput_low = 10.0;
  double target_throughput_high = 50.0;
  double increase_factor = 1.5;
  double decrease_factor = 0.7;
  double error_decrease_factor = 0.5;
  // A change needs this many samples and this many batches since the last change; both counts
  // restart after every change.
  std::int64_t min_samples_for_adjustment = 3;
  std::int64_t cooldown_batches = 2;

  // Reads QUARNO_BATCH_SIZE_MIN / _MAX / _INITIAL at each call.
  static AdaptiveBatchConfig from_env(std::int64_t repo_file_count = 0);
};

// Used by one thread at a time.
class BatchSizeController {
 public:
  explicit BatchSizeController(std::shared_ptr<AdaptiveBatchConfig> config);
  // Copies the given config into a new shared object, so later edits to the caller's struct do not
  // reach this controller.
  explicit BatchSizeController(const AdaptiveBatchConfig& config)
      : BatchSizeController(std::make_shared<AdaptiveBatchConfig>(config)) {}

  const AdaptiveBatchConfig& config() const { return *config_; }
  // Public and writable. It starts at the config's initial size and is changed only by
  // record_batch here.
  std::int64_t current_batch_size = 0;

  void record_batch(std::int64_t files_processed, double elapsed_seconds, bool had_errors = false);

  const std::vector<double>& samples() const { return samples_; }
  std::int64_t batches_since_adjustment() const { return batches_since_adjustment_; }
  bool last_batch_had_errors() const { return last_batch_had_errors_; }

 private:
  // Shared, so several controllers built from one shared_ptr see the same settings.
  std::shared_ptr<AdaptiveBatchConfig> config_;
  std::vector<double> samples_;
  std::int64_t batches_since_adjustment_ = 0;
  bool last_batch_had_errors_ = false;
};

}  // namespace quarno::indexing

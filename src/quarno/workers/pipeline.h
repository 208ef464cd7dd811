#pragma once
// The parse-and-write run shared by the full index and the delta index:
// parser threads, one store-writer thread, adaptive batches, then the edge
// phase. Only the calling thread changes the indexer's statistics.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quarno/workers/index_stats.h"
#include "quarno/workers/pipeline_threads.h"

namespace quarno::workers {

class Indexer;

// Which run is going: it only changes the wording and level of log lines.
enum class PipelineKind { Full, DeltaStreaming, DeltaSequential };

void run_parse_write_pipeline(Indexer& indexer, const std::vector<std::filesystem::path>& paths,
                              PipelineKind kind);

// Edge work gathered from the files a run has written.
struct RunEdgeWork {
  std::vector<EdgeCreationInfo> edge_infos;
  std::set<std::string> inserted_names;
};

// Counts and logs one parse outcome on the calling thread; returns the result
// when it is to be written. A parse job that threw counts as a failed file.
std::optional<ParsedFileResult> take_parse_outcome(Indexer& indexer, ParseCompletion completion);

// Adds a written batch to the statistics and its edge work to `work`.
void apply_batch_result(Indexer& indexer, BatchInsertResult& batch, RunEdgeWork& work);

// Runs one store job where the run does its writes (the writer thread, or
// the calling thread when the run has none) and returns its count.
using StoreRunner = std::function<std::int64_t(const std::function<std::int64_t()>&)>;

// The edge phase: the written files' references become edges (or pending
// references), then stored pending references naming the new symbols are
// resolved. Returns the edges made; the caller adds them to the statistics.
struct EdgePhaseTimes {
  double edges = 0.0;
  double pending = 0.0;
};
std::int64_t create_run_edges(Indexer& indexer, const StoreRunner& run, const RunEdgeWork& work,
                              bool honour_cancel, PipelineKind kind, EdgePhaseTimes& times);

// Seconds on a monotonic clock, for run timings.
inline double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace quarno::workers

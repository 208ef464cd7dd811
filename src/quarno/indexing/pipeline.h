#pragma once
// The parse-and-write stage shared by the full index and the delta index:
// parser threads, one store-writer thread, adaptive batches, several batches
// in flight. It runs inside a writing run, whose end makes the links. Only
// the calling thread changes the indexer's statistics.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quarno/indexing/index_stats.h"
#include "quarno/indexing/pipeline_threads.h"

namespace quarno::indexing {

class Indexer;

// Which run is going: it only changes the wording and level of log lines.
enum class PipelineKind { Full, DeltaStreaming, DeltaSequential };

void run_parse_write_pipeline(Indexer& indexer, const std::vector<std::filesystem::path>& paths,
                              PipelineKind kind);

// Counts and logs one parse outcome on the calling thread; returns the result
// when it is to be written. A parse job that threw counts as a failed file.
std::optional<ParsedFileResult> take_parse_outcome(Indexer& indexer, ParseCompletion completion);

// Adds a written batch to the statistics.
void apply_batch_result(Indexer& indexer, const BatchInsertResult& batch);

// The store's path texts of the given files (those under the root).
std::set<std::string> relative_texts(const Indexer& indexer,
                                     const std::vector<std::filesystem::path>& paths);

// Seconds on a monotonic clock, for run timings.
inline double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace quarno::indexing

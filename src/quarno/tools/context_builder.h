#pragma once
// Picks, for a task described in plain words, the indexed symbols most likely
// to matter (context_ranking.h) and packs them into a token budget with their
// signatures, so an agent can start work without reading whole files.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarno/common/json_text.h"
#include "quarno/common/repeating_task.h"
#include "quarno/tools/context_index.h"

namespace quarno::storage {
class Repository;
}

namespace quarno::tools {

struct ContextPack {
  // One object per chosen symbol: fqn, name, kind, file, line, signature,
  // docstring, docstring_truncated, snippet.
  std::vector<Json> symbols;
  std::vector<std::string> files;  // distinct, in the order the symbols name them
  std::vector<std::string> recommendations;
  // Tokens of the whole answer's text (tools/token_estimate.h), which the
  // pack keeps within its budget.
  std::int64_t tokens_used = 0;
  bool indexing_in_progress = false;
};

// The pack as the answer of build_context_pack holds it, keys in order.
Json pack_answer(const ContextPack& pack);

class ContextBuilder {
 public:
  explicit ContextBuilder(storage::Repository& repository,
                          std::optional<std::filesystem::path> repo_root = std::nullopt);

  ContextPack build_context_pack(const std::string& task, std::int64_t token_budget = 800,
                                 const std::optional<std::string>& component_filter = std::nullopt,
                                 bool include_snippets = false,
                                 const std::optional<std::filesystem::path>& repo_root = std::nullopt,
                                 const std::optional<std::vector<std::string>>& prefer_kinds =
                                     std::nullopt);

  // Reads the store's words for ranking again on a thread of its own (after
  // a run has changed the store) rather than in the next pack, which then
  // answers at once; the run is done without waiting for the read, which
  // costs the whole store's names whatever the run changed. Runs that end
  // while a read goes on are covered by one read after it.
  void prepare_soon();

  // Mirrors the server's indexing state. Set on the loop while packs may be
  // built on other threads.
  void set_indexing_status(bool in_progress, int progress);
  // True while a run is going and the store holds no completed index (a
  // first build, or a run whose writes are under way): what a pack reads may
  // then lack part of the code. A run that is checking a complete index for
  // changes leaves it false.
  bool indexing_in_progress() const;
  int indexing_progress() const { return progress_; }

 private:
  storage::Repository& repository_;
  const std::optional<std::filesystem::path> repo_root_;
  ContextIndexCache index_;
  std::atomic<bool> in_progress_{false};
  std::atomic<int> progress_{100};
  // Last: it stops, and the read it may be making ends, before the rest goes.
  RepeatingTask preparing_;
};

}  // namespace quarno::tools

#pragma once
// Picks, for a task described in plain words, the indexed symbols most likely
// to matter and packs them into a token budget, so an agent can start work
// without reading whole files.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarno/common/json_text.h"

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
  std::int64_t tokens_used = 0;
  bool indexing_in_progress = false;
};

// Search words of a task: identifiers split at "_" and at case changes, the
// joined compound kept too, lower-cased, short and filler words dropped, in
// order of first appearance.
std::vector<std::string> task_keywords(std::string_view task);

// Rough token count of a text (about four characters a token, at least 1).
std::int64_t estimate_tokens(std::string_view text);

class ContextBuilder {
 public:
  explicit ContextBuilder(storage::Repository& repository);

  ContextPack build_context_pack(const std::string& task, std::int64_t token_budget = 800,
                                 const std::optional<std::string>& component_filter = std::nullopt,
                                 bool include_snippets = false,
                                 const std::optional<std::filesystem::path>& repo_root = std::nullopt,
                                 const std::optional<std::vector<std::string>>& prefer_kinds =
                                     std::nullopt);

  // Mirrors the server's indexing state, so packs built meanwhile say so.
  // Set on the loop while packs may be built on other threads.
  void set_indexing_status(bool in_progress, int progress);
  bool indexing_in_progress() const { return in_progress_; }
  int indexing_progress() const { return progress_; }

 private:
  storage::Repository& repository_;
  std::atomic<bool> in_progress_{false};
  std::atomic<int> progress_{100};
};

}  // namespace quarno::tools

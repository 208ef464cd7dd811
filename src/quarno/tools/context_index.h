#pragma once
// The store's symbol names and file paths as words, read into memory once
// and kept while the store stays the same: which symbols' names hold a word
// stem, and each file's path words and role. Matching a task's words against
// every name then costs a walk over the distinct stems, not a query per word.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "quarno/tools/context_evidence.h"
#include "quarno/tools/context_terms.h"
#include "quarno/tools/file_roles.h"

namespace quarno::storage {
class Repository;
}

namespace quarno::tools {

struct IndexedFile {
  std::string path;
  PathWords words;
  FileRole role = FileRole::source;
  std::optional<std::int64_t> component_id;
};

class ContextIndex {
 public:
  static std::shared_ptr<const ContextIndex> read(storage::Repository& repository);

  std::size_t symbol_count() const { return symbol_count_; }
  const std::unordered_map<std::int64_t, IndexedFile>& files() const { return files_; }
  // Calls `found` with the id of each symbol whose name holds a stem that
  // meets the word, and how well (word_match; two neighbouring stems run
  // together count as one).
  void find(const TaskWord& word, const std::function<void(std::int64_t, double)>& found) const;

 private:
  std::size_t symbol_count_ = 0;
  // Distinct stems in sorted order, and per stem the symbols holding it.
  std::vector<std::string> stems_;
  std::vector<std::vector<std::int64_t>> holders_;
  std::unordered_map<std::int64_t, IndexedFile> files_;
};

// The index of the store as it is now: the one kept while the store has not
// changed since it was read, else a new one. Safe from several threads.
class ContextIndexCache {
 public:
  std::shared_ptr<const ContextIndex> current(storage::Repository& repository);

 private:
  std::mutex mutex_;
  std::string stamp_;
  std::shared_ptr<const ContextIndex> index_;
};

}  // namespace quarno::tools

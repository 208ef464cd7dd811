#pragma once
// The store's symbol names and file paths as words, read into memory once
// and kept while the store stays the same: which symbols' names hold a word
// stem, which symbols' code refers to a name holding it or writes it, and each file's
// path words and role. Matching a task's words against every name then costs
// a walk over the distinct stems, not a query per word.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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

// Word stems and the symbols holding each, looked up by a task word.
class StemHolders {
 public:
  // Adds the stems of a name for a symbol; a symbol's names come together.
  void add(std::int64_t id, std::string_view name);
  // Sorts the stems once all are added.
  void finish();
  // Calls `found` with each symbol holding a stem that meets the word, and
  // how well (word_match; two short neighbouring stems run together count
  // as one: "PyPi" holds "pypi").
  void find(const TaskWord& word, const std::function<void(std::int64_t, double)>& found) const;

 private:
  std::unordered_map<std::string, std::uint32_t> numbers_;  // while adding
  std::vector<std::string> stems_;                          // sorted once finished
  std::vector<std::vector<std::int64_t>> holders_;
};

class ContextIndex {
 public:
  static std::shared_ptr<const ContextIndex> read(storage::Repository& repository);

  std::size_t symbol_count() const { return symbol_count_; }
  const std::unordered_map<std::int64_t, IndexedFile>& files() const { return files_; }
  // The symbols whose names hold a word.
  const StemHolders& names() const { return names_; }
  // The symbols whose code calls or refers to a name holding a word: what a
  // body does, read off the names it uses.
  const StemHolders& references() const { return references_; }
  // The symbols whose code writes a word in a literal, a comment or a
  // member it sets.
  const StemHolders& written() const { return written_; }

 private:
  std::size_t symbol_count_ = 0;
  StemHolders names_;
  StemHolders references_;
  StemHolders written_;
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

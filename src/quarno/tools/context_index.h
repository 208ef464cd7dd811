#pragma once
// The store's symbol names and file paths as words, read into memory once
// and kept while the store stays the same: which symbols' names hold a word
// stem, which symbols' code refers to a name holding it or writes it, and
// each file's path words, role and how lately git saw it change. Matching a
// task's words against every name then costs a walk over the distinct
// stems, not a query per word.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quarno/git/recent_commits.h"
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
  // How lately and how often the latest commits changed it: 0 when none
  // did (or there is no git), near 1 for a file changed in most of them.
  double recency = 0;
};

// Word stems and the symbols holding each, looked up by a task word.
class StemHolders {
 public:
  // Adds the stems of a name for a symbol; a symbol's names come together.
  void add(std::int64_t id, std::string_view name);
  // Adds stems already made (of a text: text_stems).
  void add_stems(std::int64_t id, std::vector<std::string> stems);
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
  // `recent`: the work tree's latest commits, newest first, which tell how
  // lately files changed and what the commits that changed them were about.
  static std::shared_ptr<const ContextIndex> read(storage::Repository& repository,
                                                  const std::vector<git::RecentCommit>& recent);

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
  // The latest commits of the work tree (see git/recent_commits.h) that
  // changed a few indexed files: the files of each, by its number, and the
  // commits whose subjects hold a word.
  const std::vector<std::vector<std::int64_t>>& commit_files() const { return commit_files_; }
  const StemHolders& subjects() const { return subjects_; }
  // A symbol's place in the tree, by its file's path and first line, as a
  // number: the same in every index of the same tree, where ids follow the
  // order in which files happened to be parsed. Orders what ties otherwise.
  std::uint64_t place_of(std::int64_t id) const {
    const auto it = places_.find(id);
    return it == places_.end() ? 0 : it->second;
  }

 private:
  std::size_t symbol_count_ = 0;
  StemHolders names_;
  StemHolders references_;
  StemHolders written_;
  StemHolders subjects_;
  std::unordered_map<std::int64_t, IndexedFile> files_;
  std::unordered_map<std::int64_t, std::uint64_t> places_;
  std::vector<std::vector<std::int64_t>> commit_files_;
};

// The index of the store as it is now: the one kept while the store has not
// changed since it was read, else a new one. Safe from several threads. How
// lately files changed is read with it: a commit that changes no file is
// seen once the store next changes, which a tie-breaker can wait for.
class ContextIndexCache {
 public:
  // `root`: the work tree whose latest commits are read (none, or a tree
  // without git: no history).
  std::shared_ptr<const ContextIndex> current(storage::Repository& repository,
                                              const std::optional<std::filesystem::path>& root);

 private:
  // The latest commits of HEAD, kept while HEAD names the same commit.
  std::shared_ptr<const std::vector<git::RecentCommit>> recent_commits(
      const std::optional<std::filesystem::path>& root);

  std::mutex reading_;
  std::mutex mutex_;
  std::string stamp_;
  std::shared_ptr<const ContextIndex> index_;
  std::optional<std::string> head_;
  std::shared_ptr<const std::vector<git::RecentCommit>> commits_;
};

}  // namespace quarno::tools

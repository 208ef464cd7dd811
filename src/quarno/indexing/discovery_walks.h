#pragma once
// The two walks of discovery, each with the checks it makes of every folder
// it enters and every file it takes in one place: the walk of the whole tree
// and a path named alone (discovery_scope.h) go through the same checks.
//
// UntrackedWalk finds the candidates git's listing may lack (untracked files
// that git's rules leave in); RootRulesWalk is the whole discovery of a tree
// git cannot answer for, with the root .gitignore's rules.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "quarno/indexing/gitignore.h"

namespace quarno::indexing {

class Indexer;
class WorkTreeIgnores;

// What the name rule reads from the language tables, built anew for each run.
struct NameRule {
  std::set<std::string> extensions;
  std::set<std::string> config_filenames;
  NameRule();
};

// Entries discovery could not look at (a link loop, a folder without read
// permission). Each is passed over; one warning per run names how many and
// the first, so a broken corner neither stops indexing nor floods the log.
class UnreadableEntries {
 public:
  void add(const std::filesystem::path& path, const std::error_code& ec);
  void report() const;

 private:
  std::size_t count_ = 0;
  std::string first_;
};

// What both walks share: the listing of a folder, and what they pass over.
class FolderWalk {
 public:
  // One warning for the entries passed over.
  void report() const { unreadable_.report(); }

 protected:
  explicit FolderWalk(const Indexer& indexer) : indexer_(indexer) {}
  // Calls `seen` with each entry of `dir`; a folder or entry that cannot be
  // listed is passed over.
  void list(const std::filesystem::path& dir, const std::function<void(const std::filesystem::directory_entry&)>& seen);

  const Indexer& indexer_;
  NameRule names_;
  UnreadableEntries unreadable_;
};

class UntrackedWalk : public FolderWalk {
 public:
  UntrackedWalk(const Indexer& indexer, WorkTreeIgnores& ignores, std::set<std::string>& out);
  // Every candidate of the tree.
  void whole();
  // The candidates at or below `relative`, when the walk reaches it.
  void at(const std::string& relative);

 private:
  struct Pending {
    std::filesystem::path dir;
    std::string relative;  // "" or "a/b/"
  };
  bool enters(const std::filesystem::path& dir, const std::string& relative);
  // One entry of a folder: a folder to enter goes on `pending`, a candidate
  // file into the output. Throws git::ProcessError for a candidate whose
  // name is not UTF-8 text.
  void visit(const std::filesystem::path& full, std::string relative, std::filesystem::file_status status,
             std::vector<Pending>& pending);
  void walk(std::vector<Pending> pending);

  WorkTreeIgnores& ignores_;
  std::set<std::string>& out_;
};

class RootRulesWalk : public FolderWalk {
 public:
  RootRulesWalk(const Indexer& indexer, std::optional<GitignoreSpec> spec, bool has_negation,
                std::vector<std::filesystem::path>& found);
  void whole();
  void at(const std::string& relative);

 private:
  // A folder to walk with whether the rules ignore it or a folder above it:
  // known top-down, every path is asked about its own name once.
  struct Pending {
    std::filesystem::path dir;
    bool ignored = false;
  };
  // The state `entry` (a folder of `dirpath`, links followed) is walked
  // with; none when the walk leaves it out. A link to a folder is listed
  // but never entered.
  std::optional<bool> enters(const std::filesystem::directory_entry& entry, const std::filesystem::path& dirpath,
                             bool ignored_above);
  bool takes(const std::filesystem::directory_entry& entry, bool ignored_above);
  std::optional<bool> ignored_entry(const std::filesystem::path& path, bool is_dir) const;
  void walk(std::vector<Pending> pending);

  std::optional<GitignoreSpec> spec_;
  bool has_negation_;
  std::vector<std::filesystem::path>& found_;
};

}  // namespace quarno::indexing

#pragma once
// The tree a rebuild links from, read while the run still writes files:
// the stored files the run leaves as they are, from its start, and after
// each commit the files written since, are read and indexed on a thread of
// their own, so that when the last file is written little of the tree is
// left to read. Files are added with ids above every stored one, so the
// files added since are a range of ids; stored files written again are told
// one by one. A run that writes a file again once it was read (or removes
// it) spoils what was read ahead: the tree is then read whole at the end, as
// without reading ahead.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

#include "quarno/indexing/tree_view.h"
#include "quarno/storage/repository.h"

namespace quarno::indexing {

class TreeReadAhead {
 public:
  // Of the stored files as they are now, `kept` (which the run is not to
  // write) are read at once, the others left to the end.
  explicit TreeReadAhead(storage::Repository& repository, std::vector<std::int64_t> kept = {});
  ~TreeReadAhead();
  TreeReadAhead(const TreeReadAhead&) = delete;
  TreeReadAhead& operator=(const TreeReadAhead&) = delete;

  // Files written up to now are committed: read them. Called on the thread
  // that writes the files, between their transactions.
  void committed();
  // The run writes or removes a file (same thread): a file kept, or touched
  // a second time, spoils the reading ahead.
  void touched(std::int64_t file_id);
  // The whole tree: what was read ahead and the rest, read on `threads`.
  TreeView finish(std::size_t threads);

 private:
  void start_reader();
  void read_loop();
  void stop();

  storage::Repository& repository_;
  TreeView view_;
  std::mutex mutex_;
  std::condition_variable wake_;
  // The files stored before the run; those added since that are read.
  const std::int64_t stored_through_;
  const std::vector<std::int64_t> kept_;  // sorted
  std::int64_t read_through_;
  // The files touched, and those of them stored before the run and written
  // since: before their commit, and committed but not yet read.
  std::unordered_set<std::int64_t> touched_;
  std::vector<std::int64_t> rewriting_;
  std::vector<std::int64_t> rewritten_;
  bool asked_ = false;
  bool stopping_ = false;
  bool spoiled_ = false;
  std::exception_ptr failure_;
  std::thread reader_;
};

}  // namespace quarno::indexing

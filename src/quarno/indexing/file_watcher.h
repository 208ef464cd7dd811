#pragma once
// Follows the working tree with Linux inotify, on the event loop: one watch
// per directory that discovery would walk into, directories that appear later
// watched as they appear, and changes handed on in debounced batches, so that
// a burst of writes (a build, a checkout, a formatter) arrives as one batch;
// a checkout's batch goes as soon as git moves HEAD, which it does last, and
// none goes while a git operation holds the index lock (it is writing the tree).
// The first walk over the tree runs on a thread of its own, so a large or
// deep tree never holds up the loop.

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarno/indexing/watch_filter.h"

namespace quarno::indexing {

struct WatchOptions {
  std::filesystem::path root;                     // resolved
  std::vector<std::filesystem::path> excluded;    // never watched (the store's directory)
  // A batch is handed on this long after its last change...
  std::chrono::milliseconds quiet{200};
  // ...or this long after its first one, when the changes never pause.
  std::chrono::milliseconds max_delay{2000};
};

// What changed since the last batch; paths are absolute, under the root, and
// only of files that discovery would index.
struct WatchBatch {
  // Created, written or removed: the receiver looks at the disk.
  std::set<std::filesystem::path> touched;
  // Files renamed within the tree, (from, to); both ends are in `touched` too.
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moves;
  // Events were lost, a directory left or moved, or ignore rules changed:
  // only a comparison of the whole tree with the index is right.
  bool rescan = false;
  // git's HEAD moved (a checkout or a branch switch).
  bool head_moved = false;

  bool empty() const { return touched.empty() && !rescan && !head_moved; }
  void merge(WatchBatch&& later);
};

class FileWatcher {
 public:
  using OnBatch = std::function<void(WatchBatch)>;

  FileWatcher(asio::io_context& loop, WatchOptions options, OnBatch on_batch);
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // Starts watching the tree; `on_ready` runs on the loop once every
  // directory is watched and events are read. Throws OSError when inotify is
  // not available at all.
  void start(std::function<void()> on_ready);
  // No batch is handed on after this; a first walk still going is stopped
  // and waited for.
  void stop();
  // True once a watch could not be added because the system's limit
  // (fs.inotify.max_user_watches) was reached: part of the tree is unwatched.
  bool limited() const { return limited_; }
  std::size_t watch_count() const { return dirs_.size(); }

 private:
  // Watches `dir` and every directory below it that the filter takes; with
  // `report_files`, the files found on the way are reported as touched (a
  // directory that appeared may have been filled before its watch existed).
  void watch_tree(const std::filesystem::path& dir, bool report_files);
  bool add_watch(const std::filesystem::path& dir);
  void unwatch_below(const std::filesystem::path& dir);
  void read_more();
  void handle_event(int wd, std::uint32_t mask, std::uint32_t cookie, const char* name);
  // A change was added to the pending batch; `settled`: what it belongs to
  // is complete, so the batch goes without waiting for the quiet period.
  void note_change(bool settled = false);
  // Hands the pending batch on at `at`, or later while git holds its index lock.
  void flush_at(std::chrono::steady_clock::time_point at);
  void flush();

  asio::io_context& loop_;
  WatchOptions options_;
  WatchFilter filter_;
  OnBatch on_batch_;
  int fd_ = -1;
  std::unique_ptr<asio::posix::stream_descriptor> stream_;
  asio::steady_timer timer_;
  std::unordered_map<int, std::filesystem::path> dirs_;  // watch descriptor -> directory
  int git_dir_wd_ = -1;
  // Rename halves seen so far, by cookie: the path that left.
  std::unordered_map<std::uint32_t, std::filesystem::path> moved_from_;
  WatchBatch pending_;
  bool has_pending_ = false;
  bool settled_ = false;
  std::chrono::steady_clock::time_point first_change_;
  bool limited_ = false;
  std::array<char, 64 * 1024> buffer_{};
  // The first walk, and the request that ends it early.
  std::thread first_walk_;
  std::atomic<bool> stop_walk_{false};
  // Handlers may run after stop(); they check this first.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quarno::indexing

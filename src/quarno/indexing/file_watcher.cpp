#include "quarno/indexing/file_watcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <asio/post.hpp>

#include "quarno/common/cancellation.h"
#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/files/safe_reader.h"
#include "quarno/files/vendored_folders.h"

namespace quarno::indexing {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kDirectoryMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE |
                                         IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR |
                                         IN_DONT_FOLLOW | IN_EXCL_UNLINK;
// In git's own directory only HEAD matters; git replaces it by a rename.
constexpr std::uint32_t kGitDirMask = IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE | IN_ONLYDIR;
// The longest a batch waits for a git operation that holds the index lock:
// a lock that a git which died left behind holds nothing up for longer.
constexpr std::chrono::seconds kLongestGitWait{30};

const auto& logger() {
  static const auto log = get_logger("file_watcher");
  return log;
}

}  // namespace

void WatchBatch::merge(WatchBatch&& later) {
  touched.merge(later.touched);
  for (auto& move : later.moves) moves.push_back(std::move(move));
  rescan = rescan || later.rescan;
  head_moved = head_moved || later.head_moved;
}

FileWatcher::FileWatcher(asio::io_context& loop, WatchOptions options, OnBatch on_batch)
    : loop_(loop),
      options_(std::move(options)),
      filter_(options_.root, options_.excluded),
      on_batch_(std::move(on_batch)),
      timer_(loop) {}

FileWatcher::~FileWatcher() { stop(); }

void FileWatcher::start(std::function<void()> on_ready) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) throw OSError(errno, "inotify_init1");
  stream_ = std::make_unique<asio::posix::stream_descriptor>(loop_, fd_);
  // The loop touches nothing of the watcher until the walk has handed over:
  // events wait in the inotify queue meanwhile.
  first_walk_ = std::thread([this, on_ready = std::move(on_ready)]() mutable {
    const CancelScope scope([this]() { return stop_walk_.load(); });
    try {
      watch_tree(options_.root, false);
    } catch (const Cancelled&) {
      return;
    }
    std::error_code ec;
    const fs::path git_dir = options_.root / ".git";
    if (fs::is_directory(fs::symlink_status(git_dir, ec))) {
      git_dir_wd_ = ::inotify_add_watch(fd_, git_dir.c_str(), kGitDirMask);
    }
    std::weak_ptr<bool> alive = alive_;
    asio::post(loop_, [this, alive, on_ready = std::move(on_ready)]() {
      auto live = alive.lock();
      if (!live || !*live) return;
      read_more();
      if (on_ready) on_ready();
    });
  });
}

void FileWatcher::stop() {
  stop_walk_ = true;
  if (first_walk_.joinable()) first_walk_.join();
  if (!*alive_) return;
  *alive_ = false;
  timer_.cancel();
  if (stream_) {
    std::error_code ignored;
    stream_->close(ignored);  // closes the inotify descriptor and its watches
  }
}

bool FileWatcher::add_watch(const fs::path& dir) {
  const int wd = ::inotify_add_watch(fd_, dir.c_str(), kDirectoryMask);
  if (wd >= 0) {
    dirs_[wd] = dir;
    return true;
  }
  if (errno == ENOSPC) {
    if (!limited_) {
      logger()->warn(
          "The system's inotify watch limit is reached after {} directories "
          "(fs.inotify.max_user_watches): the rest of the tree is followed by periodic scans",
          dirs_.size());
    }
    limited_ = true;
  } else if (errno != ENOENT && errno != ENOTDIR) {
    logger()->debug("Cannot watch {}: {}", dir.string(), std::strerror(errno));
  }
  return false;
}

void FileWatcher::watch_tree(const fs::path& dir, bool report_files) {
  std::vector<fs::path> level{dir};
  while (!level.empty() && !limited_) {
    throw_if_cancelled();
    std::vector<fs::path> next;
    for (const auto& current : level) {
      if (!add_watch(current)) {
        if (limited_) return;
        continue;
      }
      std::error_code ec;
      fs::directory_iterator it(current, ec);
      for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& child = it->path();
        std::error_code type_ec;
        const auto status = it->symlink_status(type_ec);
        if (type_ec) continue;
        if (fs::is_directory(status)) {
          if (filter_.enter_directory(child)) {
            next.push_back(child);
          } else if (filter_.watch_alone(child)) {
            add_watch(child);
          }
        } else if (report_files && fs::is_regular_file(status) && filter_.indexable_name(child)) {
          pending_.touched.insert(child);
        }
      }
    }
    const auto ignored = filter_.ignored(next, true);
    level.clear();
    for (auto& child : next) {
      if (!ignored.count(child)) level.push_back(std::move(child));
    }
  }
}

void FileWatcher::unwatch_below(const fs::path& dir) {
  for (auto it = dirs_.begin(); it != dirs_.end();) {
    if (quarno::files::lexical_relative(it->second, dir)) {
      ::inotify_rm_watch(fd_, it->first);
      it = dirs_.erase(it);
    } else {
      ++it;
    }
  }
}

void FileWatcher::read_more() {
  std::weak_ptr<bool> alive = alive_;
  stream_->async_read_some(asio::buffer(buffer_), [this, alive](const std::error_code& ec,
                                                                std::size_t got) {
    auto live = alive.lock();
    if (!live || !*live) return;
    if (ec) {
      if (ec != asio::error::operation_aborted) {
        logger()->warn("Reading file events failed: {}; changes are no longer followed",
                       ec.message());
      }
      return;
    }
    std::size_t at = 0;
    while (at + sizeof(inotify_event) <= got) {
      inotify_event event;
      std::memcpy(&event, buffer_.data() + at, sizeof event);
      const char* name = event.len > 0 ? buffer_.data() + at + sizeof(inotify_event) : "";
      handle_event(event.wd, event.mask, event.cookie, name);
      at += sizeof(inotify_event) + event.len;
    }
    read_more();
  });
}

void FileWatcher::handle_event(int wd, std::uint32_t mask, std::uint32_t cookie, const char* name) {
  if (mask & IN_Q_OVERFLOW) {
    logger()->info("File event queue overflowed: the whole tree will be compared with the index");
    pending_.rescan = true;
    note_change();
    return;
  }
  if (wd == git_dir_wd_) {
    if (mask & IN_IGNORED) {
      git_dir_wd_ = -1;
    } else if (std::strcmp(name, "HEAD") == 0) {
      pending_.head_moved = true;
      // git moves HEAD once a checkout's files are written (their events are
      // read before this one): no more of it is coming to wait for.
      note_change(true);
    }
    return;
  }
  const auto dir = dirs_.find(wd);
  if (dir == dirs_.end()) return;
  if (mask & IN_IGNORED) {
    dirs_.erase(dir);
    return;
  }
  if (*name == '\0') return;  // an event of the watched directory itself
  const fs::path path = dir->second / name;

  if (mask & IN_ISDIR) {
    if (mask & IN_MOVED_FROM) {
      // What was indexed below it is gone or elsewhere now.
      moved_from_[cookie] = path;
      unwatch_below(path);
      pending_.rescan = true;
      note_change();
    } else if (mask & (IN_CREATE | IN_MOVED_TO)) {
      // A folder's marker may itself be a folder (Bundler's ruby/).
      if (quarno::files::moves_vendored_folder(path)) pending_.rescan = true;
      if (filter_.enter_directory(path) && filter_.ignored({path}, true).empty()) {
        watch_tree(path, true);
      } else if (filter_.watch_alone(path)) {
        add_watch(path);
      }
      note_change();
    }
    return;
  }
  const bool ignore_file = std::strcmp(name, ".gitignore") == 0;
  if (ignore_file || quarno::files::moves_vendored_folder(path)) {
    if (ignore_file) filter_.reload_ignore_rules();
    // Folders the old rules or markers left out were never watched: walk
    // again so the ones let in now are followed from now on.
    watch_tree(options_.root, false);
    pending_.rescan = true;
    note_change();
    return;
  }
  if (!filter_.indexable_name(path)) return;
  pending_.touched.insert(path);
  if (mask & IN_MOVED_FROM) {
    moved_from_[cookie] = path;
  } else if (mask & IN_MOVED_TO) {
    const auto from = moved_from_.find(cookie);
    if (from != moved_from_.end()) {
      pending_.moves.emplace_back(from->second, path);
      moved_from_.erase(from);
    }
  }
  note_change();
}

void FileWatcher::note_change(bool settled) {
  const auto now = std::chrono::steady_clock::now();
  if (!has_pending_) {
    has_pending_ = true;
    first_change_ = now;
  }
  // Settled: handed on once the events read with this one are taken.
  settled_ = settled_ || settled;
  flush_at(settled_ ? now : std::min(now + options_.quiet, first_change_ + options_.max_delay));
}

void FileWatcher::flush_at(std::chrono::steady_clock::time_point at) {
  timer_.expires_at(at);
  std::weak_ptr<bool> alive = alive_;
  timer_.async_wait([this, alive](const std::error_code& ec) {
    auto live = alive.lock();
    if (ec || !live || !*live) return;
    // A git operation that holds the index lock (a checkout, a reset) is
    // still writing the tree: a batch of half of it would be indexed twice.
    const auto now = std::chrono::steady_clock::now();
    std::error_code missing;
    if (!settled_ && git_dir_wd_ >= 0 && now - first_change_ < kLongestGitWait &&
        fs::exists(options_.root / ".git" / "index.lock", missing)) {
      flush_at(now + options_.quiet);
      return;
    }
    flush();
  });
}

void FileWatcher::flush() {
  has_pending_ = false;
  settled_ = false;
  moved_from_.clear();
  WatchBatch batch = std::move(pending_);
  pending_ = WatchBatch{};
  if (!batch.touched.empty()) {
    const std::vector<fs::path> asked(batch.touched.begin(), batch.touched.end());
    for (const auto& path : filter_.ignored(asked, false)) batch.touched.erase(path);
    std::erase_if(batch.moves, [&](const auto& move) {
      return !batch.touched.count(move.first) || !batch.touched.count(move.second);
    });
  }
  if (!batch.empty()) on_batch_(std::move(batch));
}

}  // namespace quarno::indexing

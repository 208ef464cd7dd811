#include "quarno/indexing/link_rounds.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "quarno/common/thread_priority.h"

namespace quarno::indexing {

namespace {

// Files, and symbols of those files, resolved per round.
constexpr std::size_t kRoundFiles = 256;
constexpr std::size_t kRoundSymbols = 32768;
// Rounds handed to the resolvers beyond the one being written: enough that
// no resolver waits for a write, few enough to bound the links held.
constexpr std::size_t kRoundsAhead = 2;
// Rounds handed out while writes cannot go yet (the store is busy with other
// writes): the resolvers go on meanwhile, and this bounds the links held
// until the writes catch up.
constexpr std::size_t kRoundsAheadOfWaitingWrites = 16;

// Where each round begins, with the end of the last one.
std::vector<std::size_t> round_starts(const TreeView& view, const std::vector<std::int64_t>& files) {
  std::vector<std::size_t> starts{0};
  std::size_t symbols = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FileModel* file = view.file_of(files[i]);
    const std::size_t own = file == nullptr ? 0 : file->symbols.size();
    if (i > starts.back() && (i - starts.back() >= kRoundFiles || symbols + own > kRoundSymbols)) {
      starts.push_back(i);
      symbols = 0;
    }
    symbols += own;
  }
  if (!files.empty()) starts.push_back(files.size());
  return starts;
}

// The resolvers' shared state: files up to `released` may be taken, each
// round's links are filled file by file, and a round is written once all
// its files are in.
class Rounds {
 public:
  Rounds(const TreeView& view, const std::vector<std::int64_t>& files, const PrepareLinks& prepare)
      : view_(view), files_(files), prepare_(prepare), starts_(round_starts(view, files)) {
    const std::size_t rounds = starts_.size() < 2 ? 0 : starts_.size() - 1;
    records_.resize(files.size());
    order_.resize(files.size());
    links_.resize(rounds);
    resolved_.assign(rounds, 0);
  }

  std::size_t count() const { return links_.size(); }
  std::size_t first(std::size_t round) const { return starts_[round]; }
  std::size_t size(std::size_t round) const { return starts_[round + 1] - starts_[round]; }

  // Hands a round, with its files' kept references, to the resolvers. The
  // round is written once its last file is resolved: its files are taken
  // largest first, so that one file with many references, taken last, does
  // not hold the writer up while the other resolvers idle.
  void release(std::size_t round, std::vector<std::string> records) {
    links_[round].assign(size(round), FileLinks{});
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return records[a].size() > records[b].size(); });
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < records.size(); ++i) {
      records_[first(round) + i] = std::move(records[i]);
      order_[first(round) + i] = first(round) + order[i];
    }
    released_ = starts_[round + 1];
    work_.notify_all();
  }

  // A resolver's loop: takes released files until every file is taken or the
  // work stops.
  void resolve() {
    for (;;) {
      std::size_t i = 0;
      std::string record;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return stopped_ || next_ < released_ || next_ == files_.size(); });
        if (stopped_ || next_ == files_.size()) return;
        i = order_[next_++];
        record = std::move(records_[i]);
      }
      const std::size_t round = round_of(i);
      try {
        FileLinks& links = links_[round][i - starts_[round]];
        links = resolve_file_links(view_, files_[i], record);
        if (prepare_) prepare_(i, links);
      } catch (...) {
        stop(std::current_exception());
        return;
      }
      std::lock_guard lock(mutex_);
      if (++resolved_[round] == size(round)) done_.notify_all();
    }
  }

  // Waits until the round is resolved; its links are the caller's from then on.
  std::vector<FileLinks>& wait(std::size_t round) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return failure_ || resolved_[round] == size(round); });
    if (failure_) std::rethrow_exception(failure_);
    return links_[round];
  }

  void stop(std::exception_ptr failure = nullptr) {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (failure && !failure_) failure_ = failure;
    work_.notify_all();
    done_.notify_all();
  }

 private:
  std::size_t round_of(std::size_t i) const {
    return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), i) - starts_.begin()) - 1;
  }

  const TreeView& view_;
  const std::vector<std::int64_t>& files_;
  const PrepareLinks& prepare_;
  const std::vector<std::size_t> starts_;
  std::vector<std::string> records_;
  // The files in the order they are taken.
  std::vector<std::size_t> order_;
  std::vector<std::vector<FileLinks>> links_;
  std::vector<std::size_t> resolved_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::size_t released_ = 0;
  std::size_t next_ = 0;
  bool stopped_ = false;
  std::exception_ptr failure_;
};

}  // namespace

void resolve_in_rounds(const TreeView& view, const std::vector<std::int64_t>& files, storage::Repository& repository,
                       std::size_t threads,
                       const std::function<void(std::size_t first, std::vector<FileLinks>& links)>& write,
                       const PrepareLinks& prepare, const std::function<bool()>& writable) {
  Rounds rounds(view, files, prepare);
  if (rounds.count() == 0) return;
  // The view keeps no file's own references: each round's are read from
  // the store, on the writing connection, before the round is handed out.
  auto release = [&](std::size_t round) {
    std::vector<std::string> records;
    records.reserve(rounds.size(round));
    for (std::size_t i = rounds.first(round); i < rounds.first(round) + rounds.size(round); ++i) {
      records.push_back(repository.get_file_references(files[i]).value_or(std::string()));
    }
    rounds.release(round, std::move(records));
  };
  std::vector<std::thread> pool;
  struct Joined {
    Rounds& rounds;
    std::vector<std::thread>& pool;
    ~Joined() {
      rounds.stop();
      for (auto& thread : pool) thread.join();
    }
  } joined{rounds, pool};
  for (std::size_t t = 0; t < std::max<std::size_t>(1, threads) && t < files.size(); ++t) {
    pool.emplace_back([&rounds] {
      run_as_worker_thread();
      rounds.resolve();
    });
  }
  std::size_t released = 0;
  for (std::size_t round = 0; round < rounds.count(); ++round) {
    const std::size_t ahead = writable && !writable() ? kRoundsAheadOfWaitingWrites : kRoundsAhead;
    while (released < rounds.count() && released <= round + ahead) release(released++);
    std::vector<FileLinks>& links = rounds.wait(round);
    write(rounds.first(round), links);
    // The written round's links go now, not when the run ends.
    std::vector<FileLinks>().swap(links);
  }
}

}  // namespace quarno::indexing

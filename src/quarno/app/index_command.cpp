#include "quarno/app/index_command.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

#include "quarno/app/command_line.h"
#include "quarno/app/repository_root.h"
#include "quarno/app/service_manager.h"
#include "quarno/app/store_location.h"
#include "quarno/common/address_space.h"
#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/indexing/indexer.h"
#include "quarno/indexing/pipeline.h"
#include "quarno/indexing/writing_run.h"
#include "quarno/storage/damaged_store.h"
#include "quarno/storage/page_check_mark.h"
#include "quarno/storage/repository.h"
#include "quarno/storage/writer_lock.h"

namespace quarno::app {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: dunvo-quarno index [--repo DIR] [--full]\n"
    "  --repo DIR   repository to index (default: the current directory)\n"
    "  --full       read every file and compare its content, not its time\n";
constexpr OptionSpec kIndexOptions[] = {{"--repo", true}, {"--full", false}};
constexpr int kBarWidth = 30;

// Set while the bar's line is open, so an interruption ends that line first.
volatile std::sig_atomic_t bar_open = 0;

constexpr char kInterrupted[] =
    "dunvo-quarno index: interrupted; the index is left unfinished, and the next run "
    "(index or serve) finishes it\n";

// An interrupted run is as safe as a killed one: every batch is its own
// transaction and the store records the run as unfinished until its last
// commit. So the process ends here, at once, rather than waiting for the run
// to reach a point where it could stop.
extern "C" void on_interrupt(int signal_number) {
  if (bar_open) (void)!::write(STDERR_FILENO, "\n", 1);
  (void)!::write(STDERR_FILENO, kInterrupted, sizeof kInterrupted - 1);
  ::_exit(128 + signal_number);
}

void handle_interrupts() {
  struct sigaction action{};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

// Progress on stderr: a bar redrawn in place on a terminal, otherwise one
// plain line whenever the percentage moves.
class ProgressReporter {
 public:
  explicit ProgressReporter(bool terminal) : terminal_(terminal) {}

  void update(const indexing::IndexStats& stats) {
    // A run with nothing to read has no progress worth a line.
    if (stats.total_files == 0) return;
    draw(stats.progress(), stats.files_processed, stats.total_files, stats.finalizing);
  }

  // The run has ended: the bar shows it whole and its line is closed.
  void complete(const indexing::IndexStats& stats) {
    if (stats.total_files > 0) draw(100, stats.total_files, stats.total_files, false);
    finish();
  }

  // Leaves the line of the bar before anything else is written.
  void finish() {
    if (bar_open) std::fputc('\n', stderr);
    bar_open = 0;
  }

 private:
  void draw(int percent, std::int64_t done, std::int64_t total, bool linking) {
    const char* phase = linking ? ", linking" : "";
    if (terminal_) {
      const int filled = percent * kBarWidth / 100;
      // The trailing spaces wipe a longer text of the previous frame.
      std::fprintf(stderr, "\r[%s%s] %3d%% %lld/%lld files%s   ", std::string(filled, '#').c_str(),
                   std::string(kBarWidth - filled, '-').c_str(), percent,
                   static_cast<long long>(done), static_cast<long long>(total), phase);
      bar_open = 1;
    } else if (percent != last_percent_) {
      std::fprintf(stderr, "indexing: %d%% (%lld/%lld files%s)\n", percent,
                   static_cast<long long>(done), static_cast<long long>(total), phase);
    }
    last_percent_ = percent;
    std::fflush(stderr);
  }

  bool terminal_;
  int last_percent_ = -1;
};

// What this run did, then what the store holds after it: the two are told
// apart in words, since a run may read few files of a large index.
void print_summary(const char* kind, const indexing::IndexStats& stats, double seconds,
                   const storage::Repository::IndexSizes& totals) {
  std::printf(
      "%s index in %.2fs: this run read %lld files (%lld added, %lld updated, %lld removed, "
      "%lld errors) and stored %lld symbols; the index now holds %lld files, %lld symbols, "
      "%lld edges\n",
      kind, seconds, static_cast<long long>(stats.files_processed),
      static_cast<long long>(stats.files_added), static_cast<long long>(stats.files_updated),
      static_cast<long long>(stats.files_deleted), static_cast<long long>(stats.errors),
      static_cast<long long>(stats.symbols_added), static_cast<long long>(totals.files),
      static_cast<long long>(totals.symbols), static_cast<long long>(totals.edges));
}

fs::path repo_of(const CommandLine& line) {
  return line.values.contains("--repo") ? fs::path(line.values.at("--repo")) : ".";
}

fs::path root_of(const fs::path& repo) {
  fs::path root = fs::absolute(repo).lexically_normal();
  // "/repo/" and "/repo/." normalise with a trailing separator; relative
  // paths are formed against the bare directory.
  if (root.has_relative_path() && root.filename().empty()) root = root.parent_path();
  return root;
}

// One run over the store. False when the store was found damaged as it ran:
// the run stops at its next check, as nothing written into such a store is
// worth keeping.
bool index_once(storage::Repository& repository, const fs::path& root, bool full, ProgressReporter& progress) {
  indexing::Indexer indexer(repository, root);
  indexer.set_progress_callback([&progress](indexing::IndexStats& stats) { progress.update(stats); });
  storage::Database& db = repository.db();
  db.set_trouble_listener([&db, &indexer]() {
    if (db.damage()) indexer.request_cancel();
  });
  struct Unlisten {
    storage::Database& db;
    ~Unlisten() { db.set_trouble_listener({}); }
  } unlisten{db};
  const double start = indexing::seconds_now();
  try {
    indexing::IndexStats& stats = full ? indexer.full_index() : indexer.delta_index();
    if (!db.damage()) {
      progress.complete(stats);
      print_summary(full ? "full" : "delta", stats, indexing::seconds_now() - start, repository.get_stats());
      return true;
    }
  } catch (const Cancelled&) {
    if (!db.damage()) throw;
  } catch (const std::exception&) {
    if (!db.damage()) throw;
  }
  progress.finish();
  return false;
}

void tell_repair(const storage::StoreRepair& repair) {
  std::fprintf(stderr, "dunvo-quarno index: %s\n", repair.describe().c_str());
}

}  // namespace

bool index_reads_whole_tree(const std::vector<std::string>& args) {
  try {
    const CommandLine line = parse_command_line(args, kIndexOptions);
    if (line.flags.contains("--full")) return true;
    std::error_code ec;
    return !fs::exists(default_data_dir(root_of(repo_of(line))) / "index.db", ec);
  } catch (const std::exception&) {
    return false;  // the run itself says what is wrong with the words
  }
}

int run_index_command(const std::vector<std::string>& args) {
  const CommandLine line = parse_command_line(args, kIndexOptions);
  if (const auto status = answer_without_running(line, "index", kUsage)) return *status;
  const fs::path repo = repo_of(line);
  const bool full = line.flags.contains("--full");

  use_default_log_level(spdlog::level::warn);

  ProgressReporter progress(::isatty(STDERR_FILENO) == 1);
  try {
    std::error_code ec;
    if (!fs::is_directory(repo, ec)) {
      std::fprintf(stderr, "dunvo-quarno index: not a directory: %s\n", repo.string().c_str());
      return 1;
    }
    if (const auto refused = refused_root(repo)) {
      std::fprintf(stderr, "dunvo-quarno index: %s\n", refused->c_str());
      return 1;
    }
    const fs::path root = root_of(repo);
    const fs::path db_path = default_data_dir(root) / "index.db";
    prepare_store_location(root, db_path);
    // A store found damaged, as it opens (every page read, unless it is as
    // the last run left it: a run reads only what changed) or as the run
    // reads it, is set aside and made anew from the tree
    // (storage/damaged_store.h).
    std::optional<storage::StoreRepair> repair;
    auto repository = storage::open_store(db_path.string(), indexing::index_lock_timeout(), repair, true);
    if (repair) tell_repair(*repair);

    handle_interrupts();
    if (!index_once(*repository, root, full, progress)) {
      const std::string damage = repository->db().damage().value_or("");
      {
        const auto lock = storage::WriterLock::acquire(db_path.string(), indexing::index_lock_timeout());
        tell_repair(storage::repair_store(*repository, "was damaged (" + damage + ")"));
      }
      if (!index_once(*repository, root, true, progress)) {
        throw StoreDamaged("the index store was damaged again as it was made anew (" +
                           repository->db().damage().value_or("") + ")");
      }
    }
    repository->close();
    // The store is whole as this run leaves it: the next run need not read
    // every page of it again.
    storage::mark_pages_whole(db_path.string());
    return 0;
  } catch (const std::exception& e) {
    progress.finish();
    std::fprintf(stderr, "dunvo-quarno index: %s\n", failure_cause(e).c_str());
    return 1;
  }
}

}  // namespace quarno::app

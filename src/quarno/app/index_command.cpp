#include "quarno/app/index_command.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "quarno/app/service_manager.h"
#include "quarno/app/store_location.h"
#include "quarno/common/logging.h"
#include "quarno/indexing/indexer.h"
#include "quarno/indexing/pipeline.h"
#include "quarno/storage/repository.h"

namespace quarno::app {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage = "usage: dunvo-quarno index [--repo DIR] [--full]\n";
constexpr int kBarWidth = 30;

// Progress on stderr: a bar redrawn in place on a terminal, otherwise one
// plain line whenever the percentage moves.
class ProgressReporter {
 public:
  explicit ProgressReporter(bool terminal) : terminal_(terminal) {}

  void update(const indexing::IndexStats& stats) {
    const int percent = stats.progress();
    if (terminal_) {
      const int filled = percent * kBarWidth / 100;
      std::fprintf(stderr, "\r[%s%s] %3d%% %lld/%lld files", std::string(filled, '#').c_str(),
                   std::string(kBarWidth - filled, '-').c_str(), percent,
                   static_cast<long long>(stats.files_processed),
                   static_cast<long long>(stats.total_files));
      drawn_ = true;
    } else if (percent != last_percent_) {
      std::fprintf(stderr, "indexing: %d%% (%lld/%lld files)\n", percent,
                   static_cast<long long>(stats.files_processed),
                   static_cast<long long>(stats.total_files));
    }
    last_percent_ = percent;
    std::fflush(stderr);
  }

  // Leaves the line of the bar before anything else is written.
  void finish() {
    if (drawn_) std::fputc('\n', stderr);
    drawn_ = false;
  }

 private:
  bool terminal_;
  bool drawn_ = false;
  int last_percent_ = -1;
};

}  // namespace

int run_index_command(const std::vector<std::string>& args) {
  fs::path repo = ".";
  bool full = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--full") {
      full = true;
    } else if (args[i] == "--repo" && i + 1 < args.size()) {
      repo = args[++i];
    } else if (args[i].starts_with("--repo=")) {
      repo = args[i].substr(7);
    } else if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "dunvo-quarno index: unexpected argument '%s'\n%s", args[i].c_str(),
                   kUsage);
      return 2;
    }
  }

  const char* level = std::getenv("QUARNO_LOG_LEVEL");
  if (level == nullptr || *level == '\0') set_log_level(spdlog::level::warn);

  ProgressReporter progress(::isatty(STDERR_FILENO) == 1);
  try {
    std::error_code ec;
    if (!fs::is_directory(repo, ec)) {
      std::fprintf(stderr, "dunvo-quarno index: not a directory: %s\n", repo.string().c_str());
      return 1;
    }
    fs::path root = fs::absolute(repo).lexically_normal();
    // "/repo/" and "/repo/." normalise with a trailing separator; relative
    // paths are formed against the bare directory.
    if (root.has_relative_path() && root.filename().empty()) root = root.parent_path();
    const fs::path db_path = default_data_dir(root) / "index.db";
    prepare_store_location(root, db_path);
    auto repository = storage::create_repository(db_path.string());
    indexing::Indexer indexer(*repository, root);
    indexer.set_progress_callback([&progress](indexing::IndexStats& stats) { progress.update(stats); });

    const double start = indexing::seconds_now();
    indexing::IndexStats& stats = full ? indexer.full_index() : indexer.delta_index();
    const double seconds = indexing::seconds_now() - start;
    progress.finish();
    if (full) {
      std::printf("full index: %lld files, %lld symbols, %lld edges, %lld errors in %.2fs\n",
                  static_cast<long long>(stats.files_processed),
                  static_cast<long long>(stats.symbols_added),
                  static_cast<long long>(stats.edges_added), static_cast<long long>(stats.errors),
                  seconds);
    } else {
      std::printf(
          "delta index: %lld files (%lld added, %lld updated, %lld deleted), %lld symbols, "
          "%lld edges, %lld errors in %.2fs\n",
          static_cast<long long>(stats.files_processed), static_cast<long long>(stats.files_added),
          static_cast<long long>(stats.files_updated), static_cast<long long>(stats.files_deleted),
          static_cast<long long>(stats.symbols_added), static_cast<long long>(stats.edges_added),
          static_cast<long long>(stats.errors), seconds);
    }
    repository->close();
    return 0;
  } catch (const std::exception& e) {
    progress.finish();
    std::fprintf(stderr, "dunvo-quarno index: %s\n", e.what());
    return 1;
  }
}

}  // namespace quarno::app

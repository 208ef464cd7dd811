// File discovery alone: which files a full index of <repo> would take and how
// long finding them takes (best of N runs). With --list, the relative paths
// go to stdout in discovery order, for comparing two builds' answers.
//
//   discovery_bench <repo> [runs] [--list]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "quarno/indexing/indexer.h"
#include "quarno/storage/repository.h"

namespace fs = std::filesystem;
namespace indexing = quarno::indexing;
namespace storage = quarno::storage;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: discovery_bench <repo> [runs] [--list]\n");
    return 2;
  }
  const fs::path root = fs::absolute(argv[1]).lexically_normal();
  int runs = 5;
  bool list = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--list") == 0) {
      list = true;
    } else {
      runs = std::max(1, std::atoi(argv[i]));
    }
  }
  const fs::path scratch = fs::temp_directory_path() / ("discovery_bench_" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  double best = 1e300;
  std::vector<fs::path> paths;
  {
    auto store = storage::create_repository((scratch / "index.db").string());
    indexing::Indexer indexer(*store, root, scratch / "errors.jsonl");
    for (int run = 0; run < runs; ++run) {
      const auto start = std::chrono::steady_clock::now();
      paths = indexer.discover_files();
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  fs::remove_all(scratch);
  if (list) {
    for (const auto& path : paths) std::printf("%s\n", path.lexically_relative(root).c_str());
  }
  std::fprintf(stderr, "files=%zu best_of_%d=%.3fs\n", paths.size(), runs, best);
  return 0;
}

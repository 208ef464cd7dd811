// Parse-only throughput of the syntax engine over a directory of real sources:
// every supported file is read into memory first, then parsed (symbols and
// references, no store) by 1 thread and by N threads sharing one engine.
//
//   parse_bench <dir> [threads...]      (default: 1 and all cores)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "quarno/engines/languages.h"
#include "quarno/engines/treesitter.h"

namespace fs = std::filesystem;
using quarno::engines::TreeSitterEngine;

namespace {

struct Source {
  std::string path;
  std::string language;
  std::string text;
};

// Walks the tree, skipping unreadable directories, symlinks and anything not a regular file. It
// keeps only files whose language is detected and has a grammar, reading each whole in binary
// mode. Paths are relative with forward slashes, as the engine is given them.
std::vector<Source> load(const fs::path& root) {
  std::vector<Source> out;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
       it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file() || it->is_symlink()) continue;
    std::string rel = fs::relative(it->path(), root).generic_string();
    auto language = quarno::engines::detect_language(rel);
    if (!language || quarno::engines::get_language(*language) == nullptr) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out.push_back({rel, *language, std::move(text)});
  }
  return out;
}

// One run's results; symbols, references and failures are summed over every file.
struct Totals {
  double seconds = 0;
  double cpu_seconds = 0;  // all threads; a busy machine inflates wall time, not this
  std::size_t symbols = 0;
  std::size_t references = 0;
  std::size_t failures = 0;
};

// Threads take file indexes from one shared atomic counter, so each file is parsed once whatever
// the thread count. Each thread keeps its own tallies and adds them to the shared atomics once, at
// its end.
Totals run(const TreeSitterEngine& engine, const std::vector<Source>& sources, unsigned threads) {
  std::atomic<std::size_t> next{0}, symbols{0}, references{0}, failures{0};
  auto worker = [&] {
    std::size_t local_symbols = 0, local_references = 0, local_failures = 0;
    // fetch_add returns the value before the increment, so indexes 0 to size-1 go out exactly
    // once.
    for (std::size_t i; (i = next.fetch_add(1)) < sources.size();) {
      const Source& s = sources[i];
      try {
        auto result = engine.parse_content(s.text, s.language, s.path);
        local_symbols += result.symbols.size();
        local_references += result.references.size();
      } catch (const std::exception&) {
        ++local_failures;  // e.g. bytes that are not UTF-8 inside a name
      }
    }
    symbols += local_symbols;
    references += local_references;
    failures += local_failures;
  };
  // std::clock counts the CPU time of the whole process, summed over all its threads.
  std::clock_t cpu_start = std::clock();
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  return {elapsed.count(), cpu, symbols, references, failures};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <dir> [threads...]\n", argv[0]);
    return 2;
  }
  std::vector<Source> sources = load(argv[1]);
  std::size_t bytes = 0;
  std::map<std::string, std::size_t> per_language;
  for (const auto& s : sources) {
    bytes += s.text.size();
    ++per_language[s.language];
  }
  std::printf("%zu files, %.1f MB:", sources.size(), bytes / 1e6);
  for (const auto& [language, count] : per_language) std::printf(" %s=%zu", language.c_str(), count);
  std::printf("\n");

  std::vector<unsigned> thread_counts;
  for (int i = 2; i < argc; ++i) thread_counts.push_back(static_cast<unsigned>(std::stoul(argv[i])));
  // hardware_concurrency may return 0, hence the floor of 1.
  if (thread_counts.empty()) thread_counts = {1, std::max(1u, std::thread::hardware_concurrency())};

  // The only engine; every thread in run calls parse_content on it.
  TreeSitterEngine engine;
  // Warm-up (pages in the sources and the grammars), timed per file so the
  // slowest files show where the time goes.
  std::vector<std::pair<double, std::size_t>> per_file;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    auto start = std::chrono::steady_clock::now();
    try {
      // A failure is ignored here, but the file still gets its time.
      engine.parse_content(sources[i].text, sources[i].language, sources[i].path);
    } catch (const std::exception&) {
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    per_file.emplace_back(elapsed.count(), i);
  }
  // Reverse iterators sort descending, slowest first; equal times are ordered by index.
  std::sort(per_file.rbegin(), per_file.rend());
  for (std::size_t k = 0; k < std::min<std::size_t>(5, per_file.size()); ++k) {
    const Source& s = sources[per_file[k].second];
    std::printf("  slowest: %7.3f s %9zu bytes %s\n", per_file[k].first, s.text.size(), s.path.c_str());
  }
  {
    // The grammar's parse alone, for the share the engine's passes add on top.
    std::clock_t cpu_start = std::clock();
    for (const Source& s : sources) {
      // Uses the engine's parser for the language and deletes the tree at once, so only
      // tree-sitter's own parse is measured.
      TSParser* parser = engine.get_parser(s.language);
      TSTree* tree = ts_parser_parse_string(parser, nullptr, s.text.data(), static_cast<uint32_t>(s.text.size()));
      ts_tree_delete(tree);
    }
    double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    std::printf("tree-sitter parse alone, 1 thread: cpu %7.2f s: %6.2f MB/cpu-s\n", cpu, bytes / 1e6 / cpu);
  }
  // Every thread count parses the same warmed sources.
  for (unsigned threads : thread_counts) {
    Totals t = run(engine, sources, threads);
    std::printf(
        "threads=%-3u wall %7.2f s: %7.0f files/s %6.2f MB/s | cpu %7.2f s: %6.2f MB/cpu-s"
        " | symbols=%zu references=%zu failures=%zu\n",
        threads, t.seconds, sources.size() / t.seconds, bytes / 1e6 / t.seconds, t.cpu_seconds,
        bytes / 1e6 / t.cpu_seconds, t.symbols, t.references, t.failures);
  }
  return 0;
}

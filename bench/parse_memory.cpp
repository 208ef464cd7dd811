// What parsing one file costs in memory, per byte of its source: the syntax
// tree alone, the peak of the whole parse (the tree while symbols and
// references are taken from it), and the parse result that outlives the tree
// until its rows are written. Heap bytes in use are read around each step
// (the peak by a thread that samples them every 200 microseconds), one file
// at a time.
//
//   parse_memory <file-or-dir>...
//
// Prints one line per file and, last, the largest ratios seen; the indexer's
// admission estimate for parses in flight must cover the tree ratio.

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <tree_sitter/api.h>

#include "quarno/engines/languages.h"
#include "quarno/engines/treesitter.h"

namespace fs = std::filesystem;

namespace {

long long heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long long>(info.uordblks + info.hblkhd);
}

void collect(const fs::path& path, std::vector<fs::path>& out) {
  if (fs::is_directory(path)) {
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
      if (entry.is_regular_file() && !entry.is_symlink()) out.push_back(entry.path());
    }
  } else {
    out.push_back(path);
  }
}

// The highest heap use seen while `work` runs.
template <class F>
long long peak_while(F&& work) {
  std::atomic<bool> done{false};
  std::atomic<long long> peak{heap_in_use()};
  std::thread sampler([&] {
    while (!done.load()) {
      peak.store(std::max(peak.load(), heap_in_use()));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  work();
  done.store(true);
  sampler.join();
  return std::max(peak.load(), heap_in_use());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: parse_memory <file-or-dir>...\n");
    return 2;
  }
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) collect(argv[i], files);
  std::sort(files.begin(), files.end());
  // One arena: the figures are those of this thread alone.
  mallopt(M_ARENA_MAX, 1);
  quarno::engines::TreeSitterEngine engine;
  double worst_tree = 0, worst_peak = 0, worst_result = 0;
  long long total_bytes = 0, total_tree = 0, total_peak = 0, total_result = 0;
  for (const auto& file : files) {
    const auto language = quarno::engines::detect_language(file.string());
    const TSLanguage* grammar = language ? quarno::engines::get_language(*language) : nullptr;
    if (grammar == nullptr) continue;
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() < 4096) continue;

    TSParser* parser = ts_parser_new();
    ts_parser_set_language(parser, grammar);
    const long long before_tree = heap_in_use();
    TSTree* tree = ts_parser_parse_string(parser, nullptr, text.data(), static_cast<uint32_t>(text.size()));
    const long long tree_bytes = heap_in_use() - before_tree;
    ts_tree_delete(tree);
    ts_parser_delete(parser);

    const long long before_parse = heap_in_use();
    std::optional<quarno::engines::ParseResult> result;
    const long long peak_bytes =
        peak_while([&] { result = engine.parse_content(text, *language, file.string()); }) - before_parse;
    const long long result_bytes = heap_in_use() - before_parse;
    result.reset();
    const double size = static_cast<double>(text.size());
    worst_tree = std::max(worst_tree, tree_bytes / size);
    worst_peak = std::max(worst_peak, peak_bytes / size);
    worst_result = std::max(worst_result, result_bytes / size);
    total_bytes += static_cast<long long>(text.size());
    total_tree += tree_bytes;
    total_peak += peak_bytes;
    total_result += result_bytes;
    std::printf("%-40s %9zu bytes  tree %6.1f  parse peak %6.1f  result %6.1f B/B\n",
                file.filename().c_str(), text.size(), tree_bytes / size, peak_bytes / size,
                result_bytes / size);
  }
  if (total_bytes > 0) {
    const auto mean = [&](long long part) { return static_cast<double>(part) / total_bytes; };
    std::printf("all: %lld bytes, bytes per source byte: tree %.1f (worst %.1f)  parse peak %.1f "
                "(worst %.1f)  result %.1f (worst %.1f)\n",
                total_bytes, mean(total_tree), worst_tree, mean(total_peak), worst_peak,
                mean(total_result), worst_result);
  }
  return 0;
}

// The parse stage of a full index alone: the same discovery, the same parser
// threads and per-file reading and parsing, but no store writes. Prints one
// line "files=N symbols=N bytes=N workers=N".
//
//   index_parse_only <repo>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "quarno/common/allocator.h"
#include "quarno/indexing/indexer.h"
#include "quarno/indexing/pipeline_threads.h"
#include "quarno/storage/repository.h"

namespace fs = std::filesystem;
namespace indexing = quarno::indexing;
namespace storage = quarno::storage;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: index_parse_only <repo>\n");
    return 2;
  }
  // The same heap behaviour as the indexer's.
  quarno::ask_for_huge_pages(argv);
  quarno::keep_freed_memory();
  const fs::path root = fs::absolute(argv[1]).lexically_normal();
  const fs::path scratch = fs::temp_directory_path() / ("index_parse_only_" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  long long files = 0, symbols = 0, bytes = 0;
  std::size_t workers = 0;
  {
    auto store = storage::create_repository((scratch / "index.db").string());
    indexing::Indexer indexer(*store, root, scratch / "errors.jsonl");
    const auto paths = indexer.discover_files();
    workers = static_cast<std::size_t>(indexer.parse_workers());
    indexing::ParserPool pool(indexer, paths, workers, std::max<std::size_t>(64, 4 * workers));
    while (auto done = pool.next()) {
      if (done->make_room) continue;
      ++files;
      if (done->result && done->result->parse_result) {
        symbols += static_cast<long long>(done->result->parse_result->symbols.size());
      }
      std::error_code ec;
      const auto size = fs::file_size(done->path, ec);
      if (!ec) bytes += static_cast<long long>(size);
      // The result is dropped here: its memory goes back to the parsers.
      const indexing::HeldMemory held = done->held;
      done.reset();
      pool.release(held);
    }
  }
  fs::remove_all(scratch);
  std::printf("files=%lld symbols=%lld bytes=%lld workers=%zu\n", files, symbols, bytes, workers);
  return 0;
}

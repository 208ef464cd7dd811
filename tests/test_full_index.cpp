// The full index: the parallel pipeline against the file-by-file path, batch
// sizes, per-file failures, stopping, and runs that must not overlap.

#include <sys/stat.h>

#include <atomic>
#include <map>
#include <thread>

#include "index_fixture.h"
#include "quarno/common/errors.h"
#include "quarno/indexing/insertion.h"
#include "quarno/indexing/writing_run.h"

using namespace quarno;
using namespace quarno::testing;
using quarno::indexing::IndexStats;

namespace {

namespace fs = std::filesystem;

class FullIndex : public IndexFixture {
 protected:
  void write_chain(int count) {
    auto dir = [](int i) { return i % 3 == 0 ? std::string("pkg/") : std::string(); };
    for (int i = 0; i < count; ++i) {
      std::string previous = i == 0 ? std::string() : dir(i - 1) + "m" + std::to_string(i - 1);
      std::replace(previous.begin(), previous.end(), '/', '.');
      write(dir(i) + "m" + std::to_string(i) + ".py", chain_module(i, previous));
    }
  }
  // What a file-by-file full index of the same tree stores.
  std::vector<std::string> sequential_dump() {
    open_store("sequential.db");
    indexer->full_index(std::nullopt, false);
    return dump();
  }
};


TEST_F(FullIndex, ParallelPipelineStoresWhatTheSequentialPathStores) {
  EnvGuard workers("QUARNO_PARSE_WORKERS", "4");
  write_chain(30);
  const IndexStats& stats = indexer->full_index();
  EXPECT_EQ(&stats, &indexer->stats);
  EXPECT_EQ(stats.total_files, 30);
  EXPECT_EQ(stats.files_processed, 30);
  EXPECT_EQ(stats.files_added, 30);
  EXPECT_EQ(stats.errors, 0);
  EXPECT_EQ(stats.finalizing, false);
  EXPECT_EQ(stats.progress(), 100);
  EXPECT_EQ(stats.last_index_type, std::optional<std::string>("full"));
  EXPECT_TRUE(stats.last_updated.has_value());
  EXPECT_GE(stats.edges_added, 29);
  const auto parallel = dump();

  EXPECT_EQ(parallel, sequential_dump());
}

// Under a memory budget smaller than any one parse, files are parsed one at
// a time, and a parse waits until the results before it are written: the
// writer is given a part batch rather than the run stalling on a full one.
TEST_F(FullIndex, AMemoryBudgetBelowOneParseStillIndexesEveryFile) {
  EnvGuard workers("QUARNO_PARSE_WORKERS", "4");
  EnvGuard batch("QUARNO_BATCH_SIZE_INITIAL", "50");
  EnvGuard budget("QUARNO_PARSE_MEMORY_BUDGET_MB", "1");
  for (int i = 0; i < 12; ++i) {
    std::string text = chain_module(i);
    // About 40 KB: a parse's expected peak passes 1 MB, its result does not.
    for (int j = 0; j < 800; ++j) text += "\n\ndef filler_" + std::to_string(j) + "():\n    return 0\n";
    write("m" + std::to_string(i) + ".py", text);
  }
  const IndexStats& stats = indexer->full_index();
  EXPECT_EQ(stats.files_added, 12);
  EXPECT_EQ(stats.errors, 0);
  EXPECT_EQ(dump(), sequential_dump());
}

TEST_F(FullIndex, TinyBatchesGiveTheSameIndex) {
  EnvGuard workers("QUARNO_PARSE_WORKERS", "3");
  EnvGuard max("QUARNO_BATCH_SIZE_MAX", "1");
  write_chain(12);
  indexer->full_index();
  EXPECT_EQ(indexer->batch_controller()->current_batch_size, 1);
  EXPECT_EQ(indexer->stats.files_added, 12);
  const auto batched = dump();
  EXPECT_EQ(batched, sequential_dump());
}

TEST_F(FullIndex, FailingFilesInTheMiddleAreCountedAndTheRunGoesOn) {
  EnvGuard workers("QUARNO_PARSE_WORKERS", "2");
  write_chain(8);
  ASSERT_EQ(::mkfifo((root / "m3_pipe.py").c_str(), 0644), 0);
  write("m4_big.py", std::string(10485761, '#'));
  fs::create_symlink(root / "m0.py", root / "m5_link.py");  // the walk leaves links out
  write("m6_bad.py", "def broken(:\n  \xff\xfe\n");

  const IndexStats& stats = indexer->full_index();
  EXPECT_EQ(stats.total_files, 11);
  EXPECT_EQ(stats.files_processed, 11);
  EXPECT_EQ(stats.errors, 2);
  EXPECT_EQ(store->count_files(), 9);  // the chain and the file with syntax errors
  const auto lines = log_lines();
  int index_errors = 0;
  for (const auto& line : lines) {
    const auto entry = Json::parse(line);
    if (entry["type"] == "index_error") {
      ++index_errors;
      const std::string file = entry["file"];
      EXPECT_TRUE(file.ends_with("m3_pipe.py") || file.ends_with("m4_big.py")) << line;
    }
  }
  EXPECT_EQ(index_errors, 2);
}

// Files that crashed a grammar's scanner, swelled the store or were read as
// noise: each is indexed (without symbols where its source cannot give them)
// or skipped with its reason in the error log, the watcher's single-file
// path does the same, and the run stores what a file-by-file index stores.
TEST_F(FullIndex, HostileFilesAreIndexedOrSkippedWithAReasonAndTheRunGoesOn) {
  EnvGuard workers("QUARNO_PARSE_WORKERS", "2");
  write_chain(4);
  std::string lists;
  for (int i = 0; i < 400; ++i) lists += std::string(2 * i, ' ') + "- item\n";
  std::string keys;
  for (int i = 0; i < 16000; ++i) keys += "{\"a\":";
  write("docs/quote.md", std::string(300, '>') + " x\n");
  write("docs/lists.md", lists);
  write("conf/deep.json", keys + "1" + std::string(16000, '}'));
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string_view("def f(): pass\n")) utf16 += std::string{c, '\0'};
  write("wide.py", utf16);
  write("blob.py", std::string("\x7F" "ELF\x02\x01\x01\0\0\0\0", 11) + "def g(): pass\n");
  write("mac.py", "class Old:\r    pass\r\rdef later():\r    return 1\r");

  const IndexStats& stats = indexer->full_index();
  EXPECT_EQ(stats.files_added, 10);
  EXPECT_EQ(stats.errors, 0);
  std::map<std::string, std::string> warnings;
  for (const auto& line : log_lines()) {
    const auto entry = Json::parse(line);
    EXPECT_EQ(entry["type"], "parse_warning") << line;
    warnings[fs::path(entry["file"].get<std::string>()).filename()] = entry["message"];
  }
  const std::string nul = "Parse skipped: NUL bytes in the source (binary or UTF-16 content)";
  EXPECT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings["wide.py"], nul);
  EXPECT_EQ(warnings["blob.py"], nul);
  EXPECT_EQ(warnings["deep.json"].rfind("Parse skipped: qualified names of more than ", 0), 0u);
  const auto mac = store->search_symbols("later", std::nullopt, 10, 0, true);
  ASSERT_EQ(mac.symbols.size(), 1u);
  EXPECT_EQ(mac.symbols[0].start_line, 4);
  EXPECT_EQ(dump(), sequential_dump());

  for (const char* file : {"docs/quote.md", "docs/lists.md", "conf/deep.json", "wide.py", "mac.py"}) {
    write(file, read_text(root / file) + "\n");
    EXPECT_TRUE(indexer->index_file(root / file)) << file;
  }
}

// A full index of a completed store reads and compares every file, but
// parses only what changed and links again only what that reaches: an
// unchanged tree's files are not parsed (a parse warning is not written
// again) and no link is made again. A clearing run does both for all.
TEST_F(FullIndex, AnUnchangedTreeIsReadNotParsedOrLinkedAgain) {
  EnvGuard workers("QUARNO_PARSE_WORKERS", "2");
  write_chain(12);
  write("wide.py", std::string("\xFF\xFE" "d\0e\0f\0", 8));
  const std::int64_t edges = indexer->full_index().edges_added;
  ASSERT_GT(edges, 0);
  ASSERT_EQ(log_lines().size(), 1u);

  touch_later(root / "m4.py");
  const IndexStats& stats = indexer->full_index();
  EXPECT_EQ(stats.files_processed, 13);
  EXPECT_EQ(stats.files_updated, 0);
  EXPECT_EQ(stats.edges_added, 0);
  EXPECT_EQ(log_lines().size(), 1u);
  // The new time is kept, so the next delta leaves the file alone.
  EXPECT_EQ(indexer->delta_index().files_processed, 0);

  indexer->set_rewrite_all(true);
  EXPECT_EQ(indexer->full_index().edges_added, edges);
  EXPECT_EQ(log_lines().size(), 2u);
}

TEST_F(FullIndex, NothingToIndexLeavesTheLastRunRecord) {
  indexer->stats.files_processed = 7;
  const IndexStats& stats = indexer->full_index();
  EXPECT_EQ(stats.files_processed, 0);
  EXPECT_EQ(stats.total_files, 0);
  EXPECT_FALSE(stats.last_index_type.has_value());
  indexer->full_index(std::vector<fs::path>{});
  EXPECT_FALSE(stats.last_index_type.has_value());
}

TEST_F(FullIndex, MissingRootFailsTheRun) {
  fs::remove_all(root);
  EXPECT_THROW(indexer->full_index(), ValueError);
  EXPECT_FALSE(indexer->stats.last_index_type.has_value());
}

TEST_F(FullIndex, StopRequestLeavesTheRunUnfinishedAndTheNextRunLinksEveryFile) {
  EnvGuard workers("QUARNO_PARSE_WORKERS", "2");
  EnvGuard interval("QUARNO_PROGRESS_INTERVAL", "1");
  EnvGuard max("QUARNO_BATCH_SIZE_MAX", "1");
  write_chain(60);
  int reports = 0;
  indexer->set_progress_callback([&](IndexStats&) {
    if (++reports == 5) indexer->request_cancel();
  });
  bool cancelled = false;
  try {
    indexer->full_index();
  } catch (const Cancelled&) {
    cancelled = true;
  }
  ASSERT_TRUE(cancelled);
  // Queued parse jobs were dropped: the run ended well short of the end.
  EXPECT_LT(indexer->stats.files_processed, 40);
  EXPECT_LT(store->count_files(), 40);
  ASSERT_GT(store->count_files(), 0);

  EXPECT_FALSE(store->index_complete());

  indexer->clear_cancel();
  indexer->set_progress_callback({});
  EXPECT_EQ(indexer->full_index().files_processed, 60);
  EXPECT_TRUE(store->index_complete());
  // Every written module's call is an edge or a pending reference.
  for (const auto& file : store->get_all_files()) {
    const std::string name = fs::path(file.path()).stem().string();
    if (name == "m0") continue;
    const std::string step = "step" + name.substr(1);
    auto st = store->db().query(
        "SELECT (SELECT COUNT(*) FROM edges e JOIN symbols s ON s.id = e.source_id "
        "        WHERE s.file_id = ?1 AND s.name = ?2) + "
        "       (SELECT COUNT(*) FROM pending_references p JOIN symbols s ON s.id = p.source_id "
        "        WHERE s.file_id = ?1 AND s.name = ?2)",
        *file.id(), step);
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.int64(0), 1) << file.path();
  }

}

TEST_F(FullIndex, TwoRunsOnOneIndexerNeverOverlap) {
  EnvGuard workers("QUARNO_PARSE_WORKERS", "2");
  EnvGuard interval("QUARNO_PROGRESS_INTERVAL", "1");
  write_chain(20);
  std::mutex mutex;
  std::vector<std::thread::id> reporters;
  indexer->set_progress_callback([&](IndexStats&) {
    {
      std::lock_guard lock(mutex);
      reporters.push_back(std::this_thread::get_id());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
  std::thread first([&] { indexer->full_index(); });
  std::thread second([&] { indexer->full_index(); });
  first.join();
  second.join();
  // Reports of one run all come before those of the other.
  int switches = 0;
  for (std::size_t i = 1; i < reporters.size(); ++i) switches += reporters[i] != reporters[i - 1];
  EXPECT_EQ(switches, 1);
}

TEST(BatchIsolation, AWriterThatThrowsCostsOnlyItsFile) {
  std::vector<indexing::ParsedFileResult> results(4);
  for (std::size_t i = 0; i < results.size(); ++i) results[i].relative_path = "f" + std::to_string(i);
  results[3].success = false;
  std::vector<std::string> written;
  indexing::BatchInsertResult batch;
  indexing::write_batch_isolated(
      results,
      [&](const indexing::ParsedFileResult& r) {
        if (r.relative_path == "f1") throw std::runtime_error("disk on fire");
        written.push_back(r.relative_path);
        indexing::InsertResult ok;
        ok.files_processed = 1;
        ok.files_added = 1;
        return ok;
      },
      batch);
  EXPECT_EQ(written, (std::vector<std::string>{"f0", "f2"}));
  EXPECT_EQ(batch.files_processed, 4);
  EXPECT_EQ(batch.files_added, 2);
  EXPECT_EQ(batch.files_failed, 1);
  ASSERT_EQ(batch.failed_files.size(), 1u);
  EXPECT_EQ(batch.failed_files[0],
            (std::pair<std::string, std::string>{"f1", "Unexpected error: disk on fire"}));
}

TEST_F(FullIndex, StoreRefusalOfOneFileLeavesTheOthersWritten) {
  write_chain(3);
  std::vector<indexing::ParsedFileResult> results;
  for (int i = 0; i < 3; ++i) results.push_back(indexer->parse_file_only(root / ("pkg/m0.py")));
  results[1] = indexer->parse_file_only(root / "m1.py");
  results[2] = indexer->parse_file_only(root / "m2.py");
  results[1].content_hash = "short";
  indexing::WritingRun run(*indexer, "test");
  const auto batch = indexer->insert_batch_with_isolation(results);
  EXPECT_EQ(batch.files_processed, 3);
  EXPECT_EQ(batch.files_added, 2);
  EXPECT_EQ(batch.files_failed, 1);
  EXPECT_EQ(stored_paths(), (std::vector<std::string>{"m2.py", "pkg/m0.py"}));
  ASSERT_EQ(batch.failed_files.size(), 1u);
  EXPECT_EQ(batch.failed_files[0].first, "m1.py");
  EXPECT_TRUE(batch.failed_files[0].second.starts_with("Unexpected error: content_hash must be"));
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  const auto entry = Json::parse(lines[0]);
  EXPECT_EQ(entry["type"], "db_unexpected_error");
  EXPECT_EQ(entry["details"], (Json{{"language", "python"}}));
}

}  // namespace

// The indexer core on a real store in a temporary repository: reading,
// single-file indexing, edges and pending references, deletion and events.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "quarno/common/errors.h"
#include "quarno/files/file_events.h"
#include "quarno/files/symlink_error.h"
#include "quarno/indexing/index_config.h"
#include "quarno/indexing/indexer.h"
#include "support/test_support.h"

using namespace quarno;
using namespace quarno::indexing;
using quarno::testing::stored_edges;
using quarno::testing::TempDir;

namespace {

namespace fs = std::filesystem;

// The store lives in its own temporary directory, and the log sits beside it, outside the
// repository root. Members are initialised in declaration order, so repo and log_path exist before
// indexer binds to them.
class IndexerTest : public ::testing::Test {
 protected:
  TempDir store_dir;
  TempDir repo_dir;
  std::unique_ptr<storage::Repository> repo =
      storage::create_repository((store_dir.path() / "index.db").string());
  fs::path log_path = store_dir.path() / "errors.jsonl";
  Indexer indexer{*repo, repo_dir.path(), log_path};

  fs::path write(const std::string& rel, const std::string& content) {
    return repo_dir.write(rel, content);
  }
  std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    std::ifstream in(log_path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Lists each pending reference as "source fqn->target name", sorted so the comparisons are
  // stable.
  std::vector<std::string> pending() {
    std::vector<std::string> out;
    auto st = repo->db().prepare(
        "SELECT s.fqn, p.target_name FROM pending_references p JOIN symbols s ON s.id = p.source_id "
        "ORDER BY 1, 2");
    while (st.step()) out.push_back(st.text(0) + "->" + st.text(1));
    return out;
  }
};

// Two modules calling each other through their imports.
const char* kA = "from b import beta\n\n\ndef alpha():\n    return beta()\n";
// kA and kB each import and call the other's function, forming a two-module cycle.
const char* kB = "from a import alpha\n\n\ndef beta():\n    return alpha()\n";

// ------------------------------------------------------------- tunables

class EnvGuard {
 public:
  // Unsets the variable on creation and again on destruction, so each test starts and ends without
  // it.
  explicit EnvGuard(const char* name) : name_(name) { unsetenv(name); }
  ~EnvGuard() { unsetenv(name_); }
  void set(const char* value) const { setenv(name_, value, 1); }

 private:
  const char* name_;
};

TEST_F(IndexerTest, TunablesAreReadAtEachUseAndBoundOnlyWhenSet) {
  // The limits are read on every call, so changing the environment changes the next result on the
  // same Indexer.
  EnvGuard workers(PARSE_WORKERS_ENV), interval(PROGRESS_INTERVAL_ENV),
      batch(DB_WRITE_BATCH_ENV), threshold(DELTA_STREAMING_THRESHOLD_ENV);
  EXPECT_EQ(indexer.parse_workers(), DEFAULT_PARSE_WORKERS());
  struct Case {
    const char* value;
    std::int64_t expected;
  };
  for (const auto& c : std::vector<Case>{{"", DEFAULT_PARSE_WORKERS()}, {"abc", DEFAULT_PARSE_WORKERS()},
                                         {"8.0", DEFAULT_PARSE_WORKERS()}, {"12abc", DEFAULT_PARSE_WORKERS()},
                                         {"0", 1}, {"-3", 1}, {" 12 ", 12}, {"1_0", 10}, {"100", 64}}) {
    workers.set(c.value);
    EXPECT_EQ(indexer.parse_workers(), c.expected) << "'" << c.value << "'";
  }
  // The progress interval defaults to 50, has a floor of 1, and takes 10000 as given.
  EXPECT_EQ(indexer.progress_interval(), 50);
  interval.set("0");
  EXPECT_EQ(indexer.progress_interval(), 1);
  interval.set("10000");
  EXPECT_EQ(indexer.progress_interval(), 10000);
  // The DB write batch defaults to 25 with a floor of 1.
  EXPECT_EQ(indexer.db_write_batch_size(), 25);
  batch.set("-1");
  EXPECT_EQ(indexer.db_write_batch_size(), 1);
  // The delta streaming threshold defaults to 10 and is bounded to between 1 and 1000.
  EXPECT_EQ(indexer.delta_streaming_threshold(), 10);
  threshold.set("5000");
  EXPECT_EQ(indexer.delta_streaming_threshold(), 1000);
  threshold.set("0");
  EXPECT_EQ(indexer.delta_streaming_threshold(), 1);
}

TEST_F(IndexerTest, ConstructionPlacesTheErrorLogAndReadsTheConfiguration) {
  // Without a log path, the log goes under memory/codebase-index in the repository root, and that
  // directory is created.
  Indexer defaulted(*repo, repo_dir.path());
  EXPECT_EQ(defaulted.error_logger.log_path(),
            repo_dir.path() / "memory" / "codebase-index" / "errors.jsonl");
  EXPECT_TRUE(fs::is_directory(repo_dir.path() / "memory" / "codebase-index"));
  EXPECT_EQ(indexer.error_logger.log_path(), log_path);
  EXPECT_EQ(indexer.no_parser_languages(), DEFAULT_NO_PARSER_LANGUAGES());

  auto config = std::make_shared<indexing::Config>();
  // A fresh Config carries an empty no-parser list, which replaces the default set.
  Indexer empty_list(*repo, repo_dir.path(), log_path, config);
  EXPECT_TRUE(empty_list.no_parser_languages().empty());
  config->index.no_parser_languages.reset();
  // Clearing the list entirely makes construction throw ValueError.
  EXPECT_THROW(Indexer(*repo, repo_dir.path(), log_path, config), ValueError);

  EXPECT_EQ(EXTENSION_TO_LANGUAGE().at(".tsx"), "tsx");
  EXPECT_EQ(EXTENSION_TO_LANGUAGE().at(".py"), "python");
  // compute_hash returns lowercase hex SHA-256; this is the standard digest of "abc".
  EXPECT_EQ(Indexer::compute_hash("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(IndexerTest, ProgressCallbackIsDisabledAfterThreeFailuresInARow) {
  int calls = 0;
  bool fail = true;
  indexer.invoke_progress_callback();  // none set: nothing happens
  // The callback receives the indexer's own stats object.
  Indexer::ProgressCallback callback = [&](IndexStats& s) {
    ++calls;
    EXPECT_EQ(&s, &indexer.stats);
    if (fail) throw std::runtime_error("callback down");
  };
  indexer.set_progress_callback(callback);
  indexer.invoke_progress_callback();
  indexer.invoke_progress_callback();
  fail = false;
  indexer.invoke_progress_callback();
  // A success resets the failure count after two failures.
  EXPECT_EQ(indexer.progress_callback_failures(), 0);
  fail = true;
  for (int i = 0; i < 4; ++i) indexer.invoke_progress_callback();
  // Calls are 2 + 1 + 3 = 6. After three consecutive failures the callback is skipped.
  EXPECT_EQ(calls, 6);  // the fourth failure in a row is never attempted
  EXPECT_EQ(indexer.progress_callback_failures(), 3);
  // Setting the callback again resets the failure count, so the next invocation runs it.
  indexer.set_progress_callback(callback);
  fail = false;
  indexer.invoke_progress_callback();
  EXPECT_EQ(calls, 7);
}

TEST_F(IndexerTest, NeedsReindexComparesStoredAndDiskTimesExactly) {
  const auto path = write("a.py", kA);
  EXPECT_TRUE(indexer.needs_reindex(path));  // not stored
  ASSERT_TRUE(indexer.index_file(path));
  EXPECT_FALSE(indexer.needs_reindex(path));
  const auto id = *repo->get_file_by_path("a.py")->id();
  // Any mismatch between the stored and disk modification times triggers a reindex, even when the
  // stored time is later.
  repo->update_file_mtime(id, quarno::files::stat_mtime(path) + 1.0);  // stored later than disk
  EXPECT_TRUE(indexer.needs_reindex(path));
  // A missing stored time also triggers a reindex.
  repo->update_file_mtime(id, std::nullopt);
  EXPECT_TRUE(indexer.needs_reindex(path));
  // Missing files, and files outside the root, never need reindexing.
  EXPECT_FALSE(indexer.needs_reindex(repo_dir.path() / "gone.py"));
  TempDir elsewhere;
  EXPECT_FALSE(indexer.needs_reindex(elsewhere.write("x.py", kA)));
}

// -------------------------------------------------- reading and parsing

TEST_F(IndexerTest, ParseFileOnlyOutcomes) {
  // The \xff byte is not valid UTF-8, so the decoded text and the raw bytes differ.
  const auto good = write("pkg/a.py", "def f():\n    return \"\xff\"\n");
  auto ok = indexer.parse_file_only(good);
  ASSERT_TRUE(ok.success) << ok.error.value_or("");
  EXPECT_EQ(ok.relative_path, "pkg/a.py");
  EXPECT_EQ(ok.language, "python");
  // The hash covers the raw bytes, not the decoded text.
  EXPECT_EQ(ok.content_hash, Indexer::compute_hash(ok.content));  // raw bytes, not the decoded text
  EXPECT_EQ(ok.file_mtime, quarno::files::stat_mtime(good));
  ASSERT_TRUE(ok.parse_result);
  // The fully qualified name comes from the relative path with slashes turned into dots.
  EXPECT_EQ(ok.parse_result->symbols.at(0).fqn, "pkg.a.f");

  fs::create_symlink(good, repo_dir.path() / "link.py");
  fs::create_symlink(repo_dir.path() / "nowhere.py", repo_dir.path() / "dangling.py");
  // Both a live and a dangling symbolic link are refused with the bare "symlink" error. Path,
  // content and hash stay empty and the time stays 0.
  for (const char* link : {"link.py", "dangling.py"}) {
    auto r = indexer.parse_file_only(repo_dir.path() / link);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.error, "symlink");
    EXPECT_TRUE(r.relative_path.empty() && r.content.empty() && r.content_hash.empty());
    EXPECT_EQ(r.file_mtime, 0.0);
  }

  auto missing = indexer.parse_file_only(repo_dir.path() / "missing.py");
  ASSERT_TRUE(missing.error);
  // Read failures carry the OS error number, here 2 for a missing file.
  EXPECT_EQ(missing.error->rfind("read_error: [Errno 2] ", 0), 0u) << *missing.error;

  auto unsupported = indexer.parse_file_only(write("notes.unknownext", "x"));
  EXPECT_EQ(unsupported.error, "unsupported_language");
  EXPECT_EQ(unsupported.language, "");
  // An unsupported extension still fills in the relative path but leaves the language empty.
  EXPECT_EQ(unsupported.relative_path, "notes.unknownext");

  // A directory throws instead of returning an error result.
  EXPECT_THROW(indexer.parse_file_only(repo_dir.path() / "pkg"), ValueError);
}

TEST_F(IndexerTest, PathsLeavingTheRootAreRefusedBeforeAnythingIsRead) {
  TempDir outside;
  const auto secret = outside.write("secret.py", "def secret(): pass\n");
  write("pkg/a.py", kA);
  fs::create_directory_symlink(outside.path(), repo_dir.path() / "linked_dir");
  // The list covers a path outside the root, a ".." component even though it resolves back inside,
  // a ".." leading out, and a linked directory whose real target is outside.
  const std::vector<fs::path> escapes = {
      secret,                                          // not under the root at all
      repo_dir.path() / "pkg" / ".." / "pkg" / "a.py",  // a ".." component
      repo_dir.path() / ".." / outside.path().filename() / "secret.py",
      repo_dir.path() / "linked_dir" / "secret.py",  // real parent outside the root
  };
  for (const auto& path : escapes) {
    auto r = indexer.parse_file_only(path);
    // These are refused before any read, so no content is ever loaded.
    EXPECT_EQ(r.error, PATH_TRAVERSAL_ERROR) << path;
    EXPECT_TRUE(r.content.empty()) << path;
  }
  for (const auto& path : escapes) EXPECT_FALSE(indexer.index_file(path)) << path;
  EXPECT_EQ(repo->count_files(), 0);
  // index_file refuses each of them, yet counts each as processed and logs a path_traversal entry.
  EXPECT_EQ(indexer.stats.files_processed, 4);
  for (const auto& line : log_lines()) {
    EXPECT_NE(line.find(R"("type": "path_traversal", "message": "File outside repository boundary")"),
              std::string::npos)
        << line;
  }
  // A linked directory that stays inside the root is read like any other.
  fs::create_directory_symlink(repo_dir.path() / "pkg", repo_dir.path() / "inner_link");
  // A linked directory whose target stays under the root is accepted.
  EXPECT_TRUE(indexer.parse_file_only(repo_dir.path() / "inner_link" / "a.py").success);
}

TEST_F(IndexerTest, SizeLimitAndNonRegularFilesWithoutBlocking) {
  const std::string limit(quarno::files::kMaxReadBytes, '#');
  const auto at_limit = write("big.py", limit);
  // A file of exactly kMaxReadBytes is read in full.
  EXPECT_EQ(indexer.read_file_no_follow(at_limit).bytes.size(), quarno::files::kMaxReadBytes);
  const auto over = write("bigger.py", limit + "#");
  try {
    indexer.parse_file_only(over);
    FAIL();
  } catch (const ValueError& e) {
    // One byte over the limit throws, and the message reports the file's actual byte count.
    EXPECT_EQ(std::string(e.what()), "File too large (10485761 bytes): " + over.string());
  }
  const auto fifo = repo_dir.path() / "pipe.py";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  try {
    // The FIFO is rejected as not a regular file without being opened for a blocking read.
    indexer.read_file_no_follow(fifo);  // must not wait for a writer
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_EQ(std::string(e.what()), "Not a regular file: " + fifo.string());
  }
  EXPECT_THROW(indexer.read_file_no_follow(repo_dir.path() / "missing"), OSError);
  fs::create_symlink(at_limit, repo_dir.path() / "l.py");
  // Reading through a symbolic link throws SymlinkError.
  EXPECT_THROW(indexer.read_file_no_follow(repo_dir.path() / "l.py"), quarno::files::SymlinkError);

  // Through index_file both failures become one "index_error" each.
  EXPECT_FALSE(indexer.index_file(over));
  EXPECT_FALSE(indexer.index_file(fifo));
  EXPECT_EQ(indexer.stats.errors, 2);
  // These failures count as errors but not as processed files.
  EXPECT_EQ(indexer.stats.files_processed, 0);
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(R"("type": "index_error", "message": "File too large (10485761 bytes): )"),
            std::string::npos);
}

// ------------------------------------------------------ single file

TEST_F(IndexerTest, SingleFileOutcomes) {
  const auto a = write("a.py", kA);
  // An unsupported file returns false and changes no counter.
  EXPECT_FALSE(indexer.index_file(write("x.unknownext", "")));  // unsupported: nothing counted
  EXPECT_EQ(indexer.stats.files_processed, 0);

  repo->cache_put("answer", Json(1));
  ASSERT_TRUE(indexer.index_file(a));
  // Storing a file clears the repository's cached answers.
  EXPECT_FALSE(repo->cache_get("answer"));  // a stored file drops cached answers
  EXPECT_EQ(indexer.stats.files_added, 1);
  // The two symbols are alpha and the module's own symbol.
  EXPECT_EQ(indexer.stats.symbols_added, 2);  // alpha and the module's own symbol
  EXPECT_EQ(indexer.stats.files_processed, 1);
  EXPECT_TRUE(indexer.stats.last_updated);
  const auto stored = *repo->get_file_by_path("a.py");
  EXPECT_EQ(stored.language(), "python");

  // Same content, new time: true, counted, not parsed, stored time refreshed.
  const auto later = fs::last_write_time(a) + std::chrono::seconds(5);
  fs::last_write_time(a, later);
  ASSERT_TRUE(indexer.index_file(a));
  EXPECT_EQ(indexer.stats.files_processed, 2);
  EXPECT_EQ(indexer.stats.files_updated, 0);
  // Since the content hash matches, the file is not parsed again. The stored time is refreshed, so
  // needs_reindex turns false.
  EXPECT_EQ(*repo->get_file_by_path("a.py")->file_mtime(), quarno::files::stat_mtime(a));
  EXPECT_FALSE(indexer.needs_reindex(a));

  // Changed content keeps id and component.
  repo->insert_component(models::Component{std::nullopt, "c", std::nullopt, "*"});
  write("a.py", "def alpha():\n    pass\n\ndef omega():\n    pass\n");
  ASSERT_TRUE(indexer.index_file(a));
  const auto updated = *repo->get_file_by_path("a.py");
  EXPECT_EQ(updated.id(), stored.id());
  // The updated file keeps the id and component it had before; they are not looked up again.
  EXPECT_EQ(updated.component_id(), stored.component_id());
  EXPECT_EQ(indexer.stats.files_updated, 1);
  // The three symbols are alpha, omega and the module symbol.
  EXPECT_EQ(repo->count_symbols(), 3);

  // A file without symbols gets one "file" symbol.
  ASSERT_TRUE(indexer.index_file(write("pkg/empty.py", "")));
  auto result = repo->search_symbols("empty.py", std::nullopt, 10, 0, true);
  ASSERT_EQ(result.symbols.size(), 1u);
  EXPECT_EQ(result.symbols[0].kind, "file");
  EXPECT_EQ(result.symbols[0].fqn, "pkg/empty.py");
  EXPECT_TRUE(result.symbols[0].is_export);
  // The new file gets component c, so a bare "*" pattern also matches paths containing a slash.
  EXPECT_EQ(*repo->get_file_by_path("pkg/empty.py")->component_id(),
            *repo->get_component_by_name("c")->id);

  // A symbolic link is counted and skipped without a log entry.
  fs::create_symlink(a, repo_dir.path() / "link.py");
  EXPECT_FALSE(indexer.index_file(repo_dir.path() / "link.py"));
  // Symbolic links are skipped without a log entry, unlike traversal refusals.
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(IndexerTest, ParseErrorTextsAreReportedOnlyForLanguagesOutsideTheNoParserSet) {
  const auto ignore_file = write(".gitignore", "build/\n");
  // gitignore is in the default no-parser set.
  auto quiet = indexer.parse_file_only(ignore_file);
  ASSERT_TRUE(quiet.success);
  EXPECT_TRUE(quiet.parse_errors.empty());
  // Parse errors stay in parse_result, but they are not reported in parse_errors and nothing is
  // logged.
  EXPECT_FALSE(quiet.parse_result->errors.empty());
  ASSERT_TRUE(indexer.index_file(ignore_file));
  EXPECT_TRUE(log_lines().empty());

  // An empty no-parser list makes the same errors reportable.
  Indexer reporting(*repo, repo_dir.path(), log_path, std::make_shared<indexing::Config>());
  EXPECT_EQ(reporting.parse_file_only(ignore_file).parse_errors, quiet.parse_result->errors);
  // The content must change, because identical content would skip parsing and so skip logging.
  write(".gitignore", "dist/\n");
  ASSERT_TRUE(reporting.index_file(ignore_file));
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"("file": ")" + ignore_file.string() + R"(", "type": "parse_warning", "message": "No parser available for gitignore", "details": {"language": "gitignore"}})"),
            std::string::npos)
      << lines[0];
}

// b.py is indexed first so that a.py's edges to it must be inserted, which lets the trigger abort
// a.py's transaction.
TEST_F(IndexerTest, AFailedTransactionLeavesNoRowsAndNoRaisedCounters) {
  ASSERT_TRUE(indexer.index_file(write("b.py", kB)));
  const auto before = indexer.stats;
  repo->db().execute_script(
      "CREATE TRIGGER no_edges BEFORE INSERT ON edges BEGIN SELECT RAISE(ABORT, 'edges refused'); END;");
  // The abort rolls back the whole file. There is no file row, only b's two symbols remain, and
  // only the error counter rises. The database message is logged.
  EXPECT_FALSE(indexer.index_file(write("a.py", kA)));
  EXPECT_FALSE(repo->get_file_by_path("a.py"));
  EXPECT_EQ(repo->count_symbols(), 2);
  EXPECT_EQ(indexer.stats.files_added, before.files_added);
  EXPECT_EQ(indexer.stats.symbols_added, before.symbols_added);
  EXPECT_EQ(indexer.stats.files_processed, before.files_processed);
  EXPECT_EQ(indexer.stats.errors, 1);
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"("type": "index_error", "message": "edges refused")"), std::string::npos);
}

// ------------------------------------------------------------ edges

TEST_F(IndexerTest, MutualReferencesEndWithTheSameEdgesInEitherOrder) {
  // Each edge reads "file:source -kind-> file:target".
  const std::vector<std::string> expected = {"a.py:a -import-> b.py:b.beta", "a.py:a.alpha -call-> b.py:b.beta", "b.py:b -import-> a.py:a.alpha",
                                             "b.py:b.beta -call-> a.py:a.alpha"};
  for (bool a_first : {true, false}) {
    TempDir store;
    auto r = storage::create_repository((store.path() / "i.db").string());
    // Each order needs its own store, so the edges of the first pass cannot satisfy the second.
    Indexer ix(*r, repo_dir.path(), log_path);
    const auto a = write("a.py", kA), b = write("b.py", kB);
    ASSERT_TRUE(ix.index_file(a_first ? a : b));
    ASSERT_TRUE(ix.index_file(a_first ? b : a));
    // The pending() and stored_edges calls use the fixture's repo, so the per-pass store is
    // swapped in. Swapping back lets r destroy it and restores the fixture's store for indexer.
    repo.swap(r);
    EXPECT_EQ(stored_edges(*repo), expected) << a_first;
    EXPECT_TRUE(pending().empty());
    repo.swap(r);
    // The four edges are counted once, whether created directly or resolved from a waiting
    // reference.
    EXPECT_EQ(ix.stats.edges_added, 4);
  }
}

TEST_F(IndexerTest, ReindexingAChangedFileParksIncomingEdgesAndRestoresThem) {
  const auto a = write("a.py", kA), b = write("b.py", kB);
  indexer.index_file(a);
  indexer.index_file(b);
  ASSERT_EQ(stored_edges(*repo).size(), 4u);

  // beta disappears: a's import names the module only; its call finds
  // nothing, and no symbol bears the name, so nothing waits; b's edges go.
  write("b.py", "def other():\n    return 1\n");
  // When beta disappears, a's import falls back to the module symbol. a's call finds no target,
  // and since no symbol bears the name, nothing is parked. b's own edges are replaced.
  indexer.index_file(b);
  EXPECT_EQ(stored_edges(*repo), std::vector<std::string>{"a.py:a -import-> b.py:b"});
  EXPECT_TRUE(pending().empty());

  // beta is back: a, whose links read the name, links to the new symbol.
  write("b.py", kB);
  // Reindexing only b.py is enough for a's links, which still carry the name, to find the new
  // beta.
  indexer.index_file(b);
  EXPECT_EQ(stored_edges(*repo), (std::vector<std::string>{"a.py:a -import-> b.py:b.beta", "a.py:a.alpha -call-> b.py:b.beta", "b.py:b -import-> a.py:a.alpha",
                                               "b.py:b.beta -call-> a.py:a.alpha"}));
  EXPECT_TRUE(pending().empty());
}

TEST_F(IndexerTest, ContainingSymbolAndFallbackSource) {
  write("lib.py", "def helper():\n    pass\n\ndef util():\n    pass\n");
  indexer.index_file(repo_dir.path() / "lib.py");
  const auto app = write("app.py",
                         "from lib import helper, util\nclass K:\n    def m(self):\n        return helper()\n\nutil()\n");
  indexer.index_file(app);
  const auto got = stored_edges(*repo);
  // A call inside a method takes the innermost containing symbol as its source.
  EXPECT_NE(std::find(got.begin(), got.end(), "app.py:app.K.m -call-> lib.py:lib.helper"), got.end());
  // Top-level code comes from the module's own symbol.
  EXPECT_NE(std::find(got.begin(), got.end(), "app.py:app -call-> lib.py:lib.util"), got.end());
}

TEST_F(IndexerTest, NonCodeSymbolsAreNoTargets) {
  // A symbol of the wanted name in a file whose language is not code.
  const auto file_id = repo->insert_file(models::File(std::nullopt, "conf.yaml", "yaml", std::string(64, 'c')));
  repo->insert_symbols_batch({models::Symbol(std::nullopt, file_id, "alpha2", "variable", "conf.alpha2",
                                             1, 1, std::nullopt, true, std::nullopt)});
  const auto a = write("a.py", "def alpha():\n    return alpha2()\n");
  indexer.index_file(a);
  // Symbols from non-code languages are never link targets and never cause a reference to wait.
  EXPECT_TRUE(pending().empty());  // no symbol of code bears the name
  EXPECT_TRUE(stored_edges(*repo).empty());
}

// --------------------------------------------------- deletion and events

TEST_F(IndexerTest, DeleteFileParksIncomingEdgesAndDropsItsOwnPendingReferences) {
  const auto a = write("a.py", "from b import beta\nfrom c import gamma\n\n\ndef alpha():\n    return beta() + gamma()\n");
  const auto b = write("b.py", kB);
  indexer.index_file(a);
  indexer.index_file(b);
  // c.py does not exist, so a's import of gamma waits as a pending reference.
  EXPECT_EQ(pending(), std::vector<std::string>{"a->gamma"});  // an import from outside the tree

  EXPECT_FALSE(indexer.delete_file(repo_dir.path() / "never.py"));
  TempDir outside;
  EXPECT_FALSE(indexer.delete_file(outside.path() / "a.py"));
  // Unknown paths and paths outside the root return false without counting a deletion.
  EXPECT_EQ(indexer.stats.files_deleted, 0);

  repo->cache_put("answer", Json(1));
  ASSERT_TRUE(indexer.delete_file(a));
  // A deletion also clears cached answers.
  EXPECT_FALSE(repo->cache_get("answer"));
  EXPECT_EQ(indexer.stats.files_deleted, 1);
  EXPECT_FALSE(repo->get_file_by_path("a.py"));
  // Deleting a removes its own edges and b's edges into it.
  EXPECT_EQ(stored_edges(*repo), std::vector<std::string>{});
  // b's import of a waits by name; a's own references to gamma are gone.
  EXPECT_EQ(pending(), std::vector<std::string>{"b->alpha"});

  // A later gamma must not link from the deleted alpha.
  write("c.py", "def gamma():\n    pass\n");
  indexer.index_file(repo_dir.path() / "c.py");
  // a's pending references were dropped along with it, so gamma links from nothing.
  EXPECT_EQ(stored_edges(*repo), std::vector<std::string>{});
}

TEST_F(IndexerTest, EventsAreAppliedInOrder) {
  const auto a = write("lib/a.py", kA), b = write("b.py", kB);
  repo->db().execute_script(
      "INSERT INTO understandings (scope, target_path, understanding) VALUES "
      "('module', 'docs', '{}'), ('file', 'docs/x.md', '{}')");
  TempDir outside;
  using T = quarno::files::FileEventType;
  // Events are applied in list order. A deletion outside the root is skipped without error. A
  // deletion with no stored file is treated as a directory.
  indexer.handle_events({
      {T::CREATED, a, std::nullopt},
      {T::MODIFIED, b, std::nullopt},
      {T::DELETED, outside.path() / "z.py", std::nullopt},  // skipped quietly
      {T::DELETED, repo_dir.path() / "docs", std::nullopt},   // no stored file: a directory
  });
  EXPECT_EQ(repo->count_files(), 2);
  // b.py imports a module a that is in no source root: only a's links hold.
  EXPECT_EQ(stored_edges(*repo), (std::vector<std::string>{"lib/a.py:lib.a -import-> b.py:b.beta", "lib/a.py:lib.a.alpha -call-> b.py:b.beta"}));
  {
    auto st = repo->db().prepare("SELECT COUNT(*) FROM understandings");
    st.step();
    // Deleting the docs directory removes both understanding rows: the one for the module and the
    // one for the file under it.
    EXPECT_EQ(st.int64(0), 0);
  }

  // A move to the top: the old path goes first, and b's import now finds it.
  fs::rename(a, repo_dir.path() / "a.py");
  // A MOVED event lists the new path first, then the old one. The old path is deleted before the
  // new one is indexed.
  indexer.handle_events({{T::MOVED, repo_dir.path() / "a.py", a}});
  EXPECT_FALSE(repo->get_file_by_path("lib/a.py"));
  EXPECT_TRUE(repo->get_file_by_path("a.py"));
  EXPECT_EQ(stored_edges(*repo), (std::vector<std::string>{"a.py:a -import-> b.py:b.beta", "a.py:a.alpha -call-> b.py:b.beta", "b.py:b -import-> a.py:a.alpha",
                                               "b.py:b.beta -call-> a.py:a.alpha"}));
  // Moving a.py to the top makes b's import resolvable, so its waiting references become edges and
  // none remain pending.
  EXPECT_TRUE(pending().empty());

  // Deletion then creation of the same path in one list: stored again as new.
  const auto id_before = *repo->get_file_by_path("b.py")->id();
  indexer.handle_events({{T::DELETED, b, std::nullopt}, {T::CREATED, b, std::nullopt}});
  EXPECT_NE(*repo->get_file_by_path("b.py")->id(), id_before);
  // The count includes one deletion from the move and one here. The re-created file gets a new id.
  EXPECT_EQ(indexer.stats.files_deleted, 2);
}

TEST_F(IndexerTest, ComponentLookupPrefersTheLongestPatternAndKeepsTheFirstOnATie) {
  // With no components stored, no match is found.
  EXPECT_FALSE(indexer.find_component_for_path("src/api/x.py"));
  repo->insert_component(models::Component{std::nullopt, "src", std::nullopt, "src/**"});
  repo->insert_component(models::Component{std::nullopt, "api", "api", "src/api/**"});
  repo->insert_component(models::Component{std::nullopt, "api2", "api", "src/api/**"});
  repo->insert_component(models::Component{std::nullopt, "none", std::nullopt, std::nullopt});
  repo->insert_component(models::Component{std::nullopt, "q", std::nullopt, "doc?/[ab].md"});
  const auto id = [&](const char* name) { return repo->get_component_by_name(name)->id; };
  EXPECT_EQ(indexer.find_component_for_path("src\\api\\deep\\x.py"), id("api"));
  EXPECT_EQ(indexer.find_component_for_path("src/core/x.py"), id("src"));
  // A component without a pattern is never matched. ? and [ab] work as single-character globs.
  EXPECT_EQ(indexer.find_component_for_path("docs/b.md"), id("q"));
  EXPECT_FALSE(indexer.find_component_for_path("docs/c.md"));
  // Matching is case-sensitive, so SRC matches nothing.
  EXPECT_FALSE(indexer.find_component_for_path("SRC/api/x.py"));
}

}  // namespace

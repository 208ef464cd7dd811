// The delta index: only changed files are read again, vanished files leave
// the index, and the result matches a fresh full index of the same tree.

#include <sys/stat.h>

#include "index_fixture.h"
#include "quarno/common/errors.h"
#include "quarno/files/file_events.h"

using namespace quarno;
using namespace quarno::testing;
using quarno::indexing::IndexStats;

namespace {

namespace fs = std::filesystem;

// Fixture for the delta-index tests; each test starts from a full index, changes the tree, then
// runs a delta.
class DeltaIndex : public IndexFixture {
 protected:
  // Writes m0.py through m{count-1}.py, each holding chain_module(i) for its own number.
  void write_chain(int count) {
    for (int i = 0; i < count; ++i) write("m" + std::to_string(i) + ".py", chain_module(i));
  }
};


TEST_F(DeltaIndex, AddModifyDeleteRenameOnBothStrategies) {
  EnvGuard workers("QUARNO_PARSE_WORKERS", "3");
  // Each pass opens its own store and rebuilds the tree, so the second strategy never sees the
  // first pass's data.
  for (const char* threshold : {"1000", "1"}) {  // sequential, then streaming
    SCOPED_TRACE(threshold);
    EnvGuard strategy("QUARNO_DELTA_STREAMING_THRESHOLD", threshold);
    fs::remove_all(root);
    // Removing fresh.db makes fresh_dump build the reference index anew for this pass.
    fs::remove(temp.path() / "store" / "fresh.db");
    open_store(std::string("delta-") + threshold + ".db");
    write_chain(12);
    indexer->full_index();

    // Four changes: m12 added, m5 modified, m7 deleted, and m9 renamed, which the stats count as
    // one deletion plus one addition.
    write("m12.py", chain_module(12));
    touch_later(write("m5.py", chain_module(5) + "\n\ndef extra5():\n    return step4()\n"));
    fs::remove(root / "m7.py");
    fs::rename(root / "m9.py", root / "renamed9.py");

    const IndexStats& stats = indexer->delta_index();
    // delta_index returns a reference to the indexer's own stats member, so both addresses match.
    EXPECT_EQ(&stats, &indexer->stats);
    // Three files are read (m12, m5, renamed9): two added (m12, renamed9), one updated (m5), and
    // two deleted (m7, m9).
    EXPECT_EQ(stats.total_files, 3);
    EXPECT_EQ(stats.files_added, 2);
    EXPECT_EQ(stats.files_updated, 1);
    EXPECT_EQ(stats.files_deleted, 2);
    EXPECT_EQ(stats.errors, 0);
    EXPECT_EQ(stats.last_index_type, std::optional<std::string>("delta"));
    EXPECT_EQ(stats.last_index_files_processed, std::optional<std::int64_t>(3));
    // The delta result must equal a full index of the same tree in a fresh store.
    EXPECT_EQ(dump(), fresh_dump("fresh.db", "3"));
  }
}

TEST_F(DeltaIndex, NothingChangedRecordsNothingButSetsTheTime) {
  write_chain(4);
  indexer->full_index();
  // Clearing the time first shows that this delta sets it even though it records no work and keeps
  // "full" as the last index type.
  indexer->stats.last_updated.reset();
  const IndexStats& stats = indexer->delta_index();
  EXPECT_EQ(stats.total_files, 0);
  EXPECT_EQ(stats.files_processed, 0);
  EXPECT_EQ(stats.files_deleted, 0);
  EXPECT_EQ(stats.last_index_type, std::optional<std::string>("full"));
  EXPECT_TRUE(stats.last_updated.has_value());
}

TEST_F(DeltaIndex, SameContentUnderANewTimeIsReadOnce) {
  write_chain(3);
  indexer->full_index();
  // touch_later gives m1 a new time with the same content, as the test name says.
  touch_later(root / "m1.py");
  // The first delta reads m1 but counts no update; the second reads nothing, so the new time was
  // stored.
  EXPECT_EQ(indexer->delta_index().files_processed, 1);
  EXPECT_EQ(indexer->stats.files_updated, 0);
  EXPECT_EQ(indexer->delta_index().total_files, 0);
}

TEST_F(DeltaIndex, FailingFilesNeverStopEitherStrategy) {
  EnvGuard workers("QUARNO_PARSE_WORKERS", "2");
  for (const char* threshold : {"1000", "1"}) {
    SCOPED_TRACE(threshold);
    EnvGuard strategy("QUARNO_DELTA_STREAMING_THRESHOLD", threshold);
    fs::remove_all(root);
    open_store(std::string("failing-") + threshold + ".db");
    write_chain(6);
    indexer->full_index();

    // Sorted before the good change, so a run that stopped at them would
    // miss it and the removal.
    ASSERT_EQ(::mkfifo((root / "a_pipe.py").c_str(), 0644), 0);
    // The pipe and this large file are the two errors counted below.
    write("b_big.py", std::string(10485761, '#'));
    touch_later(write("m2.py", chain_module(2) + "\n\ndef later2():\n    return 2\n"));
    fs::remove(root / "m4.py");

    const IndexStats& stats = indexer->delta_index();
    // Three files are read (a_pipe, b_big, m2), two fail, m2 is updated and m4 is deleted.
    EXPECT_EQ(stats.total_files, 3);
    EXPECT_EQ(stats.errors, 2);
    EXPECT_EQ(stats.files_updated, 1);
    EXPECT_EQ(stats.files_deleted, 1);
    EXPECT_EQ(stats.last_index_errors, std::optional<std::int64_t>(2));
    // later2 exists only in the new m2, so finding it proves the failures did not halt the run.
    EXPECT_EQ(store->search_symbols("later2", std::nullopt, 10, 0, true).symbols.size(), 1u);
    EXPECT_FALSE(store->get_file_by_path("m4.py").has_value());
  }
}

TEST_F(DeltaIndex, FilesNowIgnoredLeaveTheIndex) {
  write_chain(4);
  indexer->full_index();
  write(".gitignore", "m3.py\n");
  indexer->delta_index();
  // m3.py leaves the index once ignored, and the new .gitignore itself is indexed.
  EXPECT_EQ(stored_paths(), (std::vector<std::string>{".gitignore", "m0.py", "m1.py", "m2.py"}));
}

TEST_F(DeltaIndex, MissingRootFailsAndDeletesNothing) {
  write_chain(4);
  indexer->full_index();
  const auto before = dump();
  fs::rename(root, temp.path() / "moved");
  // A moved root must throw rather than be taken as every file deleted, so the dump stays the
  // same.
  EXPECT_THROW(indexer->delta_index(), ValueError);
  EXPECT_EQ(dump(), before);
  // Moving the root back lets the fixture's teardown find it.
  fs::rename(temp.path() / "moved", root);
}

}  // namespace

// A crate root's macro is read expanded in the module files it declares,
// in the functions a module's own macro makes at item level too: editing
// the root (its macro's body, then the module item that shows the macro) or
// adding a root that declares one of the same text (the module's calls link
// it too) must parse those files again, by a delta and by file events alike.
TEST_F(DeltaIndex, EditingACrateRootsMacroReadsTheModulesThatSeeItAgain) {
  // re.rs and bytes.rs get the same Regex type, so only the macro's module path decides which find
  // the calls link.
  const std::string types =
      "pub struct Regex {}\nimpl Regex {\n    pub fn new(s: &str) -> Regex { Regex {} }\n    pub fn find(&self) {}\n}\n";
  // The crate root's regex! expands to shop::<module>::Regex::new, and `made` is appended after
  // the macro.
  const auto root_with = [](const std::string& module, const std::string& made) {
    return "macro_rules! regex {\n    ($re:expr) => { shop::" + module + "::Regex::new($re) };\n}\n" + made;
  };
  for (const bool by_events : {false, true}) {
    SCOPED_TRACE(by_events ? "events" : "delta");
    fs::remove_all(root);
    fs::remove(temp.path() / "store" / "fresh.db");
    open_store(std::string("macros-") + (by_events ? "events" : "delta") + ".db");
    write("Cargo.toml", "[package]\nname = \"shop\"\n");
    write("src/lib.rs", "pub mod re;\npub mod bytes;\n");
    write("src/re.rs", types);
    write("src/bytes.rs", types);
    write("tests/api.rs",
          "fn made() {\n    let r = regex!(\"a\");\n    r.find();\n}\n"
          "macro_rules! mat {\n    ($name:ident) => {\n        fn $name() { regex!(\"a\").find(); }\n    };\n}\n"
          "mat!(one);\n");
    write("tests/test_a.rs", root_with("re", "mod api;\n"));
    indexer->full_index();
    const auto before = dump();
    const std::vector<std::pair<std::string, std::string>> edits{
        {"tests/test_a.rs", root_with("bytes", "mod api;\n")},
        {"tests/test_b.rs", root_with("bytes", "mod api;\n")},
        {"tests/test_a.rs", std::string("mod api;\n") + root_with("re", "")}};
    for (const auto& [path, edited] : edits) {
      // This is checked before writing, so the event type says CREATED for a new root and MODIFIED
      // otherwise.
      const bool added = !fs::exists(root / path);
      const fs::path changed = write(path, edited);
      touch_later(changed);
      if (by_events) {
        indexer->handle_events({{added ? quarno::files::FileEventType::CREATED : quarno::files::FileEventType::MODIFIED,
                                 changed, std::nullopt}});
      } else {
        indexer->delta_index();
      }
      EXPECT_NE(dump(), before);
      EXPECT_EQ(dump(), fresh_dump("fresh.db"));
      // Dropping fresh.db makes the next edit's reference index build from scratch.
      fs::remove(temp.path() / "store" / "fresh.db");
    }
  }
}

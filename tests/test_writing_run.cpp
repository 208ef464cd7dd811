// A writing run that changed nothing of the index (it read files whose
// content the store holds, and wrote only its own record and their times)
// leaves the store's change stamp where it was, so every result kept for it,
// the context pack's word index among them, is kept; any run that changed
// the index moves it.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "index_fixture.h"
#include "quarno/files/file_events.h"
#include "quarno/tools/context_index.h"

namespace quarno::testing {

namespace {

class WritingRunStamp : public IndexFixture {
 protected:
  void SetUp() override {
    IndexFixture::SetUp();
    // Enough files that touching two of them is no rebuild (which makes every
    // link again, a change of the store whatever the files hold).
    for (int i = 0; i < 20; ++i) write("pkg/m" + std::to_string(i) + ".py", chain_module(i));
    indexer->full_index();
  }
};

struct RunCase {
  const char* name;
  std::function<void()> run;
  bool changes_the_index;
};

TEST_F(WritingRunStamp, OnlyARunThatChangedTheIndexMovesTheStampAndTheWordIndex) {
  const auto path = [this](int i) { return root / ("pkg/m" + std::to_string(i) + ".py"); };
  const std::vector<RunCase> cases = {
      {"a touched file indexed alone", [&] {
         touch_later(path(1));
         indexer->index_file(path(1));
       }, false},
      {"events for touched files", [&] {
         touch_later(path(2));
         touch_later(path(3));
         indexer->handle_events({{files::FileEventType::MODIFIED, path(2), std::nullopt},
                                   {files::FileEventType::MODIFIED, path(3), std::nullopt}});
       }, false},
      {"a delta over touched files", [&] {
         touch_later(path(0), 10);
         indexer->delta_index();
       }, false},
      {"a full index of an unchanged tree", [&] { indexer->full_index(); }, false},
      {"a file edited", [&] {
         write("pkg/m1.py", chain_module(1) + "\n\ndef extra():\n    return 1\n");
         indexer->index_file(path(1));
       }, true},
      {"a file removed", [&] {
         fs::remove(path(19));
         indexer->delete_file(path(19));
       }, true},
      {"a file added", [&] {
         write("pkg/m30.py", chain_module(30, "m1"));
         indexer->delta_index();
       }, true},
  };
  tools::ContextIndexCache words;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stamp = store->db().change_stamp();
    const auto index = words.current(*store, std::nullopt);
    const auto before = dump();
    c.run();
    EXPECT_TRUE(store->index_complete());
    EXPECT_EQ(store->db().change_stamp() != stamp, c.changes_the_index);
    EXPECT_EQ(words.current(*store, std::nullopt) != index, c.changes_the_index);
    EXPECT_EQ(dump() != before, c.changes_the_index);
  }
}

}  // namespace

}  // namespace quarno::testing

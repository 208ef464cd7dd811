// Same tree, same index, through the watcher: edits seen by the file watcher
// and applied as its file events leave the store equal to a fresh index of
// the changed tree (components aside: only whole-tree runs find them).

#include <asio/steady_timer.hpp>

#include "index_fixture.h"
#include "quarno/indexing/file_watcher.h"
#include "quarno/server/loop.h"
#include "quarno/server/tree_sync.h"

using namespace quarno;
using namespace quarno::testing;

namespace {

// Declared here so it hides the quarno::fs folder namespace.
namespace fs = std::filesystem;

class WatchedIndex : public IndexFixture {
 protected:
  // The batches the watcher hands on until `quiet` passes without one.
  std::vector<indexing::WatchBatch> batches_after(const std::function<void()>& change) {
    std::vector<indexing::WatchBatch> batches;
    indexing::WatchOptions options;
    options.root = root;
    indexing::FileWatcher watcher(server::event_loop(), options,
                              [&](indexing::WatchBatch batch) { batches.push_back(std::move(batch)); });
    bool ready = false;
    watcher.start([&ready] { ready = true; });
    server::run_until([&ready] { return ready; });
    change();
    auto settled = std::make_shared<bool>(false);
    asio::steady_timer quiet(server::event_loop(), std::chrono::milliseconds(800));
    quiet.async_wait([settled](const std::error_code&) { *settled = true; });
    server::run_until([&] { return *settled; });
    return batches;
  }

  static std::vector<std::string> without_components(std::vector<std::string> lines) {
    std::erase_if(lines, [](const std::string& line) { return line.starts_with("component|"); });
    return lines;
  }
};

TEST_F(WatchedIndex, AppliedFileEventsLeaveTheStoreOfAFreshIndex) {
  for (int i = 0; i < 6; ++i) write("pkg/mod" + std::to_string(i) + ".py", chain_module(i));
  write("app.py", "from pkg.mod5 import step5\n\n\ndef main():\n    return step5()\n");
  indexer->full_index();

  const auto batches = batches_after([&] {
    std::ofstream(root / "pkg/mod2.py", std::ios::app) << "\n\ndef appended():\n    return step1()\n";
    write("pkg/extra.py", "def extra():\n    return appended()\n");
    fs::remove(root / "pkg/mod4.py");
    fs::rename(root / "pkg/mod5.py", root / "pkg/renamed5.py");
    write("fresh/deeper/leaf.py", "def leaf():\n    return step5()\n");
  });
  ASSERT_EQ(batches.size(), 1u);
  const auto events = server::TreeSync::events_for(batches[0]);
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const quarno::fs::FileEvent& event) {
    return event.event_type == quarno::fs::FileEventType::MOVED;
  }));
  indexer->handle_events(events);
  const auto watched = without_components(dump());

  open_store("fresh.db");
  indexer->full_index();
  EXPECT_EQ(watched, without_components(dump()));
}

}  // namespace

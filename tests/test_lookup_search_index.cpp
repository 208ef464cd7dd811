// The substring index of symbol search follows every way the indexer changes
// symbols: full and delta runs, renamed and removed declarations, deleted files.

#include "index_fixture.h"

namespace quarno::testing {
namespace {

class SearchIndexFollowsTheStore : public IndexFixture {
 protected:
  std::vector<std::string> found(const std::string& query) {
    std::vector<std::string> fqns;
    for (const auto& s : store->search_symbols(query, std::nullopt, 50, 0).symbols) fqns.push_back(s.fqn);
    return fqns;
  }
  void expect_consistent_index() {
    // FTS5 compares its index with the symbols table and fails on any difference.
    EXPECT_NO_THROW(store->db().execute_script(
        "INSERT INTO symbol_search(symbol_search, rank) VALUES ('integrity-check', 1)"));
  }
};

TEST_F(SearchIndexFollowsTheStore, AfterFullAndDeltaRuns) {
  open_store("search.db");
  write("pkg/alpha.py", "def original_helper():\n    pass\n\nclass KeptWidget:\n    pass\n");
  write("pkg/beta.py", "def doomed_function():\n    pass\n");
  indexer->full_index();
  expect_consistent_index();
  EXPECT_EQ(found("iginal_help"), std::vector<std::string>{"pkg.alpha.original_helper"});

  touch_later(write("pkg/alpha.py", "def renamed_helper():\n    pass\n\nclass KeptWidget:\n    pass\n"));
  fs::remove(root / "pkg/beta.py");
  indexer->delta_index();
  expect_consistent_index();
  EXPECT_EQ(found("iginal_help"), std::vector<std::string>{});
  EXPECT_EQ(found("named_help"), std::vector<std::string>{"pkg.alpha.renamed_helper"});
  EXPECT_EQ(found("doomed_func"), std::vector<std::string>{});
  EXPECT_EQ(found("ptWidg"), std::vector<std::string>{"pkg.alpha.KeptWidget"});

  store->clear_all();
  expect_consistent_index();
  EXPECT_EQ(found("ptWidg"), std::vector<std::string>{});
}

}  // namespace
}  // namespace quarno::testing

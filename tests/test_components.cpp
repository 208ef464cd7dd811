// Components from conventional directory names, and which one a file joins.

#include "index_fixture.h"

using namespace quarno;
using namespace quarno::testing;

namespace {

namespace fs = std::filesystem;

// Adds helpers to IndexFixture that read every stored component back as one flat string and run
// component detection on paths under the fixture root.
class Components : public IndexFixture {
 protected:
  // "name; layer; pattern" of every stored component, in storage order.
  std::vector<std::string> stored() {
    std::vector<std::string> out;
    for (const auto& c : store->get_all_components()) {
      out.push_back(c.name + "; " + c.layer.value_or("") + "; " + c.path_pattern.value_or(""));
    }
    return out;
  }
  // Joins each relative path to the fixture root before passing the list to detect_components.
  void detect(const std::vector<std::string>& relative_paths) {
    std::vector<fs::path> paths;
    for (const auto& rel : relative_paths) paths.push_back(root / rel);
    indexer->detect_components(paths);
  }
};


TEST_F(Components, NamingTable) {
  struct Row {
    std::string path;
    std::vector<std::string> expected;
  };
  // Each row's expected components are listed in storage order. A conventional folder nested in a
  // plain one keeps its parent as a prefix ("backend/services"). Dotted project folders are joined
  // with dots. A path with two conventional folders yields two components. A bracketed folder is
  // escaped as "[[]id]" in its pattern. A bare file name such as readme.md yields none.
  const std::vector<Row> table = {
      {"src/controllers/user.py", {"controllers; presentation; src/controllers/**"}},
      {"services/billing.py", {"services; application; services/**"}},
      {"backend/services/billing.py", {"backend/services; application; backend/services/**"}},
      {"Shop.Api/Controllers/Orders.cs",
       {"Shop.Api.Controllers; presentation; Shop.Api/Controllers/**"}},
      {"src/api/controllers/user.py",
       {"api; presentation; src/api/**", "api/controllers; presentation; src/api/controllers/**"}},
      {"lib/utils/strings.py", {"lib; shared; lib/**", "utils; shared; lib/utils/**"}},
      {"pkg/models", {"pkg/models; domain; pkg/models/**"}},
      {"app/Tests/x.py", {"Tests; test; app/Tests/**"}},
      {"web/pages/[id]/views/item.tsx",
       {"web/pages; presentation; web/pages/**", "[id]/views; presentation; web/pages/[[]id]/views/**"}},
      {"readme.md", {}},
  };
  for (const auto& row : table) {
    // Opens a fresh store per row so that components from earlier rows do not show up in later
    // ones. The file name comes from the row's index, e.g. "components-2.db" for the third row.
    open_store("components-" + std::to_string(&row - table.data()) + ".db");
    detect({row.path});
    EXPECT_EQ(stored(), row.expected) << row.path;
  }
}

TEST_F(Components, FirstPatternOfANameWinsAndStoredNamesStay) {
  detect({"src/api/x.py", "lib/api/y.py"});
  EXPECT_EQ(stored(), (std::vector<std::string>{"api; presentation; src/api/**",
                                                "lib; shared; lib/**"}));
  EXPECT_EQ(indexer->find_component_for_path("lib/api/y.py"),
            store->get_component_by_name("lib")->id);
  // A later run that derives another pattern for a known name changes nothing.
  detect({"other/api/z.py", "lib/api/y.py"});
  // other/api is a new name and is appended. The second sight of lib/api adds nothing, and the
  // order of the rows already stored is unchanged.
  EXPECT_EQ(stored(), (std::vector<std::string>{"api; presentation; src/api/**",
                                                "lib; shared; lib/**",
                                                "other/api; presentation; other/api/**"}));
}

// Folder names that contain glob characters ([ ], *, ?) must match only themselves, not act as
// patterns.
TEST_F(Components, PatternCharactersInDirectoryNamesMatchThemselves) {
  detect({"pages/[id]/models/item.py", "pages/*/models/x.py", "pages/a?/models/y.py"});
  const auto own = [&](const std::string& name) { return store->get_component_by_name(name)->id; };
  EXPECT_EQ(indexer->find_component_for_path("pages/[id]/models/item.py"), own("[id]/models"));
  EXPECT_EQ(indexer->find_component_for_path("pages/*/models/x.py"), own("*/models"));
  EXPECT_EQ(indexer->find_component_for_path("pages/a?/models/y.py"), own("a?/models"));
  // Neither a bracket set nor a wildcard: other folders fall back to "pages".
  EXPECT_EQ(indexer->find_component_for_path("pages/i/models/item.py"), own("pages"));
  EXPECT_EQ(indexer->find_component_for_path("pages/ab/models/y.py"), own("pages"));
  // A path written with backslashes resolves the same way as one written with forward slashes.
  EXPECT_EQ(indexer->find_component_for_path("pages\\[id]\\models\\item.py"), own("[id]/models"));
}

// After a full index each file records the component with the deepest matching pattern, and
// tools/run.py, which has no conventional folder, records none.
TEST_F(Components, FullIndexStoresFilesWithTheirDeepestComponent) {
  write("src/api/controllers/user.py", "def handle():\n    return 1\n");
  write("src/api/routes.py", "def route():\n    return 2\n");
  write("tools/run.py", "def run():\n    return 3\n");
  indexer->full_index();
  const auto component_of = [&](const std::string& path) -> std::string {
    const auto file = store->get_file_by_path(path);
    // An empty name means the file is missing or has no component. "?" means its id matches no
    // stored component.
    if (!file || !file->component_id()) return "";
    for (const auto& c : store->get_all_components()) {
      if (c.id == file->component_id()) return c.name;
    }
    return "?";
  };
  EXPECT_EQ(component_of("src/api/controllers/user.py"), "api/controllers");
  EXPECT_EQ(component_of("src/api/routes.py"), "api");
  EXPECT_EQ(component_of("tools/run.py"), "");
}

}  // namespace

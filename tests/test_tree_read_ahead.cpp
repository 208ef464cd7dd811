// A tree read in parts (files read ahead while the store was still being
// written, the rest at the end) is the tree read whole at the end, whatever
// happened to the store in between.

#include <set>

#include "index_fixture.h"
#include "quarno/indexing/tree_view.h"

using namespace quarno;
using namespace quarno::testing;

namespace {

// What resolution reads of a view: each file with its symbols, the file's
// own symbol and bindings, and each name's symbols across the tree.
std::vector<std::string> view_lines(const indexing::TreeView& view) {
  std::vector<std::string> out;
  std::set<std::string> names;
  for (const std::int64_t id : view.file_ids()) {
    const indexing::FileModel* file = view.file_of(id);
    if (file == nullptr) {
      out.push_back("missing|" + std::to_string(id));
      continue;
    }
    out.push_back("file|" + std::to_string(id) + "|" + file->path + "|" + file->language + "|" +
                  (file->module_symbol ? std::string(file->module_symbol->fqn) : "-") + "|" +
                  std::to_string(file->binding_references.size()));
    for (const auto& s : file->symbols) {
      out.push_back("symbol|" + file->path + "|" + std::to_string(s.id) + "|" + std::string(s.fqn) + "|" +
                    std::string(s.kind) + "|" + std::to_string(s.start_line));
      names.insert(std::string(s.name));
    }
  }
  for (const auto& name : names) {
    std::string line = "named|" + name;
    for (const auto* s : view.named(name)) line += "|" + std::to_string(s->id);
    out.push_back(line);
  }
  return out;
}

class TreeReadAhead : public IndexFixture {};

TEST_F(TreeReadAhead, ATreeReadInPartsEqualsTheTreeReadWhole) {
  struct Case {
    const char* label;
    // Files removed after the first part was read ahead, then files added
    // or written again.
    std::vector<std::string> removed;
    std::vector<std::pair<std::string, std::string>> added;
    // The files read ahead: every stored one when empty.
    std::vector<std::string> ahead = {};
  };
  // The file of the highest id: the next file added takes its id once it is gone.
  const std::string last = "(last)";
  const std::vector<Case> cases = {
      {"nothing changed after", {}, {}},
      {"files added after", {}, {{"d.py", "from a import run\n\n\ndef more():\n    return run()\n"}}},
      {"a file read ahead removed", {"b.py"}, {}},
      {"an id taken by another file", {last}, {{"e.py", "def run():\n    return 2\n"}}},
      {"files read ahead around one written again",
       {},
       {{"b.py", "from a import run\n\n\nclass Other:\n    def go(self):\n        return run()\n"}},
       {"a.py", "c.py"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
    open_store(std::string(c.label) + ".db");
    write("a.py", "def run():\n    return 1\n\n\nclass Base:\n    pass\n");
    write("b.py", "from a import run, Base\n\n\nclass Child(Base):\n    def go(self):\n        return run()\n");
    write("c.py", "import b\n\nvalue = b.Child()\n");
    indexer->full_index();

    indexing::TreeView begun = indexing::TreeView::begin_load();
    std::vector<std::int64_t> ahead;
    for (const auto& path : c.ahead) ahead.push_back(*store->get_file_by_path(path)->id());
    begun.read_ahead(*store, c.ahead.empty() ? std::vector<storage::FileIdRange>{{0, store->max_file_id()}}
                                             : indexing::id_runs(ahead));
    for (const auto& path : c.removed) {
      fs::remove(root / (path == last ? store->get_file_by_id(store->max_file_id())->path() : path));
    }
    indexer->delta_index();
    for (const auto& [path, content] : c.added) write(path, content);
    indexer->delta_index();

    const auto whole = view_lines(indexing::TreeView::load_all(*store, 2));
    EXPECT_EQ(view_lines(indexing::TreeView::finish_load(*store, 2, std::move(begun))), whole);
  }
}

}  // namespace

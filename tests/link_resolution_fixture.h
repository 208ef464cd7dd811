#pragma once
// A table of small trees, each indexed whole, and the edges its index must
// and must not store. An edge is written "source fqn -kind-> target fqn".

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "index_fixture.h"

namespace quarno::testing {

struct ResolutionCase {
  const char* label;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> linked;
  std::vector<std::string> not_linked;
};

class LinkResolution : public IndexFixture {
 protected:
  // Each edge three times: to the target's qualified name, to that name and
  // the target's first line ("...put:3"), which tells overloads apart, and
  // with the source's first line too ("...make:3 -call-> ...Sink:4").
  std::set<std::string> edges() {
    std::set<std::string> out;
    auto st = store->db().prepare(
        "SELECT s.fqn || ' -' || e.kind || '-> ' || t.fqn, t.start_line, s.fqn, s.start_line, e.kind, t.fqn "
        "FROM edges e JOIN symbols s ON s.id = e.source_id JOIN symbols t ON t.id = e.target_id");
    while (st.step()) {
      out.insert(st.text(0));
      out.insert(st.text(0) + ":" + std::to_string(st.int64(1)));
      out.insert(st.text(2) + ":" + std::to_string(st.int64(3)) + " -" + st.text(4) + "-> " + st.text(5) + ":" +
                 std::to_string(st.int64(1)));
    }
    return out;
  }

  void run_cases(const std::vector<ResolutionCase>& cases) {
    int round = 0;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label);
      root = temp.path() / ("tree" + std::to_string(++round));
      std::filesystem::create_directories(root);
      open_store("case" + std::to_string(round) + ".db");
      for (const auto& [path, content] : c.files) write(path, content);
      indexer->full_index();
      const auto got = edges();
      for (const auto& edge : c.linked) EXPECT_TRUE(got.count(edge)) << "missing " << edge;
      for (const auto& edge : c.not_linked) EXPECT_FALSE(got.count(edge)) << "wrong " << edge;
    }
  }
};

}  // namespace quarno::testing

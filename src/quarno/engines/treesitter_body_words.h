#pragma once
// The words code writes that name nothing the linker can follow: those of
// its string literals and comments, and the member names it reads or writes
// (`self._cache`, `error.stack`). A task often says what code does in these
// words ("bad (empty) releases", "stack traces") rather than by a name the
// code defines; they are gathered in the reference walk, so no node is
// visited twice.

#include <tree_sitter/api.h>

#include <string>
#include <string_view>
#include <vector>

#include "quarno/engines/treesitter_node.h"

namespace quarno::engines {

// One word as written ("releases", "HTTPError"), with its 1-based line.
struct BodyWord {
  std::string text;
  int line;
  bool operator==(const BodyWord&) const = default;
};

class BodyWordCollector {
 public:
  explicit BodyWordCollector(const ParseSource& src) : src_(src) {}
  // Looks at one node of the walk: `parent_type` and `field` place it.
  void visit(TSNode node, std::string_view type, std::string_view parent_type, std::string_view field);
  std::vector<BodyWord> take() { return std::move(words_); }

 private:
  void add_words(std::string_view text, int line);

  const ParseSource& src_;
  std::vector<BodyWord> words_;
};

}  // namespace quarno::engines

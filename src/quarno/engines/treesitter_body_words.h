#pragma once
// The words code writes that no reference records: those of its string
// literals and comments, and the member names it assigns (`self._cache =
// {}`; a member read or called is a reference already). A task often says
// what code does in these words ("bad (empty) releases", "stack traces")
// rather than by a name the code defines; they are gathered in the
// reference walk, so no node is visited twice.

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
  // `read_as_reference`: a member name here is recorded as a reference
  // already (a read or a call, in a family that records those), so only
  // its writes are words of their own.
  void visit(TSNode node, std::string_view type, std::string_view parent_type, std::string_view field,
             bool read_as_reference);
  std::vector<BodyWord> take() { return std::move(words_); }

 private:
  void add_words(std::string_view text, int line);

  const ParseSource& src_;
  std::vector<BodyWord> words_;
};

}  // namespace quarno::engines

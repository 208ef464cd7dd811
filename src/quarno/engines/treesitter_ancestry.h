#pragma once
// Where the symbol walk stands: the nodes from the root down to the node it
// looks at. Tree-sitter finds a node's parent by descending from the root, a
// cost per level of depth for every question, so a deeply nested source would
// cost its size times its depth; rules that look upwards ask the walk's path
// instead, in constant time.

#include <tree_sitter/api.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace quarno::engines {

class Ancestry {
 public:
  explicit Ancestry(TSNode root);
  // The path of `node` found through tree-sitter, for a rule asked outside a walk.
  static Ancestry of(TSNode node);

  // The walk steps down to `node`, a child of the deepest node so far, and back up.
  void push(TSNode node);
  void pop();

  // The parent of `node`, the deepest node or one of its ancestors (a node off
  // the path is asked of tree-sitter); none for the root.
  std::optional<TSNode> parent(TSNode node) const;
  // Whether an export statement encloses `node` (itself not counted) below its
  // nearest enclosing program or module.
  bool inside_export_statement(TSNode node) const;

 private:
  // Index of `node` on the path, looked for from the deepest end.
  std::optional<std::size_t> find(TSNode node) const;

  std::vector<TSNode> path_;
  // Where the last parent was found: a rule walking up asks of it next, and
  // a search from the deepest end each step would make a deep walk quadratic.
  mutable std::size_t last_parent_ = 0;
  // exported_[i]: an export statement is path_[i] or encloses it below its program or module.
  std::vector<bool> exported_;
};

}  // namespace quarno::engines

/*
 * Keeps the path of TSNodes from the root down to the walk's current node, beside a flag per level
 * telling whether an export statement encloses it below its program or module. push and pop must
 * be called in step with the walk's descent and return. parent and inside_export_statement answer
 * from the path when the node is on it. Otherwise parent asks node_parent, and
 * inside_export_statement rebuilds a path with of.
 */
#include "quarno/engines/treesitter_ancestry.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "quarno/engines/treesitter_node.h"

namespace quarno::engines {
namespace {

// The node types that decide a JavaScript or TypeScript export: an export
// statement marks what it encloses, a program or module ends its reach.
bool ends_export_reach(std::string_view type) { return type == "program" || type == "module"; }

}  // namespace

Ancestry::Ancestry(TSNode root) : path_{root}, exported_{std::string_view(ts_node_type(root)) == "export_statement"} {}

Ancestry Ancestry::of(TSNode node) {
  std::vector<TSNode> upwards = enclosing_nodes(node, std::numeric_limits<std::size_t>::max());
  // Reversed so that the root comes first and the node itself comes last, the order in which push
  // expects to be called.
  std::reverse(upwards.begin(), upwards.end());
  upwards.push_back(node);
  Ancestry ancestry(upwards.front());
  for (std::size_t i = 1; i < upwards.size(); ++i) ancestry.push(upwards[i]);
  return ancestry;
}

void Ancestry::push(TSNode node) {
  const std::string_view type = ts_node_type(node);
  // Example: program > export_statement > function_declaration gives flags false, true, true. A
  // program or module below them resets the flag to false.
  exported_.push_back(type == "export_statement" || (!ends_export_reach(type) && exported_.back()));
  path_.push_back(node);
}

void Ancestry::pop() {
  path_.pop_back();
  exported_.pop_back();
}

std::optional<std::size_t> Ancestry::find(TSNode node) const {
  // Checked first: a rule climbing upward next asks about the node just returned, which sits at
  // last_parent_.
  if (last_parent_ < path_.size() && ts_node_eq(path_[last_parent_], node)) return last_parent_;
  for (std::size_t i = path_.size(); i-- > 0;) {
    if (ts_node_eq(path_[i], node)) return i;
  }
  return std::nullopt;
}

std::optional<TSNode> Ancestry::parent(TSNode node) const {
  std::optional<std::size_t> at = find(node);
  if (!at) return node_parent(node);
  if (*at == 0) return std::nullopt;
  last_parent_ = *at - 1;
  return path_[last_parent_];
}

bool Ancestry::inside_export_statement(TSNode node) const {
  std::optional<std::size_t> at = find(node);
  if (!at) return of(node).inside_export_statement(node);
  // The flag of the level above is read, so the node itself is not counted. An export_statement is
  // false for itself unless something above it is exported.
  return *at > 0 && exported_[*at - 1];
}

}  // namespace quarno::engines

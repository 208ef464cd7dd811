// Ruby's own reference and scope rules: a call is `receiver.method` with
// `Foo.new` making a Foo, a bare name that no assignment made local calls a
// method, blocks open scopes, and an assignment makes a local.

#include <optional>
#include <string>
#include <string_view>

#include "quarno/engines/treesitter_family.h"
#include "quarno/engines/treesitter_paths.h"
#include "quarno/engines/treesitter_reference_walker.h"
#include "quarno/engines/treesitter_scope_collector.h"

namespace quarno::engines {

namespace {

class RubyRules final : public FamilyRules {
 public:
  bool opens_scope(std::string_view type) const override {
    return type == "method" || type == "singleton_method" || type == "block" || type == "do_block" ||
           type == "lambda";
  }

  bool visit_local(ScopeCollector& collector, LocalScope& scope, TSNode node,
                   std::optional<TSNode> /*owner*/) const override {
    return collector.bind_assignment(scope, node);
  }

  std::string constructed_type(ScopeCollector& collector, TSNode value, const LocalScope* /*scope*/) const override {
    if (node_type(value) != "call") return {};
    std::optional<TSNode> method = child_by_field(value, "method");
    std::optional<TSNode> receiver = child_by_field(value, "receiver");
    if (method && receiver && node_bytes(*method, collector.src()) == "new") {
      return dotted_path(*receiver, collector.src());
    }
    return {};
  }

  // A bare Ruby name that no assignment made local calls a method.
  bool examine_identifier(ReferenceWalker& walker, TSNode node, const ReferenceFrame& own,
                          const ReferenceFrame* parent) const override {
    if (!parent || own.binding || parent->type == "call") return false;
    std::string_view p = parent->type;
    if (p != "body_statement" && p != "then" && p != "else" && p != "do_block" && p != "block_body" &&
        p != "argument_list") {
      return false;
    }
    walker.record_bare(node, start_row(node) + 1, "call", parent->scope, {});
    return true;
  }

  bool record_call(ReferenceWalker& walker, TSNode call, const ReferenceFrame* parent) const override {
    if (node_type(call) != "call") return false;
    const ParseSource& src = walker.src();
    const int line = start_row(call) + 1;
    const LocalScope* scope = parent ? parent->scope : nullptr;
    const std::string binds = walker.binds_of(call, parent);
    std::optional<TSNode> method = child_by_field(call, "method");
    std::optional<TSNode> receiver = child_by_field(call, "receiver");
    if (!method) return true;
    if (!receiver) {
      walker.record(node_text(*method, src), line, "call", {}, binds);
    } else if (node_bytes(*method, src) == "new" && dotted_path(*receiver, src).size() > 0) {
      // `Foo.new` makes a Foo.
      walker.record_path_call(dotted_path(*receiver, src), line, "call", binds);
    } else {
      walker.record_member(*receiver, node_text_or_none(*method, src), line, "call", scope, binds);
    }
    return true;
  }

  // `Foo.new.run`: a member of what Foo makes; any other call's result is unknown.
  std::optional<std::string> describe(const ReferenceWalker& walker, TSNode node, const LocalScope* scope,
                                      int depth) const override {
    if (node_type(node) != "call") return std::nullopt;
    std::optional<TSNode> method = child_by_field(node, "method");
    std::optional<TSNode> receiver = child_by_field(node, "receiver");
    if (method && receiver && node_bytes(*method, walker.src()) == "new") {
      std::string made = walker.describe(*receiver, scope, depth + 1);
      return made.empty() || made[0] == '?' || made[0] == ':' ? "?" : made + "()";
    }
    return "?";
  }
};

}  // namespace

const FamilyRules& ruby_rules() {
  static const RubyRules rules;
  return rules;
}

}  // namespace quarno::engines

#pragma once
// The walk that reads one tree's references (see treesitter_references.cpp),
// and what a family's rules (treesitter_family.h) use of it: the frame of the
// node at hand, recording, and reading receivers.

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quarno/engines/treesitter.h"
#include "quarno/engines/treesitter_body_words.h"
#include "quarno/engines/treesitter_family.h"
#include "quarno/engines/treesitter_node.h"
#include "quarno/engines/treesitter_scopes.h"

namespace quarno::engines {

// Node types shared by the grammars (treesitter_references.cpp).
bool is_call_type(std::string_view type);
bool is_member_access_type(std::string_view type);

// ("flask", "Flask") of "flask.Flask"; Ruby "A::B", PHP "\A\B" likewise.
std::pair<std::string, std::string> split_qualified(const std::string& text);

// One frame of the walk: a node whose children are being visited.
struct ReferenceFrame {
  TSNode node;
  std::string_view type;
  const LocalScope* scope;  // innermost function scope, null outside functions
  bool in_class_body;       // directly in a class body (no function between)
  bool binding;             // inside an assignment target or a parameter list
  bool in_type;             // inside a type annotation
  bool constructed;         // the type a construction names (its call records it)
  std::string_view class_name;  // of the innermost class around (Python)
  bool outside_definition;      // see ReferenceInfo::outside_definition
};

class ReferenceWalker {
 public:
  // `gather_words`: also gather the words of literals, comments and member
  // names (take_words).
  ReferenceWalker(const TreeSitterEngine& engine, TSNode root, const ParseSource& src, std::string_view language,
                  bool gather_words);
  std::vector<ReferenceInfo> run(TSNode root);
  // The words of literals, comments and member names the walk met.
  std::vector<BodyWord> take_words() { return words_.take(); }

  const TreeSitterEngine& engine() const { return engine_; }
  const ParseSource& src() const { return src_; }
  // The scope a function-like node opens; null for any other node.
  const LocalScope* scope_of(TSNode node) const { return scopes_.scope_of(node); }
  std::string_view language() const { return language_; }

  // ---- recording (treesitter_references.cpp, treesitter_reference_calls.cpp)

  // One reference, unless the same (name, line, kind, qualifier, arguments)
  // came first: then what it binds, where the first binds nothing.
  void record(std::string name, int line, std::string_view kind, std::string qualifier = {}, std::string binds = {},
              std::string module = {}, std::string alias = {}, std::string form = {}, std::string arguments = {});
  // A dotted path: its last name, reached through the rest.
  void record_path_call(const std::string& path, int line, std::string_view kind, const std::string& binds,
                        const std::string& arguments = {});
  // A member reached through `object`.
  void record_member(TSNode object, std::optional<std::string> name, int line, std::string_view kind,
                     const LocalScope* scope, const std::string& binds, const std::string& arguments = {},
                     const std::string& form = {});
  // A bare name: local names are not recorded, but a local of a known value
  // stored in an attribute (`self.app = app`) or returned gives the
  // attribute (or the return) that value.
  void record_bare(TSNode ident, int line, std::string_view kind, const LocalScope* scope, const std::string& binds,
                   const std::string& arguments = {}, const std::string& form = {});
  // A local's value (see LocalScope) bound to `binds`: a declared type or a
  // path as a type use, what a call returns as that call.
  void record_value(const std::string& value, int line, const std::string& binds);

  // ---- receivers (treesitter_reference_calls.cpp)

  // What a member is reached through (see ReferenceInfo::qualifier).
  std::string describe(TSNode node, const LocalScope* scope, int depth = 0) const;
  // What a call's arguments are known to be (see ReferenceInfo::arguments):
  // each named child of `list` described as a receiver.
  std::string arguments_of(TSNode list, const LocalScope* scope) const;
  // The member name of a member access, when it is a plain name.
  std::optional<std::string> member_name(TSNode access) const;

  // ---- names bound to values (treesitter_reference_binds.cpp)

  // The name an assignment binds to the value at `node` (or, for the type an
  // annotation names, at the annotation).
  std::string binds_of(TSNode node, const ReferenceFrame* parent) const;
  // Binds `binds` to the type a declaration states at `type`: the type the
  // family reads it as (and an array's elements, as `binds` "[]", to its
  // element type), else what the type's own references name (the T of
  // `T | undefined | null`).
  void bind_declared_type(TSNode type, const std::string& binds, std::optional<TSNode> declarator = std::nullopt);
  // Sets what the value or declared type at `id` binds.
  void bind_value(const void* id, std::string bound) { binds_[id] = std::move(bound); }
  // Adds `name` to what the value at `id` binds.
  void add_binds(const void* id, const std::string& name);
  // The same for a type that stands for the class itself, not an instance
  // of it (`type[T]`): its reference is of form "class".
  void bind_class(const void* id, std::string bound) {
    class_objects_.insert(id);
    bind_value(id, std::move(bound));
  }
  // "class" for a type bound as the class itself (see bind_class).
  std::string form_of(TSNode node, const ReferenceFrame* parent) const;

 private:
  // ---- the walk (treesitter_references.cpp)
  ReferenceFrame child_frame(TSNode node, const ReferenceFrame* parent, std::string_view field) const;
  bool starts_binding(std::string_view type, const ReferenceFrame* parent, std::string_view field) const;
  bool is_value_identifier(const ReferenceFrame& own, const ReferenceFrame* parent, std::string_view field) const;
  void examine(TSNode node, const ReferenceFrame& own, const ReferenceFrame* parent, std::string_view field);

  // ---- receivers and calls (treesitter_reference_calls.cpp)
  bool is_self(std::string_view type, std::string_view text) const;
  bool is_super(TSNode node) const;
  std::string constructed(TSNode node) const;
  void record_call(TSNode node, const ReferenceFrame* parent);

  // ---- assignments at module or class level, self attributes, signatures
  // (treesitter_reference_binds.cpp)
  std::string target_text(TSNode target, const ReferenceFrame* parent) const;
  void note_signature(TSNode node, std::string_view type);
  void note_binding(TSNode node, const ReferenceFrame* parent);

  const TreeSitterEngine& engine_;
  const ParseSource& src_;
  std::string_view language_;
  Family family_;
  const FamilyRules& rules_;
  LocalScopes scopes_;
  std::vector<ReferenceInfo> result_;
  BodyWordCollector words_;
  bool gather_words_;
  // Whether the node being examined is run by the scope around the
  // definition it is written in (ReferenceFrame::outside_definition).
  bool outside_definition_ = false;
  // duplicate key -> the position of its reference in result_
  std::unordered_map<std::string, std::size_t> seen_;
  // value or declared-type node -> the name its assignment binds
  std::unordered_map<const void*, std::string> binds_;
  std::unordered_set<const void*> class_objects_;
};

}  // namespace quarno::engines

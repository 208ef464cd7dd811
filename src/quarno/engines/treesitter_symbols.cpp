// The symbol walk and qualified names.

#include <algorithm>
#include <unordered_map>

#include "quarno/common/errors.h"
#include "quarno/engines/treesitter.h"
#include "quarno/engines/treesitter_bindings.h"
#include "quarno/engines/treesitter_family.h"

namespace quarno::engines {
namespace {

bool carries_docstring(std::string_view kind) {
  return kind == "function" || kind == "method" || kind == "class" || kind == "interface" ||
         kind == "module";
}

// A qualified name repeats the names around it, so nested declarations make
// names grow with the square of their depth (a 100 KB JSON file nested 16,000
// deep would name gigabytes). The names a walk builds are bounded by the size
// of the source: real sources stay below 5 bytes of names per byte, and the
// allowance covers small files under long paths.
constexpr std::size_t kNameBytesPerSourceByte = 16;
constexpr std::size_t kNameBytesAllowance = std::size_t{64} << 10;

// TypeScript keeps values and types apart: `const Kind = {...}` and
// `type Kind = ...` are two declarations of one name, each a symbol.
enum class Namespace { none, value, type };
Namespace namespace_of(std::string_view kind) {
  if (kind == "constant" || kind == "variable") return Namespace::value;
  if (kind == "type" || kind == "interface") return Namespace::type;
  return Namespace::none;
}

}  // namespace

TreeSitterEngine::SymbolsAndErrors TreeSitterEngine::extract_symbols(
    TSNode root, const ParseSource& src, std::string_view language, std::string_view file_path,
    std::int64_t file_id) const {
  SymbolsAndErrors out;
  // Each qualified name taken: which definition around it held it first,
  // which definition holds it, and whether that one can be called.
  struct Taken {
    int around;
    int holder;
    bool callable;
  };
  std::unordered_map<std::string, Taken> seen_fqns;
  int definitions = 0;
  // qualified name -> the arity of the first type declared under it
  std::unordered_map<std::string, int> first_arity;
  const std::string fqn_prefix = path_to_fqn(file_path);
  const FamilyRules& rules = family_rules(family_of(language));
  const bool separate_namespaces = family_of(language) == Family::script;
  // The namespace of the first symbol of each qualified name, where there are two.
  std::unordered_map<std::string_view, Namespace> namespaces;
  const std::size_t name_bytes_bound = kNameBytesPerSourceByte * src.bytes().size() + kNameBytesAllowance;
  std::size_t name_bytes = 0;

  // The qualified names that enclosing nodes pass down (pointing into
  // seen_fqns, whose elements never move), with the definition holding
  // each; index 0 is the top level.
  struct Scope {
    const std::string* fqn;
    int definition;
  };
  const std::string top_level;
  std::vector<Scope> scope_fqns{{&top_level, 0}};
  // One entry per tree level from the root's children down: an explicit
  // stack, so deeply nested sources cannot exhaust the call stack. The cursor
  // visits nodes in pre-order, which keeps symbols and errors in source order.
  struct Level {
    std::size_t scope;  // index into scope_fqns
    std::optional<std::string_view> enclosing_definition;  // Python constant rule
  };
  std::vector<Level> levels{{0, std::nullopt}};
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  struct CursorGuard {
    TSTreeCursor* cursor;
    ~CursorGuard() { ts_tree_cursor_delete(cursor); }
  } guard{&cursor};
  if (!ts_tree_cursor_goto_first_child(&cursor)) return out;
  // The nodes from the root down to the current one, for the rules that look up.
  Ancestry ancestry(root);

  // Moves to the next node in pre-order that is not inside the current one;
  // false once the walk is done.
  auto skip_subtree = [&] {
    ancestry.pop();
    while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
      if (levels.size() == 1) return false;
      ts_tree_cursor_goto_parent(&cursor);
      levels.pop_back();
      ancestry.pop();
    }
    return true;
  };

  for (;;) {
    TSNode node = ts_tree_cursor_current_node(&cursor);
    ancestry.push(node);
    const Level level = levels.back();
    std::size_t scope = level.scope;
    std::size_t child_scope = scope;

    // An overload stub leaves its name, and everything it nests, to the implementation.
    if (language == "python" && node_type(node) == "function_definition" &&
        is_superseded_overload(node, src, ancestry)) {
      if (!skip_subtree()) return out;
      continue;
    }

    const FamilyRules::DeclaredKind declared =
        rules.declared_kind(node, src, ancestry, node_type_to_symbol_kind(node, src, language, level.enclosing_definition));
    if (const std::optional<std::string_view> kind = declared.kind) {
      if (std::optional<std::string> name = get_symbol_name(node, src, language, &ancestry)) {
        const std::string& parent_fqn = *scope_fqns[scope].fqn;
        const int around = scope_fqns[scope].definition;
        std::string owner_fqn(parent_fqn.empty() ? std::string_view(fqn_prefix) : parent_fqn);
        if (std::optional<std::string> owner = rules.declared_owner(node, src, ancestry)) owner_fqn += "." + *owner;
        name_bytes += owner_fqn.size() + 1 + name->size();
        if (name_bytes > name_bytes_bound) {
          return SymbolsAndErrors{{},
                                  {"Parse skipped: qualified names of more than " +
                                   std::to_string(name_bytes_bound) + " bytes (declarations nested too deeply)"},
                                  true};
        }
        std::string declared_fqn = owner_fqn + "." + *name;
        // A type declared again with the same arity is a part of it (C#'s
        // partial classes): a symbol of its own, whose lines hold the
        // members it declares.
        bool part = false;
        if (std::optional<int> arity = rules.type_arity(node)) {
          const auto [first, fresh] = first_arity.emplace(declared_fqn, *arity);
          if (!fresh && first->second != *arity) declared_fqn += "`" + std::to_string(*arity);
          part = !fresh && first->second == *arity;
        }
        const bool callable = *kind == "function" || *kind == "method";
        auto [taken, is_new] = seen_fqns.try_emplace(std::move(declared_fqn), Taken{around, 0, callable});
        const std::string& fqn = taken->first;
        if (is_new && separate_namespaces) namespaces.emplace(fqn, namespace_of(*kind));
        // A later declaration with a taken name yields no symbol, but what it
        // nests still belongs under that name (an impl after its struct, a
        // merged declaration). A function or method defined again (an
        // overload, a property setter, a redefinition) is a symbol of its
        // own: its body's references are its own, and so is what it nests (a
        // local class of each overload). A field beside a method of its name
        // is another member. A Python overload stub declares, it defines
        // nothing.
        auto defined_again = [&] {
          if (declared.repeats) return true;
          if (taken->second.around != around) return true;
          if (*kind == "variable" && taken->second.callable) return true;
          if (separate_namespaces) {
            const Namespace own = namespace_of(*kind);
            const auto first = namespaces.find(fqn);
            if (own != Namespace::none && first != namespaces.end() && first->second != Namespace::none &&
                first->second != own) {
              return true;
            }
          }
          return callable && !(language == "python" && node_type(node) == "function_definition" &&
                               is_overload_stub(node, src, ancestry));
        };
        int definition = taken->second.holder;
        if (is_new || part || defined_again()) {
          definition = ++definitions;
          if (is_new) taken->second.holder = definition;
          // An anonymous function is declared where it is bound: its line,
          // signature, doc comment and export keyword are there.
          TSNode declaration = node;
          TSNode statement = node;
          if (is_anonymous_function_type(node_type(node))) {
            if (std::optional<FunctionBinding> binding = anonymous_function_binding(node, src, ancestry)) {
              declaration = binding->binding;
              statement = binding->statement;
            }
          }
          int start_line = start_row(declaration) + 1;
          int end_line = end_row(node) + 1;
          std::optional<std::string> signature = get_signature(declaration, src, language);
          bool is_export = is_exported(statement, src, language, ancestry);
          std::optional<DocComment> doc;
          if (carries_docstring(*kind)) doc = extract_docstring(statement, src, language, ancestry);
          try {
            std::optional<std::string> docstring;
            if (doc) docstring = std::move(doc->text);
            models::Symbol& symbol = out.symbols.emplace_back(
                std::nullopt, file_id, *name, std::string(*kind), fqn, start_line, end_line,
                std::move(signature), is_export, std::move(docstring));
            symbol.docstring_truncated = doc && doc->truncated;
            for (HeritageName& base : heritage_names(node, src)) symbol.bases.push_back(std::move(base.text));
          } catch (const ValueError& error) {
            out.errors.push_back("Invalid symbol " + *name + ": " + error.what());
          }
        } else if (std::vector<HeritageName> bases = heritage_names(node, src); !bases.empty()) {
          // What a later declaration of the same name derives from is the
          // first one's too (Rust's `impl Trait for T` after `struct T`).
          auto first = std::find_if(out.symbols.rbegin(), out.symbols.rend(),
                                    [&](const models::Symbol& s) { return s.fqn == fqn; });
          if (first != out.symbols.rend()) {
            for (HeritageName& base : bases) {
              if (std::find(first->bases.begin(), first->bases.end(), base.text) == first->bases.end()) {
                first->bases.push_back(std::move(base.text));
              }
            }
          }
        }
        if (declared.encloses) {
          scope_fqns.push_back({&fqn, definition});
          child_scope = scope_fqns.size() - 1;
        }
      }
    }

    if (ts_tree_cursor_goto_first_child(&cursor)) {
      std::string_view type = node_type(node);
      bool is_definition = type == "function_definition" || type == "class_definition";
      levels.push_back({child_scope, is_definition ? type : level.enclosing_definition});
      continue;
    }
    if (!skip_subtree()) return out;
  }
}

std::string TreeSitterEngine::path_to_fqn(std::string_view file_path) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  while (start <= file_path.size()) {
    std::size_t end = file_path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = file_path.size();
    std::string_view part = file_path.substr(start, end - start);
    if (!part.empty() && part != ".") components.push_back(part);
    start = end + 1;
  }
  if (components.empty()) {
    throw ValueError("Path has no file name: '" + std::string(file_path) + "'");
  }
  std::string_view last = components.back();
  std::size_t dot = last.rfind('.');
  if (dot != std::string_view::npos && dot != 0 && dot != last.size() - 1) {
    components.back() = last.substr(0, dot);
  }
  std::string text;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) text += '.';
    text += components[i];
  }
  std::size_t first_kept = text.find_first_not_of('.');
  return first_kept == std::string::npos ? std::string() : text.substr(first_kept);
}

}  // namespace quarno::engines

#pragma once
// The syntax engine: parses one file or text with its language's grammar into
// symbols, references and error texts. Rule families live in their own files:
//   treesitter.cpp             entry points, per-thread parsers
//   treesitter_symbols.cpp     the symbol walk and qualified names
//   treesitter_names.cpp       kinds, names, signatures
//   treesitter_docstrings.cpp  doc comments
//   treesitter_exports.cpp     export and visibility flags
//   treesitter_heritage.cpp    the bases a class-like declaration names
// References (calls, imports, type uses, uses as values) and the names local
// to a function are read by one shared core with a file per language family
// for what differs (treesitter_family.h):
//   treesitter_references.cpp        the reference walk and its node rules
//   treesitter_reference_calls.cpp   calls and receivers
//   treesitter_reference_binds.cpp   names assignments and signatures bind
//   treesitter_imports.cpp           the names import nodes bring in
//   treesitter_scopes.cpp            names local to a function, and their types
//   treesitter_paths.cpp             dotted paths
//   treesitter_body_words.cpp        words of literals, comments and member names
//   treesitter_family_<family>.cpp   each family's own rules

#include <tree_sitter/api.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarno/engines/treesitter_ancestry.h"
#include "quarno/engines/treesitter_body_words.h"
#include "quarno/engines/treesitter_node.h"
#include "quarno/engines/treesitter_rust_modules.h"
#include "quarno/models/symbol.h"

namespace quarno::engines {

inline constexpr std::size_t MAX_DOCSTRING_LENGTH = 500;
inline constexpr std::string_view TRUNCATION_SUFFIX = "...";

// One reference found in a source. Its kind is "call" (a call or a
// construction), "import", "type" (a type annotation or base) or "reference"
// (a name or member used as a value: passed, stored, read, rendered), or
// "declaration": what a declaration states for the linker (its parameters,
// the file's package), which names nothing to link.
struct ReferenceInfo {
  std::string name;
  int line;  // 1-based
  std::string kind;
  // An import's module as written ("./user", "..pkg.mod", "java.util.List");
  // a re-export of a whole module ("export * from './x'") is named by it. For
  // a call of a Rust macro another file declares: those files, one a line.
  std::string module = {};
  // The local name an import binds when it differs from the imported name
  // (`import {A as B}`, `from x import a as b`): code uses the alias.
  std::string alias = {};
  // What the name is reached through: "" for a bare name; the dotted names
  // written before it ("flask" of `flask.Flask`, "os.path", "self.app"),
  // each maybe followed by "()" for what calling it returns and "[]" for an
  // element of what it holds; "self" for the enclosing class's own instance
  // (self, this, cls) and "super" for its parent; ":" and the value a local
  // holds (see treesitter_scopes.h: `x = T()` then `x.run()`), maybe
  // followed by ":" and members of it; "?" for anything else (an untyped
  // parameter, an expression).
  std::string qualifier = {};
  // The name this reference binds: for an import the local name it binds;
  // otherwise the module or class-level names (listed with ","), or
  // "self.attr", that an assignment binds to the value made here
  // (`svc = Service()`), or "()" / "(i,j)" for a declaration's return type
  // and the parameter j of its callback parameter i; "[]" after a name, or
  // after "()", binds the elements of the collection it holds or returns.
  std::string binds = {};
  // For an import: "member" (a name of the module), "module" (the module
  // itself), "star" (every name of the module), "default" (its default
  // export); "property" for a decorator that makes the method it binds a
  // property; "macro" for a call of a macro (`name!(..)`); "conversion" for
  // the conversion a call makes to a type it states (Rust's `x.into()` runs
  // the type's `from`: linked where the argument tells which); "" otherwise. For
  // a "declaration": what it states (see `arguments`; "macro" for a macro's
  // definition, "impl" for an impl block of a type its scope does not
  // declare, "tuple" for a type of positional fields).
  std::string form = {};
  // For a call: what its arguments are known to be, "(" and one entry per
  // argument, separated by ";", then ")": "()" for none; each entry is a
  // receiver as `qualifier` writes one (":int" for a literal's type, ":Order"
  // for a typed local or `new Order()`, "count" for a name read, "?" for
  // anything else). "" when the family reads no arguments. For a
  // "declaration" of form "parameters" (recorded at a callable's name, linking
  // nothing): the types its parameters declare, in the same shape, each as
  // written without generic arguments ("int", "Order", "String[]"), "?" for a
  // type variable, ending in "..." for a variable count and in "=" for one
  // with a default; its `qualifier` names the class body of no declared
  // class the callable is declared in (an anonymous class, an enum
  // constant's body) by the type it extends and the line it starts on
  // ("Base@12"). A "declaration" of form "package" names the package the
  // file declares.
  std::string arguments = {};
  // Written inside a definition's header but run by the scope around it (a
  // Python parameter's default): that scope is its source, not the definition.
  bool outside_definition = false;
  bool operator==(const ReferenceInfo&) const = default;
};

// The name a module binds the one value it exports to (CommonJS
// `module.exports = X`): no identifier can be it.
inline constexpr const char* DEFAULT_EXPORT_BIND = "*default";
// The name a module binds the constructor its old-style constructor's
// prototype derives from (`inherits(F, Base)`).
inline constexpr const char* PROTOTYPE_BIND = "*prototype";
// The value a function returns when it returns an object literal built from
// its own definitions (`return { batch, schedule }`): an object whose
// members are the symbols nested in the function.
inline constexpr const char* OWN_DEFINITIONS_BIND = "*definitions";

// What a generic type alias passes on from its type arguments: a binding of
// the alias ("<i>", "(j)", "()") to the type written as its own type
// parameter, whose position the reference's `arguments` holds
// (`type UnaryFunction<TSource> = (source: TSource) => ...`: "(0)" is what
// the alias's first type argument is, wherever it is given one).
inline constexpr const char* TYPE_ARGUMENT_BIND = "*argument";

// The form of a type reference that declares what the function it names
// returns (`ReturnType<typeof f>`), not the function itself.
inline constexpr const char* RETURNED_FORM = "returned";

// The type a method is declared to return where that is the type of the
// object it is called on (a builder's setter returning its self type): no
// type's name can be it.
inline constexpr const char* RECEIVER_TYPE = "*receiver";

// The member a value indexed (Rust's `v[i]`) is read through in a
// receiver's path ("self.items.*index"): what the value's type gives for an
// index, its elements where a declaration states them. No name can be it.
inline constexpr const char* INDEXED_MEMBER = "*index";

// The type an argument that is a function written in place (a lambda, a
// method reference) is described by in `arguments`: no type's name can be it.
inline constexpr const char* FUNCTION_LITERAL_TYPE = "->";

// The qualifier of an import that every file of its project makes, not its
// own file alone (C#'s `global using`).
inline constexpr const char* PROJECT_WIDE_IMPORT = "global";

// One name an import node brings in, with where it comes from and what it
// binds (see ReferenceInfo); `project_wide` for one every file of the
// project makes (PROJECT_WIDE_IMPORT).
struct ImportedName {
  std::string name;
  std::string module;
  std::string alias;
  std::string form = {};
  std::string binds = {};
  bool project_wide = false;
  bool operator==(const ImportedName&) const = default;
};

// A base a class-like declaration names in its own heritage nodes (extends,
// implements, base lists, superclass), as written without generic arguments
// ("flask.Flask", "Base"), with its 1-based line.
struct HeritageName {
  std::string text;
  int line;
};
// Every base of a class-like declaration node in source order; empty for any
// other node.
std::vector<HeritageName> heritage_names(TSNode declaration, const ParseSource& src);
// Whether a Ruby call makes a class (`Struct.new(:x, :y)`, `Data.define(:x)`,
// `Class.new(Base)`); a constant assigned one declares that class.
bool ruby_makes_class(TSNode call, const ParseSource& src);

// The result of one parse. On a failure symbols and references are empty and
// errors holds the one failure text.
struct ParseResult {
  std::string path;
  std::string language;
  std::string content_hash;  // "" when the file could not be read
  std::vector<models::Symbol> symbols;
  std::vector<ReferenceInfo> references;
  std::vector<std::string> errors;
  int line_count = 0;
  // Words written in its code beyond names (treesitter_body_words.h).
  std::vector<BodyWord> words = {};
  // Where the lines do not tell which symbol holds a reference or a word
  // (the items a Rust macro makes at item level all report the call's line:
  // treesitter_rust_items.h), the rows that do: each symbol's first and
  // last, each reference's, each word's. Empty where the lines tell.
  struct Rows {
    std::vector<std::pair<int, int>> symbols;
    std::vector<int> references;
    std::vector<int> words;
  };
  Rows enclosing = {};
};

struct ParserDeleter {
  void operator()(TSParser* parser) const noexcept;
};
using ParserHandle = std::unique_ptr<TSParser, ParserDeleter>;
// language word -> this thread's parser
using ParserCache = std::unordered_map<std::string, ParserHandle>;
// (row, visibility word) changes among one parent's children, sorted by row
using RubyVisibilityChanges = std::vector<std::pair<int, std::string>>;
// A visibility call with symbol arguments (`private :x`) names single methods.
struct RubyNamedVisibility {
  std::string method;
  int row;  // row of the call
  std::string visibility;
};
// What one parent's children say about visibility: row changes plus named methods.
struct RubyVisibilityMap {
  RubyVisibilityChanges changes;
  std::vector<RubyNamedVisibility> named;
};
// parent node start point (row, column) -> its visibility map
using RubyVisibilityCache = std::map<std::pair<int, int>, RubyVisibilityMap>;

// What one thread keeps for one engine; never touched by another thread.
struct ThreadState {
  ParserCache parsers;
  RubyVisibilityCache ruby_visibility_cache;  // emptied at the start of every parse
  // The names a script module exports by a list or a default (`export { a }`,
  // `export default a`), read once per parse: none until first asked.
  std::optional<std::set<std::string, std::less<>>> script_listed_exports;
  // The names a script module declares at its top, read once per parse
  // likewise.
  std::optional<std::set<std::string, std::less<>>> script_own_names;
};

// A symbol's documentation and whether it was cut to MAX_DOCSTRING_LENGTH.
struct DocComment {
  std::string text;
  bool truncated = false;
  bool operator==(const DocComment&) const = default;
};

// (cut text, was_truncated): texts longer than MAX_DOCSTRING_LENGTH code points
// become their first 497 code points followed by TRUNCATION_SUFFIX.
std::pair<std::string, bool> truncate_docstring(std::string_view text);

// What one parse extracts. References are most of the work of a parse; a
// caller that only compares symbols asks for those alone.
enum class ParseScope { symbols_and_references, symbols_only };

class TreeSitterEngine {
 public:
  TreeSitterEngine();
  ~TreeSitterEngine();
  TreeSitterEngine(const TreeSitterEngine&) = delete;
  TreeSitterEngine& operator=(const TreeSitterEngine&) = delete;

  // None when the path's language is not supported (the file is then not read).
  std::optional<ParseResult> parse_file(const std::filesystem::path& file_path,
                                        std::int64_t file_id = 0) const;
  // `macros_seen`: Rust macros other files declare that this one sees (its
  // references read them expanded, treesitter_rust_macros.h, and their calls
  // name the declaring files).
  ParseResult parse_content(std::string_view content, std::string_view language,
                            std::string_view file_path, std::int64_t file_id = 0,
                            ParseScope scope = ParseScope::symbols_and_references,
                            const RustMacrosSeen* macros_seen = nullptr) const;

  // A Rust file's macro definitions, module files and includes, which
  // decide what macros the files its crate reads after it see
  // (treesitter_rust_modules.h); empty when the text cannot be parsed.
  std::vector<RustModuleItem> rust_module_items(std::string_view text) const;

  // The calling thread's parsers and Ruby visibility cache for this engine,
  // created empty on first use.
  ThreadState& get_thread_local_storage() const;
  // The calling thread's parser for the language, or null when it has no grammar.
  TSParser* get_parser(std::string_view language) const;

  // The rule members below run inside one parse; they are public so each rule
  // can be checked on its own.

  // ---- symbol walk and qualified names (treesitter_symbols.cpp)
  struct SymbolsAndErrors {
    std::vector<models::Symbol> symbols;
    std::vector<std::string> errors;
    // The source went past a bound of the walk: errors says which, and the
    // file keeps no symbol.
    bool skipped = false;
  };
  SymbolsAndErrors extract_symbols(TSNode root, const ParseSource& src, std::string_view language,
                                   std::string_view file_path, std::int64_t file_id) const;
  // Throws ValueError for a path without a last component ("", ".", "/").
  static std::string path_to_fqn(std::string_view file_path);

  // ---- kinds, names, signatures (treesitter_names.cpp)
  std::optional<std::string_view> node_type_to_symbol_kind(TSNode node, const ParseSource& src,
                                                           std::string_view language) const;
  // The same rule when the caller already knows the type of the nearest enclosing
  // "function_definition" or "class_definition" (none at module level): the walk
  // tracks it, since climbing parents in tree-sitter costs time per level.
  std::optional<std::string_view> node_type_to_symbol_kind(
      TSNode node, const ParseSource& src, std::string_view language,
      std::optional<std::string_view> enclosing_definition) const;
  // `ancestry`: where the symbol walk stands; outside a walk the node's path
  // is looked up when a rule needs it.
  std::optional<std::string> get_symbol_name(TSNode node, const ParseSource& src, std::string_view language,
                                             const Ancestry* ancestry = nullptr) const;
  std::optional<std::string> get_signature(TSNode node, const ParseSource& src,
                                           std::string_view language) const;
  static std::string unquote_yaml_string(std::string_view text);
  static std::string unquote_toml_string(std::string_view text);

  // ---- doc comments (treesitter_docstrings.cpp)
  std::optional<DocComment> extract_docstring(TSNode node, const ParseSource& src, std::string_view language,
                                              const Ancestry& ancestry) const;
  std::optional<DocComment> extract_python_docstring(TSNode node, const ParseSource& src) const;
  static std::pair<std::optional<std::string>, bool> clean_python_docstring(std::string_view text);
  std::optional<DocComment> extract_preceding_block_comment(TSNode node, const ParseSource& src,
                                                            std::string_view prefix,
                                                            const Ancestry& ancestry) const;
  static std::pair<std::optional<std::string>, bool> clean_block_comment(std::string_view text);
  std::optional<DocComment> extract_go_doc(TSNode node, const ParseSource& src, const Ancestry& ancestry) const;
  std::optional<DocComment> extract_rust_doc(TSNode node, const ParseSource& src, const Ancestry& ancestry) const;
  std::optional<DocComment> extract_csharp_doc(TSNode node, const ParseSource& src,
                                               const Ancestry& ancestry) const;
  std::optional<DocComment> extract_ruby_doc(TSNode node, const ParseSource& src, const Ancestry& ancestry) const;

  // ---- export flags (treesitter_exports.cpp)
  bool is_exported(TSNode node, const ParseSource& src, std::string_view language,
                   const Ancestry& ancestry) const;
  bool is_csharp_public_or_controller(TSNode node, const ParseSource& src) const;
  bool has_modifier(TSNode node, const ParseSource& src, std::string_view modifier) const;
  bool is_rust_public(TSNode node, const ParseSource& src) const;
  bool is_php_public(TSNode node, const ParseSource& src) const;
  bool is_ruby_public(TSNode node, const ParseSource& src, const Ancestry& ancestry) const;
  bool is_listed_script_export(TSNode node, const ParseSource& src, const Ancestry& ancestry) const;
  bool is_handed_script_key(TSNode node, const ParseSource& src, const Ancestry& ancestry) const;
  RubyVisibilityMap build_ruby_visibility_map(TSNode parent, const ParseSource& src) const;
  std::optional<std::string> get_ruby_call_name(TSNode node, const ParseSource& src) const;

  // ---- references (treesitter_references.cpp, locals in treesitter_scopes.cpp)
  // `words`, when given, takes the words of literals, comments and member
  // names (treesitter_body_words.h).
  std::vector<ReferenceInfo> extract_references(TSNode root, const ParseSource& src, std::string_view language,
                                                std::vector<BodyWord>* words = nullptr) const;
  std::vector<ImportedName> get_import_names(TSNode node, const ParseSource& src,
                                             std::string_view language) const;
  std::vector<ImportedName> get_import_names_generic(TSNode node, const ParseSource& src) const;
  std::optional<std::string> get_type_name(TSNode node, const ParseSource& src) const;
  std::optional<std::string> get_yaml_alias_name(TSNode node, const ParseSource& src) const;

 private:
  // `content_hash`: of the bytes as given, before line ends were made countable.
  ParseResult parse_bytes(std::string path_text, std::string_view language, const ParseSource& src,
                          std::string content_hash, std::string_view fqn_path, std::int64_t file_id,
                          ParseScope scope, const RustMacrosSeen* macros_seen = nullptr) const;
  // The parse itself, with `parser` of the language; throws std::bad_alloc
  // (engines/treesitter_allocator.h) when memory runs out.
  ParseResult parse_tree(std::string path_text, std::string_view language, TSParser* parser,
                         const ParseSource& src, std::string content_hash, std::string_view fqn_path,
                         std::int64_t file_id, ParseScope scope, const RustMacrosSeen* macros_seen) const;
  // The symbols and references of a parsed tree; references from
  // `references_root` of `references_src` where given (the same lines read
  // otherwise, see treesitter_rust_macros.h).
  ParseResult extract_parse(std::string path_text, std::string_view language, TSNode root, const ParseSource& src,
                            std::string content_hash, std::string_view fqn_path, std::int64_t file_id,
                            ParseScope scope, std::optional<TSNode> references_root,
                            const ParseSource* references_src) const;

  // Per-thread entries are keyed by this engine's serial; the token lets a
  // thread drop the entries of engines that no longer exist.
  std::uint64_t serial_;
  std::shared_ptr<const bool> alive_;
};

}  // namespace quarno::engines

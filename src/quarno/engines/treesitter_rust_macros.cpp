#include "quarno/engines/treesitter_rust_macros.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quarno::engines {

namespace {

// Matching work allowed for one file, in tokens looked at; expansion text
// added, at most this much beyond the source's own size.
constexpr std::size_t kMatchSteps = 200000;
constexpr std::size_t kAddedBytes = 256 * 1024;
constexpr std::size_t kRepetitions = 1000;
constexpr std::size_t kGroupDepth = 32;

bool is_group(TSNode node) {
  const std::string_view t = node_type(node);
  return t == "token_tree" || t == "token_tree_pattern";
}

bool is_comment(TSNode node) {
  const std::string_view t = node_type(node);
  return t == "line_comment" || t == "block_comment";
}

// A group's tokens, without its delimiters and comments.
std::vector<TSNode> group_items(TSNode group) {
  std::vector<TSNode> children = node_children(group);
  std::vector<TSNode> items;
  for (std::size_t i = 1; i + 1 < children.size(); ++i) {
    if (!is_comment(children[i])) items.push_back(children[i]);
  }
  return items;
}

std::string_view open_of(TSNode group) {
  return ts_node_child_count(group) > 0 ? node_type(ts_node_child(group, 0)) : std::string_view();
}

bool is_word_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '\'' || c == '"' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool is_bracket(char c) { return c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}'; }

// The text of an expansion, on the lines of the call it replaces: a token
// of the call's own arguments goes on its line (never back to an earlier
// one), the macro's own tokens on the line reached. The expansion of a call
// at item level keeps the line breaks of the macro's body too, so that each
// item it makes stands on rows of its own.
class Writer {
 public:
  Writer(const ParseSource& src, TSNode call, bool body_rows)
      : src_(src), row_(ts_node_start_point(call).row), first_(row_), last_(ts_node_end_point(call).row),
        body_rows_(body_rows) {
    // The items start on a row of their own, apart from the call that stays written before them.
    if (body_rows_) body_row_ = std::numeric_limits<uint32_t>::max();
  }

  std::size_t size() const { return out_.size(); }
  uint32_t rows_left() const { return last_ - row_; }
  std::string take() { return std::move(out_); }

  // Spaced where two words or two operators would otherwise run into one
  // token (`a b`, `- >`), written as is elsewhere (`regex::Regex::new(`).
  void text(std::string_view text) {
    if (text.empty()) return;
    const char last = out_.empty() ? ' ' : out_.back();
    const char next = text.front();
    // A lifetime's quote stays on its name (`&'a`); a char literal's closing one does not.
    const bool lifetime = last == '\'' && (out_.size() < 2 || !is_word_char(out_[out_.size() - 2]));
    if (last != ' ' && last != '\n' && !lifetime && !is_bracket(last) && !is_bracket(next) &&
        is_word_char(last) == is_word_char(next)) {
      out_ += ' ';
    }
    for (char c : text) out_ += (c == '\n' || c == '\r') ? ' ' : c;
  }

  // A token or group of the call, comments left out.
  void token(TSNode node) { token(node, src_); }

  // A token or group of `from`: the call's source places it on its line
  // (inside a function; at item level the body's rows are the rows);
  // another file's macro body (`from` its own source) stays on the line reached.
  void token(TSNode node, const ParseSource& from, std::size_t depth = 0) {
    if (is_group(node) && depth < kGroupDepth) {
      for (TSNode child : node_children(node)) {
        if (!is_comment(child)) token(child, from, depth + 1);
      }
      return;
    }
    const uint32_t row = ts_node_start_point(node).row;
    if (&from == &src_ && !body_rows_ && row > row_ && row >= first_ && row <= last_) {
      out_.append(row - row_, '\n');
      row_ = row;
    }
    text(node_bytes(node, from));
  }

  // A token of the macro's body.
  void body_token(TSNode node, const ParseSource& from) {
    body_row(node);
    token(node, from);
  }

  // Where the body goes on to another row, a call at item level's expansion does too.
  void body_row(TSNode node) {
    if (!body_rows_) return;
    const uint32_t row = ts_node_start_point(node).row;
    if (body_row_ && *body_row_ != row) out_ += '\n';
    body_row_ = row;
  }

 private:
  const ParseSource& src_;
  std::string out_;
  uint32_t row_;
  uint32_t first_;
  uint32_t last_;
  bool body_rows_;
  std::optional<uint32_t> body_row_;
};

// A `$( .. ) sep op` repetition: its inner tokens, separator and operator.
struct Repetition {
  std::vector<TSNode> inner;
  std::string separator;
  std::string op;
};

Repetition repetition_of(TSNode node, const ParseSource& src) {
  std::vector<TSNode> children = node_children(node);
  Repetition rep;
  std::size_t close = children.size();
  for (std::size_t i = children.size(); i-- > 0;) {
    if (node_type(children[i]) == ")") {
      close = i;
      break;
    }
  }
  for (std::size_t i = 2; i < close; ++i) {
    if (!is_comment(children[i])) rep.inner.push_back(children[i]);
  }
  if (close + 1 < children.size()) rep.op = node_bytes(children.back(), src);
  if (close + 2 < children.size()) rep.separator = node_bytes(children[close + 1], src);
  return rep;
}

// What a rule's matcher bound: each `$name`'s tokens, and per
// repetition of the matcher the bindings of each of its rounds.
struct Bindings {
  std::unordered_map<std::string, std::vector<TSNode>> values;
  std::vector<std::vector<Bindings>> rounds;
  std::vector<std::unordered_set<std::string>> round_names;
};

void names_in(TSNode node, const ParseSource& src, std::unordered_set<std::string>& names, std::size_t depth = 0) {
  if (depth > kGroupDepth) return;
  const std::string_view t = node_type(node);
  if (t == "metavariable") {
    names.insert(std::string(node_bytes(node, src)));
    return;
  }
  for (TSNode child : node_children(node)) names_in(child, src, names, depth + 1);
}

// Matches a call's tokens (of `src`) against a rule's matcher, which is of
// the source that declares the macro: the file's own or another's.
class Matcher {
 public:
  explicit Matcher(const ParseSource& src) : src_(src), def_(&src) {}
  bool exhausted() const { return steps_ > kMatchSteps; }
  void use_definition(const ParseSource& def) { def_ = &def; }

  // Matches `pattern` against `tokens` from `at`: the index after what it
  // took, none when it does not match. `whole`: it must take every token.
  std::optional<std::size_t> match(const std::vector<TSNode>& pattern, const std::vector<TSNode>& tokens,
                                   std::size_t at, Bindings& bound, bool whole, std::string_view stop,
                                   std::size_t depth) {
    if (depth > kGroupDepth) return std::nullopt;
    for (std::size_t p = 0; p < pattern.size(); ++p) {
      if (++steps_ > kMatchSteps) return std::nullopt;
      const TSNode item = pattern[p];
      const std::string_view t = node_type(item);
      if (t == "token_binding_pattern") {
        std::optional<TSNode> name = child_by_field(item, "name");
        std::optional<TSNode> kind = child_by_field(item, "type");
        if (!name || !kind) return std::nullopt;
        const std::string next = p + 1 < pattern.size() && is_plain(pattern[p + 1])
                                     ? std::string(node_bytes(pattern[p + 1], *def_))
                                     : std::string(stop);
        std::optional<std::size_t> end = fragment(node_bytes(*kind, *def_), tokens, at, next);
        if (!end) return std::nullopt;
        bound.values[std::string(node_bytes(*name, *def_))] =
            std::vector<TSNode>(tokens.begin() + static_cast<std::ptrdiff_t>(at),
                                tokens.begin() + static_cast<std::ptrdiff_t>(*end));
        at = *end;
      } else if (t == "token_repetition_pattern") {
        const Repetition rep = repetition_of(item, *def_);
        std::unordered_set<std::string> names;
        names_in(item, *def_, names);
        std::vector<Bindings> rounds;
        const std::string next =
            p + 1 < pattern.size() && is_plain(pattern[p + 1]) ? std::string(node_bytes(pattern[p + 1], *def_)) : "";
        while (rounds.size() < kRepetitions && at < tokens.size()) {
          std::size_t from = at;
          if (!rounds.empty() && !rep.separator.empty()) {
            if (node_bytes(tokens[from], src_) != rep.separator) break;
            ++from;
          }
          if (!next.empty() && from < tokens.size() && node_bytes(tokens[from], src_) == next && rep.separator.empty()) {
            break;
          }
          Bindings round;
          std::optional<std::size_t> end =
              match(rep.inner, tokens, from, round, false, rep.separator.empty() ? next : rep.separator, depth + 1);
          if (!end || *end == from) break;
          rounds.push_back(std::move(round));
          at = *end;
          if (rep.op == "?") break;
        }
        if (rep.op == "+" && rounds.empty()) return std::nullopt;
        bound.rounds.push_back(std::move(rounds));
        bound.round_names.push_back(std::move(names));
      } else if (is_group(item)) {
        if (at >= tokens.size() || !is_group(tokens[at]) || open_of(tokens[at]) != open_of(item)) return std::nullopt;
        std::optional<std::size_t> end = match(group_items(item), group_items(tokens[at]), 0, bound, true, "", depth + 1);
        if (!end) return std::nullopt;
        ++at;
      } else {
        if (at >= tokens.size() || is_group(tokens[at]) || node_bytes(tokens[at], src_) != node_bytes(item, *def_)) {
          return std::nullopt;
        }
        ++at;
      }
    }
    if (whole && at != tokens.size()) return std::nullopt;
    return at;
  }

 private:
  static bool is_plain(TSNode node) {
    const std::string_view t = node_type(node);
    return !is_group(node) && t != "token_binding_pattern" && t != "token_repetition_pattern";
  }

  // Where a fragment of kind `kind` starting at `at` ends: one token tree for
  // ident, literal, lifetime, tt and block; else up to `next` (the matcher's
  // next token) or a separator an expression cannot hold.
  std::optional<std::size_t> fragment(std::string_view kind, const std::vector<TSNode>& tokens, std::size_t at,
                                      const std::string& next) {
    if (kind == "vis") {
      if (at >= tokens.size() || node_bytes(tokens[at], src_) != "pub") return at;
      return at + 1 < tokens.size() && is_group(tokens[at + 1]) && open_of(tokens[at + 1]) == "(" ? at + 2 : at + 1;
    }
    if (at >= tokens.size()) return std::nullopt;
    if (kind == "ident" || kind == "lifetime" || kind == "tt") return at + 1;
    if (kind == "literal") return node_bytes(tokens[at], src_) == "-" && at + 1 < tokens.size() ? at + 2 : at + 1;
    if (kind == "block") return is_group(tokens[at]) && open_of(tokens[at]) == "{" ? std::optional(at + 1) : std::nullopt;
    std::size_t end = at;
    while (end < tokens.size()) {
      if (++steps_ > kMatchSteps) return std::nullopt;
      const std::string_view text = is_group(tokens[end]) ? std::string_view() : node_bytes(tokens[end], src_);
      if (!next.empty() && text == next) break;
      if (text == "," || text == ";" || text == "=>") break;
      ++end;
    }
    return end == at ? std::nullopt : std::optional(end);
  }

  const ParseSource& src_;
  const ParseSource* def_;
  std::size_t steps_ = 0;
};

// A matcher binding for `name`, the innermost first.
const std::vector<TSNode>* bound_value(const std::vector<const Bindings*>& stack, const std::string& name) {
  for (std::size_t i = stack.size(); i-- > 0;) {
    auto found = stack[i]->values.find(name);
    if (found != stack[i]->values.end()) return &found->second;
  }
  return nullptr;
}

// The rounds of the matcher repetition that binds one of `names`.
const std::vector<Bindings>* rounds_of(const std::vector<const Bindings*>& stack,
                                       const std::unordered_set<std::string>& names) {
  for (std::size_t i = stack.size(); i-- > 0;) {
    for (std::size_t r = 0; r < stack[i]->rounds.size(); ++r) {
      for (const std::string& name : names) {
        if (stack[i]->round_names[r].count(name)) return &stack[i]->rounds[r];
      }
    }
  }
  return nullptr;
}

// The names a rule's body binds with `let` itself: hygiene keeps them apart
// from the caller's names of the same spelling (`let a = $e.f(); a.g()`
// called as `m!(a)`).
void own_locals(TSNode body, const ParseSource& src, std::unordered_set<std::string>& names, std::size_t depth = 0) {
  if (depth > kGroupDepth) return;
  std::vector<TSNode> children = node_children(body);
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (is_group(children[i]) || node_type(children[i]) == "token_repetition") {
      own_locals(children[i], src, names, depth + 1);
    } else if (node_bytes(children[i], src) == "let") {
      std::size_t name = i + 1;
      if (name < children.size() && node_bytes(children[name], src) == "mut") ++name;
      if (name < children.size() && node_type(children[name]) == "identifier") {
        names.insert(std::string(node_bytes(children[name], src)));
      }
    }
  }
}

// Writes `items` of a rule's body (of `src`, the macro's source) with the
// bindings substituted and its own locals renamed; false when the body names
// a binding the matcher has not, or grows past `limit`.
bool transcribe(const std::vector<TSNode>& items, const ParseSource& src, std::vector<const Bindings*>& stack,
                const std::unordered_set<std::string>& locals, Writer& out, std::size_t limit,
                std::size_t depth) {
  if (depth > kGroupDepth) return false;
  for (TSNode item : items) {
    if (out.size() > limit) return false;
    const std::string_view t = node_type(item);
    if (t == "metavariable") {
      out.body_row(item);
      const std::string name(node_bytes(item, src));
      if (name == "$crate") {
        out.text("crate");
        continue;
      }
      const std::vector<TSNode>* value = bound_value(stack, name);
      if (!value) return false;
      for (TSNode token : *value) out.token(token);
    } else if (t == "token_repetition") {
      const Repetition rep = repetition_of(item, src);
      std::unordered_set<std::string> names;
      for (TSNode inner : rep.inner) names_in(inner, src, names);
      const std::vector<Bindings>* rounds = rounds_of(stack, names);
      if (!rounds) return false;
      for (std::size_t i = 0; i < rounds->size(); ++i) {
        if (i > 0) out.text(rep.separator);
        stack.push_back(&(*rounds)[i]);
        const bool written = transcribe(rep.inner, src, stack, locals, out, limit, depth + 1);
        stack.pop_back();
        if (!written) return false;
      }
    } else if (is_group(item)) {
      std::vector<TSNode> children = node_children(item);
      if (children.size() < 2) return false;
      out.body_token(children.front(), src);
      if (!transcribe(group_items(item), src, stack, locals, out, limit, depth + 1)) return false;
      out.body_token(children.back(), src);
    } else if (node_type(item) == "identifier" && locals.count(std::string(node_bytes(item, src)))) {
      out.body_row(item);
      out.text(std::string(node_bytes(item, src)) + "__");
    } else {
      out.body_token(item, src);
    }
  }
  return true;
}

struct Macro {
  TSNode definition;
  const ParseSource* src;  // the file's own, or the other file's that declares it
  std::size_t expanded = 0;
  bool exported = false;
};

bool is_exported(TSNode definition, const ParseSource& src) {
  for (TSNode node = ts_node_prev_sibling(definition); !ts_node_is_null(node) && node_type(node) == "attribute_item";
       node = ts_node_prev_sibling(node)) {
    if (node_bytes(node, src).find("macro_export") != std::string_view::npos) return true;
  }
  return false;
}

// The file's macros by name; a name declared twice (in two modules) is left
// out, as the call's scope would decide between them.
void collect_macros(TSNode node, const ParseSource& src, std::unordered_map<std::string, Macro>& macros,
                    std::unordered_set<std::string>& twice, bool& declares_module_files) {
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  bool down = true;
  while (true) {
    if (down) {
      const TSNode current = ts_tree_cursor_current_node(&cursor);
      const std::string_view t = node_type(current);
      if (t == "macro_definition") {
        if (std::optional<TSNode> name = child_by_field(current, "name")) {
          const std::string text(node_bytes(*name, src));
          if (!macros.emplace(text, Macro{current, &src, 0, is_exported(current, src)}).second) twice.insert(text);
        }
      } else if (t == "mod_item" && !child_by_field(current, "body")) {
        declares_module_files = true;
      }
      const bool leaf = t == "macro_definition" || t == "token_tree" || t == "string_literal";
      if (!leaf && ts_tree_cursor_goto_first_child(&cursor)) continue;
    }
    if (ts_tree_cursor_goto_next_sibling(&cursor)) {
      down = true;
      continue;
    }
    if (!ts_tree_cursor_goto_parent(&cursor)) break;
    down = false;
  }
  ts_tree_cursor_delete(&cursor);
}

// A call standing where an item may (a module's or an impl's level): what
// it expands to is items, not a value.
bool at_item_level(TSNode call) {
  std::optional<TSNode> parent = node_parent(call);
  if (parent && node_type(*parent) == "expression_statement") parent = node_parent(*parent);
  return parent && (node_type(*parent) == "source_file" || node_type(*parent) == "declaration_list");
}

// Calls of the file's macros inside functions or at item level, outside any
// macro's tokens.
void collect_calls(TSNode node, const std::unordered_map<std::string, Macro>& macros, const ParseSource& src,
                   bool in_function, std::vector<TSNode>& calls, std::size_t depth = 0) {
  if (depth > 512) return;
  const std::string_view t = node_type(node);
  if (t == "macro_definition" || t == "token_tree") return;
  if (t == "macro_invocation") {
    std::optional<TSNode> name = child_by_field(node, "macro");
    if ((in_function || at_item_level(node)) && name && node_type(*name) == "identifier" &&
        macros.count(std::string(node_bytes(*name, src))) && !ts_node_has_error(node)) {
      calls.push_back(node);
    }
    return;
  }
  const bool inside = in_function || t == "function_item";
  for (TSNode child : node_children(node)) collect_calls(child, macros, src, inside, calls, depth + 1);
}

// What replaces one call: the body of the first rule whose matcher takes its
// tokens, as expand_file_macros says; none when no rule does, or when the
// matching budget or `limit` ran out first (`over`).
std::optional<std::string> expand_call(TSNode call, const std::string& name, const Macro& macro, Matcher& matcher,
                                       const ParseSource& src, std::size_t limit, bool items, bool& over) {
  std::optional<TSNode> tokens = first_child_of_type(call, {"token_tree"});
  if (!tokens) return std::nullopt;
  const std::vector<TSNode> given = group_items(*tokens);
  if (given.empty()) return std::nullopt;  // `name!()` is how an expansion keeps calling its macro
  for (TSNode rule : node_children(macro.definition)) {
    if (node_type(rule) != "macro_rule") continue;
    std::optional<TSNode> left = child_by_field(rule, "left");
    std::optional<TSNode> right = child_by_field(rule, "right");
    if (!left || !right) continue;
    Bindings bound;
    matcher.use_definition(*macro.src);
    if (!matcher.match(group_items(*left), given, 0, bound, true, "", 0)) {
      over = matcher.exhausted();
      if (over) return std::nullopt;
      continue;
    }
    Writer out(src, call, items);
    out.text(items ? name + "!(); " : "(|| { " + name + "!(); ");
    std::vector<const Bindings*> stack{&bound};
    // Items keep their names: a made function's locals are its own already.
    std::unordered_set<std::string> locals;
    if (!items) own_locals(*right, *macro.src, locals);
    if (!transcribe(group_items(*right), *macro.src, stack, locals, out, limit, 0)) {
      over = out.size() > limit;
      return std::nullopt;
    }
    if (!items) out.text(" })()");
    // A call in braces stands as a statement with no `;`; the closure's call needs one.
    std::optional<TSNode> parent = node_parent(call);
    if (!items && parent && node_type(*parent) == "expression_statement" &&
        node_type(ts_node_child(*parent, ts_node_child_count(*parent) - 1)) != ";") {
      out.text(";");
    }
    std::string text = out.take();
    if (!items) text.append(out.rows_left(), '\n');
    return text;
  }
  return std::nullopt;
}

// How often each `name!` is written in the source (`macro_rules!` too), in
// one pass.
std::unordered_map<std::string_view, std::size_t> written_calls(std::string_view source) {
  std::unordered_map<std::string_view, std::size_t> counts;
  for (std::size_t bang = source.find('!'); bang != std::string_view::npos; bang = source.find('!', bang + 1)) {
    std::size_t end = bang;
    while (end > 0 && (source[end - 1] == ' ' || source[end - 1] == '\t')) --end;
    std::size_t start = end;
    while (start > 0 && (std::isalnum(static_cast<unsigned char>(source[start - 1])) || source[start - 1] == '_')) {
      --start;
    }
    if (start < end) ++counts[source.substr(start, end - start)];
  }
  return counts;
}

}  // namespace

std::optional<Expansion> expand_file_macros(TSNode root, const ParseSource& src, const ForeignMacros* foreign) {
  if (src.bytes() != src.text() || (!foreign && src.bytes().find("macro_rules") == std::string_view::npos)) {
    return std::nullopt;
  }
  std::unordered_map<std::string, Macro> macros;
  std::unordered_set<std::string> twice;
  bool declares_module_files = false;
  collect_macros(root, src, macros, twice, declares_module_files);
  for (const std::string& name : twice) macros.erase(name);
  if (foreign) {
    // The file's own declarations shadow what it sees from others; a name it
    // declares twice stays unexpanded (`twice`).
    std::unordered_map<std::string, Macro> seen;
    std::unordered_set<std::string> seen_twice;
    bool ignored = false;
    collect_macros(foreign->root, foreign->src, seen, seen_twice, ignored);
    for (auto& [name, macro] : seen) {
      if (twice.count(name) || seen_twice.count(name)) continue;
      // Another file may call it: its body is never blanked here.
      macro.exported = true;
      macros.emplace(name, macro);
    }
  }
  if (macros.empty()) return std::nullopt;
  std::vector<TSNode> calls;
  collect_calls(root, macros, src, false, calls);
  if (calls.empty()) return std::nullopt;

  // Replacements and blanked ranges, as (start, end, text), in source order.
  struct Edit {
    uint32_t start;
    uint32_t end;
    std::string text;
    Macro* macro = nullptr;  // the macro a call expands; none for a blanked body
    bool items = false;
  };
  std::vector<Edit> edits;
  std::size_t added = 0;
  // Which items a file has hangs on its own text alone: the calls at item
  // level expand only for the macros the file declares (a revision read
  // knows no other file's), and all or none of them, whatever budget runs
  // out; then the calls inside functions take what is left, in order.
  for (const bool item_level : {true, false}) {
    Matcher matcher(src);
    const std::size_t kept = edits.size();
    const std::size_t added_before = added;
    bool over = false;
    for (TSNode call : calls) {
      const std::string name(node_bytes(*child_by_field(call, "macro"), src));
      Macro& macro = macros.at(name);
      const bool items = at_item_level(call);
      if (items != item_level || (items && macro.src != &src)) continue;
      std::optional<std::string> text = expand_call(call, name, macro, matcher, src, kAddedBytes - added, items, over);
      if (text && added + text->size() <= kAddedBytes) {
        added += text->size();
        edits.push_back(Edit{ts_node_start_byte(call), ts_node_end_byte(call), std::move(*text), &macro, items});
        continue;
      }
      if (text) over = true;
      if (over && (text || items)) break;
    }
    if (over && item_level) {
      edits.erase(edits.begin() + static_cast<std::ptrdiff_t>(kept), edits.end());
      added = added_before;
    }
  }
  for (const Edit& edit : edits) ++edit.macro->expanded;
  if (edits.empty()) return std::nullopt;
  if (!declares_module_files) {
    const std::unordered_map<std::string_view, std::size_t> written = written_calls(src.bytes());
    for (const auto& [name, macro] : macros) {
      auto count = written.find(name);
      if (macro.exported || macro.expanded == 0 || count == written.end() || count->second != macro.expanded) continue;
      for (TSNode rule : node_children(macro.definition)) {
        std::optional<TSNode> right = node_type(rule) == "macro_rule" ? child_by_field(rule, "right") : std::nullopt;
        if (!right || ts_node_end_byte(*right) - ts_node_start_byte(*right) < 2) continue;
        std::string blank(node_bytes(*right, src).substr(1, ts_node_end_byte(*right) - ts_node_start_byte(*right) - 2));
        for (char& c : blank) {
          if (c != '\n') c = ' ';
        }
        edits.push_back(Edit{ts_node_start_byte(*right) + 1, ts_node_end_byte(*right) - 1, std::move(blank)});
      }
    }
  }
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
  Expansion out;
  out.text.reserve(src.bytes().size() + added);
  out.rows.push_back(0);
  uint32_t row = 0;
  // Rows go on one for one, but those of an expansion at item level all
  // stand for the call's first row.
  const auto append = [&out, &row](std::string_view text, std::optional<uint32_t> call_row) {
    for (const char c : text) {
      if (c == '\n') out.rows.push_back(call_row ? *call_row : ++row);
    }
    out.text += text;
  };
  uint32_t at = 0;
  for (const Edit& edit : edits) {
    if (edit.start < at) continue;
    append(src.bytes().substr(at, edit.start - at), std::nullopt);
    if (edit.items) {
      const std::string_view replaced = src.bytes().substr(edit.start, edit.end - edit.start);
      const auto call_rows = static_cast<uint32_t>(std::count(replaced.begin(), replaced.end(), '\n'));
      out.item_calls.emplace_back(row, row + call_rows);
      append(edit.text, row);
      row += call_rows;
    } else {
      append(edit.text, std::nullopt);
    }
    at = edit.end;
  }
  append(src.bytes().substr(at), std::nullopt);
  return out;
}

void name_macro_homes(const RustMacrosSeen& seen, std::vector<ReferenceInfo>& references) {
  std::unordered_set<std::string_view> own;
  for (const ReferenceInfo& ref : references) {
    if (ref.kind == "declaration" && ref.form == "macro") own.insert(ref.name);
  }
  for (ReferenceInfo& ref : references) {
    if (ref.kind != "call" || ref.form != "macro" || !ref.qualifier.empty() || own.count(ref.name)) continue;
    const auto homes = seen.homes.find(ref.name);
    if (homes == seen.homes.end()) continue;
    ref.module.clear();
    for (const std::string& home : homes->second) {
      if (!ref.module.empty()) ref.module += '\n';
      ref.module += home;
    }
  }
}

}  // namespace quarno::engines

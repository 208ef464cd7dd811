// Doc comments: Python docstrings and the comment conventions of the other
// languages. Comment texts are decoded with U+FFFD replacement: a stray byte in
// a comment must never cost the symbol its record.
#include <array>
#include <deque>
#include <string>
#include <string_view>

#include "quarno/common/utf8.h"
#include "quarno/engines/treesitter.h"

namespace quarno::engines {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

// Line breaks and parse-error nodes between comments, or between a comment and its node, do not
// end a run of comments.
bool is_separator_or_error(std::string_view type) { return type == "\n" || type == "ERROR"; }

// The text without n bytes at each end: empty once the two cuts meet.
std::string_view cut_both_ends(std::string_view text, std::size_t n) {
  // This keeps overlapping quotes from producing text: with n = 3, a six-byte text gives empty,
  // while a seven-byte text keeps its middle byte.
  if (text.size() <= 2 * n) return {};
  return text.substr(n, text.size() - 2 * n);
}

// Joins the gathered comment lines (top line first) into one documentation
// text; `piece_cut` tells that one of them was already cut on its own.
std::optional<DocComment> finish_comments(const std::deque<std::string>& comments, bool piece_cut = false) {
  // When no lines were gathered the result is no documentation, not an empty one.
  if (comments.empty()) return std::nullopt;
  std::string joined;
  for (std::size_t i = 0; i < comments.size(); ++i) {
    if (i > 0) joined.push_back(' ');
    joined += comments[i];
  }
  // The joined text is stripped and then truncated. It counts as truncated if this cut happened or
  // any line was already cut on its own.
  auto [text, truncated] = truncate_docstring(utf8::strip(joined));
  if (text.empty()) return std::nullopt;
  return DocComment{std::move(text), truncated || piece_cut};
}

// Wraps a cleaner's (text, truncated) pair; a missing text gives no comment, and its flag is
// dropped.
std::optional<DocComment> doc_comment(std::pair<std::optional<std::string>, bool> cleaned) {
  if (!cleaned.first) return std::nullopt;
  return DocComment{std::move(*cleaned.first), cleaned.second};
}

// The documentation of the comments right above a node (line breaks and
// parse errors between them pass): `doc_line` turns one comment into its
// text, or none when that comment documents nothing.
template <class IsComment, class DocLine>
std::optional<DocComment> preceding_comment_docs(TSNode node, const ParseSource& src, const Ancestry& ancestry,
                                                  IsComment is_comment, DocLine doc_line) {
  std::deque<std::string> comments;
  bool piece_cut = false;
  // Steps backwards through the node's earlier siblings, nearest first.
  SiblingsBefore before(node, ancestry.parent(node));
  for (std::optional<TSNode> prev = before.next(); prev; prev = before.next()) {
    const std::string_view type = node_type(*prev);
    if (is_comment(type)) {
      // A comment that `doc_line` rejects is skipped without ending the run.
      if (std::optional<DocComment> line = doc_line(node_text_replace(*prev, src))) {
        piece_cut |= line->truncated;
        // The walk goes upward, so each line is pushed to the front; this joins the lines in
        // source order.
        comments.push_front(std::move(line->text));
      }
    } else if (!is_separator_or_error(type)) {
      // Any other node, such as an earlier declaration, ends the block.
      break;
    }
  }
  return finish_comments(comments, piece_cut);
}

// Used for C# lines, which are never marked cut; an empty line documents nothing.
std::optional<DocComment> uncut_line(std::string text) {
  if (text.empty()) return std::nullopt;
  return DocComment{std::move(text), false};
}

void erase_all(std::string& text, std::string_view what) {
  // The search resumes at the erase point, so every occurrence is removed in a single pass.
  for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos)) {
    text.erase(pos, what.size());
  }
}

// One "///" line of a C# XML doc comment with its tags removed.
std::string strip_csharp_xml(std::string line) {
  static constexpr std::array<std::string_view, 8> kTags = {
      "<summary>", "</summary>", "<param ", "</param>", "<returns>", "</returns>", "<remarks>", "</remarks>"};
  for (std::string_view tag : kTags) erase_all(line, tag);
  // Any other tag, such as a self-closing reference, is removed from its '<' to the next '>'. When
  // no '>' follows the first '<', the break stops the loop.
  while (line.find('<') != std::string::npos && line.find('>') != std::string::npos) {
    std::size_t start = line.find('<');
    std::size_t end = line.find('>', start);
    if (end == std::string::npos) break;
    line.erase(start, end - start + 1);
  }
  return line;
}

// Where the comments above a Ruby definition continue once its siblings run
// out: the grammar leaves comments above the first statement of a class or
// module body outside that body, and `private def x` wraps the definition in a
// call. None when the definition has no such container.
std::optional<TSNode> ruby_doc_container(TSNode node, const Ancestry& ancestry) {
  std::optional<TSNode> parent = ancestry.parent(node);
  if (!parent) return std::nullopt;
  std::string_view type = node_type(*parent);
  // A comment above the first statement of a class or module body sits before the body_statement,
  // so the search goes on from there.
  if (type == "body_statement") return parent;
  if (type == "argument_list") {
    std::optional<TSNode> call = ancestry.parent(*parent);
    // For `private def x`, the method sits in an argument_list under a call, and the comments
    // above that call document the method.
    if (call && node_type(*call) == "call") return call;
  }
  return std::nullopt;
}

}  // namespace

std::pair<std::string, bool> truncate_docstring(std::string_view text) {
  if (text.empty()) return {std::string(text), false};
  // A text whose utf8::length is within MAX_DOCSTRING_LENGTH comes back whole and unmarked.
  if (utf8::length(text) <= MAX_DOCSTRING_LENGTH) return {std::string(text), false};
  // The kept part leaves room for TRUNCATION_SUFFIX, so the result stays within the limit. For
  // example, were the limit 100 and the suffix 3 long, 97 would be kept before the suffix. A
  // suffix at least as long as the limit keeps nothing.
  std::size_t cut = MAX_DOCSTRING_LENGTH > TRUNCATION_SUFFIX.size()
                        ? MAX_DOCSTRING_LENGTH - TRUNCATION_SUFFIX.size()
                        : 0;
  std::string out = utf8::take(text, cut);
  out += TRUNCATION_SUFFIX;
  return {std::move(out), true};
}

std::optional<DocComment> TreeSitterEngine::extract_docstring(TSNode node, const ParseSource& src,
                                                               std::string_view language,
                                                               const Ancestry& ancestry) const {
  // Each language has its own convention, and any language not listed here gets no documentation.
  if (language == "python") return extract_python_docstring(node, src);
  if (language == "javascript" || language == "typescript" || language == "tsx" || language == "java" ||
      language == "php") {
    return extract_preceding_block_comment(node, src, "/**", ancestry);
  }
  if (language == "go") return extract_go_doc(node, src, ancestry);
  if (language == "rust") return extract_rust_doc(node, src, ancestry);
  if (language == "csharp") return extract_csharp_doc(node, src, ancestry);
  if (language == "ruby") return extract_ruby_doc(node, src, ancestry);
  return std::nullopt;
}

std::optional<DocComment> TreeSitterEngine::extract_python_docstring(TSNode node, const ParseSource& src) const {
  // The docstring must be the body's first statement, and that statement must be a bare string
  // expression. When no "body" field exists, the first block-like child is used instead.
  std::optional<TSNode> body = child_by_field(node, "body");
  if (!body) body = first_child_of_type(node, {"block", "class_body", "suite"});
  if (!body || ts_node_child_count(*body) == 0) return std::nullopt;
  TSNode first = ts_node_child(*body, 0);
  if (node_type(first) != "expression_statement" || ts_node_child_count(first) == 0) return std::nullopt;
  TSNode expr = ts_node_child(first, 0);
  if (node_type(expr) != "string") return std::nullopt;
  return doc_comment(clean_python_docstring(node_text_replace(expr, src)));
}

std::pair<std::optional<std::string>, bool> TreeSitterEngine::clean_python_docstring(std::string_view text) {
  // A prefix is dropped only when a quote follows it directly, compared without case: `R"""x"""`
  // loses R and `rb'x'` loses rb. At most one prefix is removed.
  static constexpr std::array<std::string_view, 8> kPrefixes = {"fr", "rf", "br", "rb", "r", "f", "b", "u"};
  for (std::string_view prefix : kPrefixes) {
    // A text no longer than the prefix cannot hold both the prefix and a quote.
    if (text.size() <= prefix.size()) continue;
    // Prefix letters are ASCII, so an ASCII case fold of the leading bytes is exact.
    bool same = true;
    for (std::size_t i = 0; i < prefix.size() && same; ++i) {
      char c = text[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      same = c == prefix[i];
    }
    char after = text[prefix.size()];
    if (same && (after == '"' || after == '\'')) {
      text.remove_prefix(prefix.size());
      break;
    }
  }
  // Triple quotes are tested first, because a triple-quoted text also starts and ends with a
  // single quote character.
  if ((starts_with(text, "\"\"\"") && text.ends_with("\"\"\"")) ||
      (starts_with(text, "'''") && text.ends_with("'''"))) {
    text = cut_both_ends(text, 3);
  } else if ((starts_with(text, "\"") && text.ends_with("\"")) ||
             (starts_with(text, "'") && text.ends_with("'"))) {
    text = cut_both_ends(text, 1);
  }
  auto [out, truncated] = truncate_docstring(utf8::strip(text));
  // An empty docstring gives no text, though its truncated flag is still returned.
  if (out.empty()) return {std::nullopt, truncated};
  return {std::move(out), truncated};
}

std::optional<DocComment> TreeSitterEngine::extract_preceding_block_comment(TSNode node, const ParseSource& src,
                                                                            std::string_view prefix,
                                                                            const Ancestry& ancestry) const {
  TSNode anchor = node;
  for (;;) {
    std::optional<TSNode> parent = ancestry.parent(anchor);
    SiblingsBefore before(anchor, parent);
    std::optional<TSNode> prev = before.next();
    while (prev) {
      std::string_view type = node_type(*prev);
      // Java's grammar names its comments line_comment/block_comment.
      if (type == "comment" || type == "line_comment" || type == "block_comment") {
        std::string text = node_text_replace(*prev, src);
        // The nearest comment that has the prefix wins. Comments without the prefix, such as a
        // `//` line, are passed over and the search goes on.
        if (starts_with(text, prefix)) return doc_comment(clean_block_comment(text));
      } else if (type != "ERROR") {
        // Any node other than a comment or a parse error ends the search at this level.
        break;
      }
      prev = before.next();
    }
    // A doc comment above `export function f` precedes the export statement,
    // not the declaration inside it.
    if (ts_node_eq(anchor, node) && parent && node_type(*parent) == "export_statement") {
      anchor = *parent;
      continue;
    }
    return std::nullopt;
  }
}

std::pair<std::optional<std::string>, bool> TreeSitterEngine::clean_block_comment(std::string_view text) {
  if (starts_with(text, "/**")) {
    text.remove_prefix(3);
  } else if (starts_with(text, "/*")) {
    text.remove_prefix(2);
  }
  if (text.ends_with("*/")) text.remove_suffix(2);
  std::string joined;
  bool first = true;
  for (const std::string& raw : utf8::split(text, "\n")) {
    std::string line = utf8::strip(raw);
    if (starts_with(line, "*")) line = utf8::strip(std::string_view(line).substr(1));
    if (!first) joined.push_back(' ');
    first = false;
    joined += line;
  }
  auto [out, truncated] = truncate_docstring(utf8::strip(joined));
  if (out.empty()) return {std::nullopt, truncated};
  return {std::move(out), truncated};
}

std::optional<DocComment> TreeSitterEngine::extract_go_doc(TSNode node, const ParseSource& src,
                                                           const Ancestry& ancestry) const {
  return preceding_comment_docs(
      node, src, ancestry, [](std::string_view type) { return type == "comment"; },
      [](const std::string& text) -> std::optional<DocComment> {
        // Go takes every line or block comment in the run above the declaration; a `//` line is
        // stripped after its marker.
        if (starts_with(text, "//")) return DocComment{utf8::strip(std::string_view(text).substr(2))};
        if (starts_with(text, "/*")) return doc_comment(clean_block_comment(text));
        return std::nullopt;
      });
}

std::optional<DocComment> TreeSitterEngine::extract_rust_doc(TSNode node, const ParseSource& src,
                                                             const Ancestry& ancestry) const {
  return preceding_comment_docs(
      node, src, ancestry,
      [](std::string_view type) { return type == "line_comment" || type == "block_comment"; },
      [](const std::string& text) -> std::optional<DocComment> {
        // Rust keeps outer `///` and inner `//!` lines, plus block comments. A plain `//` line
        // gives none and is skipped without ending the run.
        if (starts_with(text, "///") || starts_with(text, "//!")) {
          return DocComment{utf8::strip(std::string_view(text).substr(3))};
        }
        if (starts_with(text, "/*")) return doc_comment(clean_block_comment(text));
        return std::nullopt;
      });
}

std::optional<DocComment> TreeSitterEngine::extract_csharp_doc(TSNode node, const ParseSource& src,
                                                               const Ancestry& ancestry) const {
  return preceding_comment_docs(
      node, src, ancestry, [](std::string_view type) { return type == "comment"; },
      [](const std::string& text) -> std::optional<DocComment> {
        // Only `///` lines count. The XML tags are removed between two strips, so `///
        // <summary>Adds</summary>` gives "Adds".
        if (!starts_with(text, "///")) return std::nullopt;
        return uncut_line(utf8::strip(strip_csharp_xml(utf8::strip(std::string_view(text).substr(3)))));
      });
}

std::optional<DocComment> TreeSitterEngine::extract_ruby_doc(TSNode node, const ParseSource& src,
                                                              const Ancestry& ancestry) const {
  std::deque<std::string> comments;
  // Holds the start row of the comment added last. Because the walk goes upward, that comment lies
  // below the one being read.
  std::optional<int> last_comment_line;
  TSNode anchor = node;
  for (;;) {
    bool stopped = false;
    SiblingsBefore before(anchor, ancestry.parent(anchor));
    for (std::optional<TSNode> prev = before.next(); prev && !stopped; prev = before.next()) {
      std::string_view type = node_type(*prev);
      if (type == "comment") {
        std::string text = node_text_replace(*prev, src);
        int comment_end_line = end_row(*prev);
        // A blank line between two comment lines ends the block.
        if (last_comment_line && *last_comment_line - comment_end_line > 1) {
          stopped = true;
          break;
        }
        if (starts_with(text, "#")) {
          std::string stripped = utf8::strip(std::string_view(text).substr(1));
          // Shebang and editor magic lines are not documentation.
          if (!starts_with(stripped, "!") && !starts_with(stripped, "-*-")) {
            comments.push_front(std::move(stripped));
            // A skipped shebang or editor line leaves this row unchanged, so the blank-line gap is
            // measured from the last comment kept.
            last_comment_line = start_row(*prev);
          }
        }
      } else if (!is_separator_or_error(type)) {
        stopped = true;
      }
    }
    // A stop among the siblings ends the search. When the siblings simply run out, the search
    // moves to the container that ruby_doc_container finds and keeps gathering, with the row
    // tracking carried over.
    if (stopped) return finish_comments(comments);
    std::optional<TSNode> above = ruby_doc_container(anchor, ancestry);
    // A definition with no such container ends with whatever was gathered, which may be nothing.
    if (!above) return finish_comments(comments);
    anchor = *above;
  }
}

}  // namespace quarno::engines

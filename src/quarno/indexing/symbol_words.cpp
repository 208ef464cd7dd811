/*
 * Builds each symbol's word list from a parse. sources_at_lines maps every word to the innermost
 * symbol holding it. The word is then appended to that symbol's text only if its lowercase form is
 * new there and fewer than MAX_SYMBOL_WORDS words are kept.
 */
#include "quarno/indexing/symbol_words.h"

#include <algorithm>
#include <unordered_set>

#include "quarno/indexing/file_references.h"

namespace quarno::indexing {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

std::vector<std::string> symbol_words(const engines::ParseResult& parsed) {
  std::vector<std::string> out;
  if (parsed.words.empty()) return out;
  out.resize(parsed.symbols.size());
  // Each word's line comes from parsed.enclosing.words when that is given, else from the word's
  // own line, so sources[i] belongs to parsed.words[i].
  std::vector<int> lines = parsed.enclosing.words;
  if (lines.empty()) {
    lines.reserve(parsed.words.size());
    for (const auto& word : parsed.words) lines.push_back(word.line);
  }
  const std::vector<std::uint32_t> sources = sources_at_lines(parsed, lines);
  std::vector<std::unordered_set<std::string>> seen(parsed.symbols.size());
  std::vector<std::size_t> kept(parsed.symbols.size(), 0);
  for (std::size_t i = 0; i < parsed.words.size(); ++i) {
    const std::uint32_t at = sources[i];
    if (at == OUTSIDE_SYMBOLS || kept[at] >= MAX_SYMBOL_WORDS) continue;
    const std::string& word = parsed.words[i].text;
    // Words compare without case, but the first spelling met is kept: "Foo foo" keeps only "Foo".
    if (!seen[at].insert(lower(word)).second) continue;
    if (!out[at].empty()) out[at] += ' ';
    out[at] += word;
    ++kept[at];
  }
  return out;
}

}  // namespace quarno::indexing

/*
 * Maps a parse of the expanded text back onto the source. ExpandedRows composes the expansion
 * rounds into one row map and keeps the source rows of item-level calls. place_made_items then
 * puts the made items in place of the source symbols on those calls and orders all symbols by
 * expanded row. It keeps the expanded rows in parsed.enclosing and rewrites every line to the
 * source's.
 */
#include "quarno/engines/treesitter_rust_items.h"

#include <algorithm>

namespace quarno::engines {

void ExpandedRows::follow(const Expansion& round) {
  if (source.empty()) {
    source = round.rows;
    item_calls = round.item_calls;
    return;
  }
  // Later rounds compose: each new row names a row of the previous text, which `source` turns into
  // a source row. For example, source {0,1,1,2} with round.rows {0,1,2,2,3} gives {0,1,1,1,2}. A
  // row past the end maps to the last entry. Earlier item_calls are kept.
  const auto back = [this](uint32_t row) { return source[std::min<std::size_t>(row, source.size() - 1)]; };
  std::vector<uint32_t> rows;
  rows.reserve(round.rows.size());
  for (const uint32_t row : round.rows) rows.push_back(back(row));
  for (const auto& [first, last] : round.item_calls) item_calls.emplace_back(back(first), back(last));
  source = std::move(rows);
}

void place_made_items(ParseResult& parsed, std::vector<models::Symbol> made, const ExpandedRows& rows) {
  if (rows.source.empty()) return;
  const auto on_call = [&rows](int line) {
    const auto row = static_cast<uint32_t>(line - 1);
    return std::any_of(rows.item_calls.begin(), rows.item_calls.end(),
                       [row](const auto& call) { return call.first <= row && row <= call.second; });
  };
  const auto line_of = [&rows](int expanded_line) {
    const std::size_t row = std::min<std::size_t>(static_cast<std::size_t>(std::max(expanded_line, 1) - 1),
                                                  rows.source.size() - 1);
    return static_cast<int>(rows.source[row]) + 1;
  };
  // A source symbol's rows in the expanded text: from the first that stands
  // for its first line to the last that stands for its last.
  const auto first_row = [&rows](int line) {
    const auto at = std::lower_bound(rows.source.begin(), rows.source.end(), static_cast<uint32_t>(line - 1));
    return static_cast<int>(at - rows.source.begin()) + 1;
  };
  const auto last_row = [&rows](int line) {
    const auto at = std::upper_bound(rows.source.begin(), rows.source.end(), static_cast<uint32_t>(line - 1));
    return static_cast<int>(at - rows.source.begin());
  };

  struct Placed {
    models::Symbol symbol;
    std::pair<int, int> rows;
  };
  std::vector<Placed> placed;
  placed.reserve(parsed.symbols.size() + made.size());
  for (models::Symbol& symbol : parsed.symbols) {
    // Source symbols on an item-level call give way to the made items; the file symbol always
    // stays.
    if (symbol.kind != "file" && on_call(symbol.start_line)) continue;
    const std::pair<int, int> at{first_row(symbol.start_line), last_row(symbol.end_line)};
    placed.push_back({std::move(symbol), at});
  }
  for (models::Symbol& symbol : made) {
    if (symbol.kind == "file" || !on_call(line_of(symbol.start_line))) continue;
    const std::pair<int, int> at{symbol.start_line, symbol.end_line};
    symbol.start_line = line_of(at.first);
    symbol.end_line = line_of(at.second);
    placed.push_back({std::move(symbol), at});
  }
  // The file symbol comes first, then the rest follow by expanded start row, with ties kept in
  // order.
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    return std::pair(a.symbol.kind != "file", a.rows.first) < std::pair(b.symbol.kind != "file", b.rows.first);
  });
  parsed.symbols.clear();
  parsed.enclosing.symbols.clear();
  for (Placed& p : placed) {
    parsed.symbols.push_back(std::move(p.symbol));
    parsed.enclosing.symbols.push_back(p.rows);
  }
  for (ReferenceInfo& reference : parsed.references) {
    parsed.enclosing.references.push_back(reference.line);
    reference.line = line_of(reference.line);
  }
  for (BodyWord& word : parsed.words) {
    parsed.enclosing.words.push_back(word.line);
    word.line = line_of(word.line);
  }
}

}  // namespace quarno::engines

/*
 * Finds, for each parsed reference, the innermost symbol whose code contains it, and packs
 * references into a compact binary record and reads them back. reference_sources picks the lines
 * and flags, sources_at_lines turns them into symbol positions, and stored_references turns those
 * positions into symbol ids. encode_references writes a format byte followed by two varints and
 * eight length-prefixed strings per reference. for_each_reference and decode_references read that
 * layout back and also accept the older layout without arguments.
 */
#include "quarno/indexing/file_references.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <queue>
#include <tuple>
#include <utility>

#include "quarno/common/errors.h"

namespace quarno::indexing {

namespace {

// Writes seven bits per byte, low bits first, with the high bit marking that more bytes follow:
// 300 is written as 0xAC 0x02.
void put_varint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// Writes a length prefix followed by the raw bytes with no terminator, so a text may hold any
// byte, including zero.
void put_text(std::string& out, const std::string& text) {
  put_varint(out, text.size());
  out += text;
}

class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool done() const { return pos_ >= data_.size(); }
  // Reads at most ten bytes, with shifts from 0 through 63; 0xAC 0x02 gives 44 | (2 << 7) = 300.
  // Running out of data, or a continuation bit still set on the tenth byte, throws.
  std::uint64_t varint() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos_ >= data_.size()) break;
      const auto byte = static_cast<unsigned char>(data_[pos_++]);
      value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    throw ValueError("damaged reference record");
  }
  std::string text() {
    const std::uint64_t size = varint();
    // The length is compared with the bytes left, not added to pos_, so a huge length cannot wrap
    // around and pass the check.
    if (size > data_.size() - pos_) throw ValueError("damaged reference record");
    std::string out(data_.substr(pos_, size));
    pos_ += size;
    return out;
  }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

}  // namespace

// Uses the parser's own per-reference lines from enclosing.references when it supplied them, and
// otherwise each reference's line; the outside flags always come from the references.
std::vector<std::uint32_t> reference_sources(const engines::ParseResult& parsed) {
  std::vector<bool> outside;
  outside.reserve(parsed.references.size());
  for (const auto& reference : parsed.references) outside.push_back(reference.outside_definition);
  if (!parsed.enclosing.references.empty()) return sources_at_lines(parsed, parsed.enclosing.references, outside);
  std::vector<int> lines;
  lines.reserve(parsed.references.size());
  for (const auto& reference : parsed.references) lines.push_back(reference.line);
  return sources_at_lines(parsed, lines, outside);
}

std::vector<std::uint32_t> sources_at_lines(const engines::ParseResult& parsed, const std::vector<int>& lines,
                                            const std::vector<bool>& outside) {
  const std::vector<models::Symbol>& symbols = parsed.symbols;
  const auto& rows = parsed.enclosing.symbols;
  // A reference that falls inside no symbol keeps OUTSIDE_SYMBOLS.
  std::vector<std::uint32_t> source(lines.size(), OUTSIDE_SYMBOLS);
  if (symbols.empty()) return source;
  // The innermost symbol is the one of fewest lines; among equals the later
  // start, then the earlier in the file's list. A sweep over the reference
  // lines keeps the symbols open at each line ordered that way, so a file of
  // many symbols and references costs (n + m) log n, not n * m.
  struct Range {
    int start;
    int end;
    std::uint32_t at;
  };
  using Key = std::tuple<int, int, std::uint32_t>;  // size, -start, position
  std::vector<Range> ranges;
  ranges.reserve(symbols.size());
  for (std::uint32_t i = 0; i < symbols.size(); ++i) {
    const auto& s = symbols[i];
    // A variable or constant holds a value, it runs no code: what its value
    // calls is called by the scope it is bound in.
    if (s.kind == "variable" || s.kind == "constant") continue;
    // Line ranges from enclosing.symbols, matched by position, replace the symbol's own lines when
    // present; a range that ends before it starts is skipped.
    const auto [start, end] = rows.empty() ? std::pair(s.start_line, s.end_line) : rows[i];
    if (start <= end) ranges.push_back({start, end, i});
  }
  // Ranges are sorted by start and references by line, stable among equal lines, so each list is
  // walked forward only once.
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
  std::vector<std::size_t> order(lines.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lines[a] < lines[b]; });

  std::set<Key> open;
  std::priority_queue<std::pair<int, Key>, std::vector<std::pair<int, Key>>, std::greater<>> closing;
  std::size_t next = 0;
  for (const std::size_t at : order) {
    const int line = lines[at];
    for (; next < ranges.size() && ranges[next].start <= line; ++next) {
      const Range& r = ranges[next];
      const Key key{r.end - r.start, -r.start, r.at};
      open.insert(key);
      closing.emplace(r.end, key);
    }
    // Ends are inclusive: a range leaves only when a later reference line is past its end, and
    // because lines only grow it never reopens.
    while (!closing.empty() && closing.top().first < line) {
      open.erase(closing.top().second);
      closing.pop();
    }
    auto innermost = open.begin();
    // A reference flagged outside_definition skips the innermost symbol: in the example above it
    // gets position 0, and with only one symbol open it stays OUTSIDE_SYMBOLS.
    if (innermost != open.end() && at < outside.size() && outside[at]) ++innermost;
    if (innermost != open.end()) source[at] = std::get<2>(*innermost);
  }
  return source;
}

std::vector<StoredReference> stored_references(const std::vector<engines::ReferenceInfo>& references,
                                               const std::vector<std::uint32_t>& sources,
                                               const std::vector<models::Symbol>& symbols,
                                               std::size_t leading) {
  std::vector<StoredReference> out;
  // With no symbols the result is empty, even when there are references; references and sources of
  // different sizes are refused.
  if (symbols.empty()) return out;
  if (sources.size() != references.size()) throw std::logic_error("references without their sources");
  out.reserve(references.size());
  for (std::size_t i = 0; i < references.size(); ++i) {
    const auto& ref = references[i];
    std::size_t at = 0;
    // Positions are shifted by `leading` to index `symbols`: with leading 1, source 2 takes
    // symbols[3]. OUTSIDE_SYMBOLS, or a position past the end, falls back to symbols[0], and a
    // symbol without an id gives 0.
    if (sources[i] != OUTSIDE_SYMBOLS && sources[i] + leading < symbols.size()) at = sources[i] + leading;
    out.push_back({symbols[at].id.value_or(0), ref.name, ref.line, ref.kind, ref.module, ref.alias,
                   ref.qualifier, ref.binds, ref.form, ref.arguments});
  }
  return out;
}

namespace {
// The record's first byte: a record of another layout is refused, not misread.
// Records of the layout before arguments were kept read as without them.
constexpr char kRecordFormat = 3;
constexpr char kRecordFormatWithoutArguments = 2;
}  // namespace

std::string encode_references(const std::vector<StoredReference>& references) {
  std::string out;
  out.reserve(1 + references.size() * 16);
  out.push_back(kRecordFormat);
  for (const auto& ref : references) {
    put_varint(out, static_cast<std::uint64_t>(ref.source_id));
    // Varints are unsigned, so a negative line is stored as 0.
    put_varint(out, static_cast<std::uint64_t>(std::max(ref.line, 0)));
    put_text(out, ref.kind);
    put_text(out, ref.name);
    put_text(out, ref.module);
    put_text(out, ref.alias);
    put_text(out, ref.qualifier);
    put_text(out, ref.binds);
    put_text(out, ref.form);
    put_text(out, ref.arguments);
  }
  return out;
}

// Empty data yields no references; each reference is handed to `take` as it is read, so the caller
// need not keep them all.
void for_each_reference(std::string_view data, const std::function<void(StoredReference&&)>& take) {
  if (data.empty()) return;
  const char format = data[0];
  if (format != kRecordFormat && format != kRecordFormatWithoutArguments) {
    throw ValueError("damaged reference record");
  }
  Reader in(data.substr(1));
  while (!in.done()) {
    StoredReference ref;
    ref.source_id = static_cast<std::int64_t>(in.varint());
    ref.line = static_cast<int>(in.varint());
    ref.kind = in.text();
    ref.name = in.text();
    ref.module = in.text();
    ref.alias = in.text();
    ref.qualifier = in.text();
    ref.binds = in.text();
    ref.form = in.text();
    // Format-2 records have no arguments field, so their arguments stay empty.
    if (format == kRecordFormat) ref.arguments = in.text();
    take(std::move(ref));
  }
}

std::vector<StoredReference> decode_references(std::string_view data) {
  std::vector<StoredReference> out;
  for_each_reference(data, [&out](StoredReference&& ref) { out.push_back(std::move(ref)); });
  return out;
}

}  // namespace quarno::indexing

#pragma once
// A file's references as the store keeps them: each with the symbol of the
// file it comes from, so that its edges can be resolved again (when the
// symbols it names come or go) without parsing the file again.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "quarno/engines/treesitter.h"
#include "quarno/models/symbol.h"

namespace quarno::indexing {

struct StoredReference {
  std::int64_t source_id = 0;
  std::string name;
  int line = 0;
  std::string kind;
  // Where the name comes from and what it binds (see engines::ReferenceInfo).
  std::string module = {};
  std::string alias = {};
  std::string qualifier = {};
  std::string binds = {};
  std::string form = {};
  std::string arguments = {};
  bool operator==(const StoredReference&) const = default;
};

// A reference outside every symbol: code at module level.
inline constexpr std::uint32_t OUTSIDE_SYMBOLS = 0xffffffffu;

// Each reference's source: the position, in the parse's symbol list, of the
// innermost symbol whose lines hold it (the later-starting one among equals),
// leaving out variables and constants, or OUTSIDE_SYMBOLS; for a reference run outside the definition it is
// written in (ReferenceInfo::outside_definition), the next symbol out. Computed where the file is parsed, so the
// writer only attaches ids.
std::vector<std::uint32_t> reference_sources(const engines::ParseResult& parsed);
// The same for any lines of the file (its rows where `parsed.enclosing` has them); `outside` marks the lines whose
// innermost symbol is passed over.
std::vector<std::uint32_t> sources_at_lines(const engines::ParseResult& parsed, const std::vector<int>& lines,
                                            const std::vector<bool>& outside = {});

// The references with the ids of their source symbols. `symbols` are the
// file's stored symbols: `leading` symbols that stand for the file itself
// (its module, or the one "file" symbol of a file without symbols), then the
// parse's own in its order. A reference outside every symbol comes from the
// first stored symbol. With no symbol at all the references are dropped.
std::vector<StoredReference> stored_references(const std::vector<engines::ReferenceInfo>& references,
                                               const std::vector<std::uint32_t>& sources,
                                               const std::vector<models::Symbol>& symbols,
                                               std::size_t leading = 0);

std::string encode_references(const std::vector<StoredReference>& references);
// Throws ValueError on a damaged record.
std::vector<StoredReference> decode_references(std::string_view data);
// Hands each reference of a record to `take` in turn: a large file's
// references are never all decoded at once. Throws ValueError on a damaged
// record.
void for_each_reference(std::string_view data, const std::function<void(StoredReference&&)>& take);

}  // namespace quarno::indexing

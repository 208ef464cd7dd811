#pragma once
// A file's references as the store keeps them: each with the symbol of the
// file it comes from, so that its edges can be resolved again (when the
// symbols it names come or go) without parsing the file again.

#include <cstdint>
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
  // Where an imported name comes from (see engines::ReferenceInfo).
  std::string module = {};
  std::string alias = {};
  std::string qualifier = {};
  bool operator==(const StoredReference&) const = default;
};

// Each reference's source is the innermost stored symbol whose lines hold it
// (the later-starting one among equals); a reference outside every symbol
// comes from the file's first symbol. `symbols` carry their ids; with no
// symbol at all the references are dropped.
std::vector<StoredReference> assign_sources(const std::vector<engines::ReferenceInfo>& references,
                                            const std::vector<models::Symbol>& symbols);

std::string encode_references(const std::vector<StoredReference>& references);
// Throws ValueError on a damaged record.
std::vector<StoredReference> decode_references(std::string_view data);

}  // namespace quarno::indexing

#pragma once
// Records passed between the engine, the indexer and the store.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarno::models {

// A symbol of a parsed file. Building it checks the values (see symbol.cpp) and
// throws ValueError for values it refuses.
struct Symbol {
  std::optional<std::int64_t> id;
  std::int64_t file_id = 0;
  std::string name;
  std::string kind;  // "class", "function", "method", ..., or "file"
  std::string fqn;
  int start_line = 1;
  int end_line = 1;
  std::optional<std::string> signature;
  bool is_export = false;
  std::optional<std::string> docstring;
  bool docstring_truncated = false;
  // The bases a class-like declaration names, as written ("flask.Flask").
  std::vector<std::string> bases;

  Symbol() = default;
  Symbol(std::optional<std::int64_t> id, std::int64_t file_id, std::string name, std::string kind,
         std::string fqn, int start_line, int end_line, std::optional<std::string> signature,
         bool is_export, std::optional<std::string> docstring);
  bool operator==(const Symbol&) const = default;
};

// A reference between two stored symbols; kind is "call", "import", "type" or
// "reference" (a use as a value: passed, stored, read, rendered).
struct Edge {
  std::optional<std::int64_t> id;
  std::int64_t source_id = 0;
  std::int64_t target_id = 0;
  std::string kind;
  // Line of the reference that made the edge (the first one when the same
  // link is referenced again); absent for edges stored without one.
  std::optional<std::int64_t> line;

  Edge() = default;
  Edge(std::optional<std::int64_t> id, std::int64_t source_id, std::int64_t target_id,
       std::string kind, std::optional<std::int64_t> line = std::nullopt);
  bool operator==(const Edge&) const = default;
};

}  // namespace quarno::models

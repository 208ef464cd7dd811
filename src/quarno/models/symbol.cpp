/*
 * Checking constructors for Symbol and Edge: the members are set first, then tested, and the first
 * failed check throws ValueError.
 */
#include "quarno/models/symbol.h"

#include <utility>

#include "quarno/common/errors.h"

namespace quarno::models {

// The parameters carry a trailing underscore so the initialiser list can tell members and
// arguments apart; docstring_truncated and bases are not parameters and keep their defaults.
Symbol::Symbol(std::optional<std::int64_t> id_, std::int64_t file_id_, std::string name_,
               std::string kind_, std::string fqn_, int start_line_, int end_line_,
               std::optional<std::string> signature_, bool is_export_,
               std::optional<std::string> docstring_)
    : id(id_),
      file_id(file_id_),
      name(std::move(name_)),
      kind(std::move(kind_)),
      fqn(std::move(fqn_)),
      start_line(start_line_),
      end_line(end_line_),
      signature(std::move(signature_)),
      is_export(is_export_),
      docstring(std::move(docstring_)) {
  // A symbol without a name, kind or qualified name cannot be looked up, and a
  // bad line range breaks every snippet and containment query downstream.
  if (name.empty()) throw ValueError("Symbol name cannot be empty");
  if (kind.empty()) throw ValueError("Symbol kind cannot be empty");
  if (fqn.empty()) throw ValueError("Symbol fqn cannot be empty");
  // Zero is accepted as a file_id; only negative values throw.
  if (file_id < 0) throw ValueError("Symbol file_id cannot be negative, got " + std::to_string(file_id));
  if (start_line < 1) {
    throw ValueError("Symbol start_line must be >= 1, got " + std::to_string(start_line));
  }
  // Equal lines are allowed, so a one-line symbol has start_line equal to end_line, e.g. 12 and
  // 12, while 12 and 11 throws.
  if (end_line < start_line) {
    throw ValueError("Symbol end_line (" + std::to_string(end_line) +
                     ") cannot be before start_line (" + std::to_string(start_line) + ")");
  }
}

Edge::Edge(std::optional<std::int64_t> id_, std::int64_t source_id_, std::int64_t target_id_,
           std::string kind_, std::optional<std::int64_t> line_)
    : id(id_), source_id(source_id_), target_id(target_id_), kind(std::move(kind_)), line(line_) {
  // An exact, case-sensitive match against four words, so "Call" throws; line is not checked at
  // all.
  if (kind != "call" && kind != "import" && kind != "type" && kind != "reference") {
    throw ValueError("Edge kind must be 'call', 'import', 'type' or 'reference', got '" + kind + "'");
  }
}

}  // namespace quarno::models

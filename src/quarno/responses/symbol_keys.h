#pragma once
// The keys that open the results describing one symbol record, written in the
// order those results list them.

#include "quarno/common/json_text.h"
#include "quarno/models/symbol.h"
#include "quarno/responses/builders.h"

namespace quarno::responses {

namespace detail {
inline void put_symbol_identity(Json& out, const models::Symbol& symbol, const OptString& file_path) {
  out["fqn"] = symbol.fqn;
  out["name"] = symbol.name;
  out["kind"] = symbol.kind;
  out["file"] = to_value(file_path);
}
}  // namespace detail

// fqn, name, kind, file, line and signature.
inline void put_symbol_at_line(Json& out, const models::Symbol& symbol, const OptString& file_path) {
  detail::put_symbol_identity(out, symbol, file_path);
  out["line"] = symbol.start_line;
  out["signature"] = detail::to_value(symbol.signature);
}

// fqn, name, kind, file, start_line, end_line and signature.
inline void put_symbol_span(Json& out, const models::Symbol& symbol, const OptString& file_path) {
  detail::put_symbol_identity(out, symbol, file_path);
  out["start_line"] = symbol.start_line;
  out["end_line"] = symbol.end_line;
  out["signature"] = detail::to_value(symbol.signature);
}

}  // namespace quarno::responses

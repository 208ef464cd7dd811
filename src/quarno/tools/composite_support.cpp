/*
 * Builds the JSON entry of one indexed symbol and clips long text to a code-point count, for the
 * composite context tools.
 */
#include "quarno/tools/composite_support.h"

#include <algorithm>

#include "quarno/common/utf8.h"

namespace quarno::tools::composite {

Json symbol_entry(const models::Symbol& symbol, const std::string& file) {
  Json out = Json::object();
  out["fqn"] = symbol.fqn;
  out["name"] = symbol.name;
  out["kind"] = symbol.kind;
  out["file"] = file;
  out["start_line"] = symbol.start_line;
  out["end_line"] = symbol.end_line;
  // A symbol without a signature gets an explicit null rather than a missing key.
  out["signature"] = symbol.signature ? Json(*symbol.signature) : Json(nullptr);
  return out;
}

std::string clip_text(const std::string& text, std::size_t max_chars) {
  if (utf8::length(text) <= max_chars) return text;
  std::string cut = utf8::take(text, max_chars);
  // Prefer ending on a whole line when the last line end is not far back.
  const auto line_end = cut.rfind('\n');
  // For a 1000-byte cut whose last newline is at 900, the cut ends at 900; a newline at 400 is
  // ignored.
  if (line_end != std::string::npos && line_end + 200 >= cut.size() && line_end > cut.size() / 2) {
    cut.resize(line_end);
  }
  return cut + "\n...";
}

}  // namespace quarno::tools::composite

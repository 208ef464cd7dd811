/*
 * Resolves a name as a caller writes it to one stored symbol. It tries the exact qualified name
 * first, then a file path before the first "::" with the rest matched as a name ending inside that
 * file, then the whole name's end across the repository. When several qualified names fit, pick
 * returns up to five of them as candidates instead of a symbol. symbol_not_found turns those
 * candidates into the error text.
 */
#include "quarno/tools/symbol_names.h"

#include "quarno/storage/repository.h"

namespace quarno::tools {

namespace {

// Candidates an answer names; one more is read to know whether there are more.
constexpr std::int64_t kShownCandidates = 5;

// Rewrites each "::" as "."; for example, "A::B::c" becomes "A.B.c".
std::string dotted(std::string name) {
  for (std::size_t at = name.find("::"); at != std::string::npos; at = name.find("::", at + 1)) {
    name.replace(at, 2, ".");
  }
  return name;
}

SymbolLookup pick(storage::Repository& repository, std::vector<std::string> fqns) {
  SymbolLookup lookup;
  // One fit is read back as the symbol. No fit leaves the lookup empty, which is reported as not
  // found with no candidates.
  if (fqns.size() == 1) {
    lookup.symbol = repository.get_symbol_by_fqn(fqns.front());
    return lookup;
  }
  // Six names are requested, so a sixth one shows there are more than five; only five are kept.
  lookup.more_candidates = static_cast<std::int64_t>(fqns.size()) > kShownCandidates;
  if (lookup.more_candidates) fqns.resize(kShownCandidates);
  lookup.candidates = std::move(fqns);
  return lookup;
}

}  // namespace

SymbolLookup find_symbol(storage::Repository& repository, const std::string& name) {
  if (auto exact = repository.get_symbol_by_fqn(name)) return {std::move(exact), {}, false};
  // A path, then the name inside the file.
  if (const auto split = name.find("::"); split != std::string::npos && split > 0) {
    std::string path = name.substr(0, split);
    // "./src/a.py" is looked up as "src/a.py".
    if (path.starts_with("./")) path.erase(0, 2);
    const std::string inner = dotted(name.substr(split + 2));
    if (const auto file = repository.get_file_by_path(path); file && file->id() && !inner.empty()) {
      return pick(repository, repository.fqns_ending_with(inner, kShownCandidates + 1, file->id()));
    }
  }
  // The end of a qualified name ("::" read as "." where it names no file).
  const std::string tail = dotted(name);
  // A leading or trailing "::" becomes a dot at the end, which can match no name's end.
  if (tail.empty() || tail.starts_with('.') || tail.ends_with('.')) return {};
  return pick(repository, repository.fqns_ending_with(tail, kShownCandidates + 1));
}

std::string symbol_not_found(const std::string& name, const SymbolLookup& lookup) {
  std::string message = "Symbol not found: " + name;
  if (lookup.candidates.empty()) return message;
  message += "; it names several symbols, give one of them as fqn: ";
  for (std::size_t i = 0; i < lookup.candidates.size(); ++i) {
    if (i > 0) message += ", ";
    message += lookup.candidates[i];
  }
  if (lookup.more_candidates) message += " (and more)";
  return message;
}

}  // namespace quarno::tools

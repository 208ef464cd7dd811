/*
 * Turns three repository analyses into JSON answers: unused symbols, optionally limited to one
 * component; dependency cycles at file or component level; and the callers, files, components and
 * tests that a change to one symbol reaches. Each handler checks its input first and throws
 * ValueError for an unknown component, level or symbol. It then copies the repository's result
 * into fixed fields.
 */
#include "quarno/tools/code_analysis.h"

#include "quarno/common/errors.h"
#include "quarno/storage/repository.h"
#include "quarno/tools/answer_parts.h"
#include "quarno/tools/symbol_names.h"

namespace quarno::tools {

namespace {

// Direct and transitive callers share this one shape; a caller with no file shows null.
Json caller_entries(const std::vector<storage::Repository::Caller>& callers) {
  Json entries = Json::array();
  for (const auto& caller : callers) {
    entries.push_back(Json{{"name", caller.name},
                           {"kind", caller.kind},
                           {"fqn", caller.fqn},
                           {"line", caller.line},
                           {"file", text_or_null(caller.file)},
                           {"depth", caller.depth}});
  }
  return entries;
}

}  // namespace

Json handle_get_dead_code(storage::Repository& repository, const std::optional<std::string>& component,
                          std::int64_t limit, std::int64_t offset) {
  std::optional<std::int64_t> component_id;
  // A component name must resolve to a stored component that has an id; otherwise the call throws
  // instead of listing symbols without the filter.
  if (component) {
    const auto found = repository.get_component_by_name(*component);
    if (!found || !found->id) throw ValueError("Component not found: " + *component);
    component_id = found->id;
  }
  const auto page = repository.get_dead_code(component_id, limit, offset);
  Json dead_symbols = Json::array();
  for (const auto& item : page.items) {
    dead_symbols.push_back(Json{
        {"fqn", item.fqn}, {"name", item.name}, {"kind", item.kind}, {"file", item.file}, {"line", item.line}});
  }
  // total_count and truncated are passed through exactly as the repository's page reports them.
  return Json{{"dead_symbols", std::move(dead_symbols)},
              {"total_count", page.total_count},
              {"truncated", page.truncated}};
}

Json handle_find_circular_dependencies(storage::Repository& repository, const std::string& level) {
  using Level = storage::Repository::CycleLevel;
  // Only "file" and "component" are accepted, and the same string is echoed as each cycle's type.
  if (level != "file" && level != "component") throw ValueError("Invalid level: " + level);
  const auto found = repository.find_circular_dependencies(level == "file" ? Level::file : Level::component);
  Json cycles = Json::array();
  for (const auto& cycle : found.cycles) cycles.push_back(Json{{"nodes", cycle.nodes}, {"type", level}});
  Json answer{{"cycles", std::move(cycles)}, {"cycle_count", found.cycles.size()}};
  // truncated and hint are added only when the search was cut short; otherwise the answer holds
  // just the cycles and cycle_count.
  if (found.truncated) {
    answer["truncated"] = true;
    answer["hint"] = "The shortest cycles are listed; longer ones were not all searched.";
  }
  return answer;
}

Json handle_analyze_impact(storage::Repository& repository, const std::string& fqn, std::int64_t depth,
                           bool include_tests) {
  // The asked name goes through find_symbol, and the impact is analysed for the stored symbol's
  // fqn, not for the text as asked.
  const SymbolLookup lookup = find_symbol(repository, fqn);
  const auto impact = lookup.symbol ? repository.analyze_impact(lookup.symbol->fqn, depth, include_tests) : std::nullopt;
  // A failed lookup and an empty analysis both raise the same not-found message, built from what
  // the lookup found.
  if (!impact) throw ValueError(symbol_not_found(fqn, lookup));
  Json answer = Json::object();
  answer["fqn"] = impact->fqn;
  answer["direct_callers"] = caller_entries(impact->direct_callers);
  answer["transitive_callers"] = caller_entries(impact->transitive_callers);
  answer["affected_files"] = impact->affected_files;
  answer["affected_components"] = impact->affected_components;
  answer["affected_tests"] = impact->affected_tests;
  answer["impact_score"] = impact->impact_score;
  answer["depth"] = impact->depth;
  return answer;
}

}  // namespace quarno::tools

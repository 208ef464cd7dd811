// Models of "find_circular_dependencies" and "analyze_impact".

#include "quarno/server/schemas/requests.h"
#include "quarno/server/schemas/responses.h"

namespace quarno::server::schemas {

// Returns the request model built once, thread-safely, in a function-local static. Its only bound
// member is level, paired with the field named "level".
const RequestModel<FindCircularDependenciesRequest>& FindCircularDependenciesRequest::binding() {
  using R = FindCircularDependenciesRequest;
  // level's default "component" is one of its two one_of values, "component" and "file".
  static const RequestModel<R> m{
      "FindCircularDependenciesRequest",
      "Request model for find_circular_dependencies tool.\n"
      "\n"
      "Find cycles in the dependency graph at component or file level.\n"
      "Circular dependencies can cause maintenance issues and should be\n"
      "refactored when possible.\n"
      "\n"
      "Use this to:\n"
      "    - Identify architectural issues\n"
      "    - Find import cycles that may cause problems\n"
      "    - Plan refactoring to break dependency cycles",
      {
          bind(&R::level, string_field("level")
                              .one_of({"component", "file"})
                              .def("component")
                              .desc("Level at which to detect cycles: 'component' for high-level "
                                    "architecture cycles, 'file' for detailed file-level import "
                                    "cycles.")),
      }};
  return m;
}

// Element record of the cycles list in FindCircularDependenciesResponse. nodes is a string list
// and type a plain string with no one_of values.
const Model& CircularDependencyInfo::model() {
  static const Model m{"CircularDependencyInfo",
                       "Information about a circular dependency cycle.",
                       {
                           string_list_field("nodes"),
                           string_field("type"),
                       }};
  return m;
}

// Calls CircularDependencyInfo::model() during its own static initialisation, so the nested model
// exists first. cycles and cycle_count carry no defaults.
const Model& FindCircularDependenciesResponse::model() {
  static const Model m{"FindCircularDependenciesResponse",
                       "Response model for find_circular_dependencies tool.",
                       {
                           record_list_field("cycles", CircularDependencyInfo::model()),
                           integer_field("cycle_count"),
                       }};
  return m;
}

// Binds fqn, depth and include_tests to members of AnalyzeImpactRequest; only fqn has no def.
const RequestModel<AnalyzeImpactRequest>& AnalyzeImpactRequest::binding() {
  using R = AnalyzeImpactRequest;
  // depth defaults to 3 with ge 1 and le 5, putting the default in the middle of the range.
  // include_tests defaults to false.
  static const RequestModel<R> m{
      "AnalyzeImpactRequest",
      "Request model for analyze_impact tool.\n"
      "\n"
      "Analyze the impact of changing a symbol across the codebase.\n"
      "Traces direct and transitive callers, affected files, and components.\n"
      "\n"
      "Use this to:\n"
      "    - Understand the blast radius before refactoring\n"
      "    - Assess risk of changes in a PR\n"
      "    - Prioritize technical debt based on impact",
      {
          bind(&R::fqn, string_field("fqn").desc("Fully qualified name of the symbol to analyze.")),
          bind(&R::depth, integer_field("depth").def(3).ge(1).le(5).desc(
                              "How deep to traverse the call hierarchy (1-5). 1 = direct impact "
                              "only, 3 = typical, 5 = comprehensive.")),
          bind(&R::include_tests, boolean_field("include_tests")
                                      .def(false)
                                      .desc("Include test files in affected_tests list.")),
      }};
  return m;
}

// One record shape serves both direct_callers and transitive_callers of AnalyzeImpactResponse.
const Model& CallerInfo::model() {
  static const Model m{"CallerInfo",
                       "Information about a caller symbol.",
                       {
                           string_field("name"),
                           string_field("kind"),
                           string_field("fqn"),
                           integer_field("line"),
                           string_field("file"),
                           integer_field("depth"),
                       }};
  return m;
}

// Passes the same CallerInfo::model() reference to both caller lists, so they share one nested
// model object. impact_score is a number field and depth an integer.
const Model& AnalyzeImpactResponse::model() {
  // No field here has a def or or_null.
  static const Model m{"AnalyzeImpactResponse",
                       "Response model for analyze_impact tool.",
                       {
                           string_field("fqn"),
                           record_list_field("direct_callers", CallerInfo::model()),
                           record_list_field("transitive_callers", CallerInfo::model()),
                           string_list_field("affected_files"),
                           string_list_field("affected_components"),
                           string_list_field("affected_tests"),
                           number_field("impact_score"),
                           integer_field("depth"),
                       }};
  // Returned by reference; the static lives until the program exits.
  return m;
}

}  // namespace quarno::server::schemas

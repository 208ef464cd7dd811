// Tool handlers whose implementation has not landed yet. Each answers a value
// error naming the tool, so a client gets a clear error answer instead of a
// failure. A handler leaves this file when its real implementation is added.

#include <string>

#include "quarno/common/errors.h"
#include "quarno/server/schemas/requests.h"
#include "quarno/server/zelvor.h"

namespace quarno::server {

namespace {

[[noreturn]] void not_available(const std::string& tool) {
  throw ValueError("Tool " + tool + " is not available yet in this build of dunvo-quarno");
}

// Arguments are still checked first, so a client learns about a bad call now.
template <class Request>
[[noreturn]] void not_available(const std::string& tool, const Json& arguments) {
  Request::from_arguments(arguments);
  not_available(tool);
}

}  // namespace

Json Zelvor::handle_force_reindex(const Json& arguments) { not_available<schemas::ForceReindexRequest>("force_reindex", arguments); }
Json Zelvor::handle_get_dead_code(const Json& arguments) { not_available<schemas::GetDeadCodeRequest>("get_dead_code", arguments); }
Json Zelvor::handle_find_circular_dependencies(const Json& arguments) { not_available<schemas::FindCircularDependenciesRequest>("find_circular_dependencies", arguments); }
Json Zelvor::handle_analyze_impact(const Json& arguments) { not_available<schemas::AnalyzeImpactRequest>("analyze_impact", arguments); }
Json Zelvor::handle_get_tests_for(const Json& arguments) { not_available<schemas::GetTestsForRequest>("get_tests_for", arguments); }
Json Zelvor::handle_get_code_for_test(const Json& arguments) { not_available<schemas::GetCodeForTestRequest>("get_code_for_test", arguments); }
Json Zelvor::handle_store_understanding(const Json& arguments) { not_available<schemas::StoreUnderstandingRequest>("store_understanding", arguments); }
Json Zelvor::handle_recall_understanding(const Json& arguments) { not_available<schemas::RecallUnderstandingRequest>("recall_understanding", arguments); }
Json Zelvor::handle_get_understanding_stats(const Json&) { not_available("get_understanding_stats"); }
Json Zelvor::handle_invalidate_understanding(const Json& arguments) { not_available<schemas::InvalidateUnderstandingRequest>("invalidate_understanding", arguments); }
Json Zelvor::handle_build_delta_context_pack(const Json& arguments) { not_available<schemas::BuildDeltaContextPackRequest>("build_delta_context_pack", arguments); }
Json Zelvor::handle_map_trace_to_symbols(const Json& arguments) { not_available<schemas::MapTraceToSymbolsRequest>("map_trace_to_symbols", arguments); }
Json Zelvor::handle_get_recommended_tests(const Json& arguments) { not_available<schemas::GetRecommendedTestsRequest>("get_recommended_tests", arguments); }
Json Zelvor::handle_build_doc_pack(const Json& arguments) { not_available<schemas::BuildDocPackRequest>("build_doc_pack", arguments); }

}  // namespace quarno::server

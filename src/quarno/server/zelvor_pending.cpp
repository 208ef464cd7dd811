// Tool handlers whose implementation has not landed yet. Each answers a value
// error naming the tool, so a client gets a clear error answer instead of a
// failure. A handler leaves this file when its real implementation is added.

#include <string>

#include "quarno/common/errors.h"
#include "quarno/server/zelvor.h"

namespace quarno::server {

namespace {

[[noreturn]] void not_available(const std::string& tool) {
  throw ValueError("Tool " + tool + " is not available yet in this build of dunvo-quarno");
}

}  // namespace

Json Zelvor::handle_force_reindex(const Json&) { not_available("force_reindex"); }
Json Zelvor::handle_get_dead_code(const Json&) { not_available("get_dead_code"); }
Json Zelvor::handle_find_circular_dependencies(const Json&) { not_available("find_circular_dependencies"); }
Json Zelvor::handle_analyze_impact(const Json&) { not_available("analyze_impact"); }
Json Zelvor::handle_get_duplicate_code(const Json&) { not_available("get_duplicate_code"); }
Json Zelvor::handle_get_tests_for(const Json&) { not_available("get_tests_for"); }
Json Zelvor::handle_get_code_for_test(const Json&) { not_available("get_code_for_test"); }
Json Zelvor::handle_get_file_imports(const Json&) { not_available("get_file_imports"); }
Json Zelvor::handle_search_code(const Json&) { not_available("search_code"); }
Json Zelvor::handle_get_recent_changes(const Json&) { not_available("get_recent_changes"); }
Json Zelvor::handle_get_hotspots(const Json&) { not_available("get_hotspots"); }
Json Zelvor::handle_get_branch_diff(const Json&) { not_available("get_branch_diff"); }
Json Zelvor::handle_get_type_hierarchy(const Json&) { not_available("get_type_hierarchy"); }
Json Zelvor::handle_get_related_files(const Json&) { not_available("get_related_files"); }
Json Zelvor::handle_find_similar(const Json&) { not_available("find_similar"); }
Json Zelvor::handle_store_understanding(const Json&) { not_available("store_understanding"); }
Json Zelvor::handle_recall_understanding(const Json&) { not_available("recall_understanding"); }
Json Zelvor::handle_get_understanding_stats(const Json&) { not_available("get_understanding_stats"); }
Json Zelvor::handle_invalidate_understanding(const Json&) { not_available("invalidate_understanding"); }
Json Zelvor::handle_build_delta_context_pack(const Json&) { not_available("build_delta_context_pack"); }
Json Zelvor::handle_map_trace_to_symbols(const Json&) { not_available("map_trace_to_symbols"); }
Json Zelvor::handle_get_recommended_tests(const Json&) { not_available("get_recommended_tests"); }
Json Zelvor::handle_build_doc_pack(const Json&) { not_available("build_doc_pack"); }

}  // namespace quarno::server

// Latency of the tools that read git on an existing index: recommended tests
// and the delta context pack against a base, and hotspots over the whole
// history with the page after it (served from the same log pass). Each call
// is timed once, cold first, then warm.
//
//   git_tools_bench <index.db> <repo root> <base ref>

#include <chrono>
#include <cstdio>
#include <string>

#include "quarno/common/logging.h"
#include "quarno/server/tool_server.h"
#include "quarno/storage/repository.h"

namespace {

using quarno::Json;

void timed(quarno::server::ToolServer& server, const char* label, const std::string& tool, const Json& arguments) {
  const auto start = std::chrono::steady_clock::now();
  const Json result = server.dispatch_tool(tool, arguments);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  std::string detail;
  if (result.contains("error")) detail = " error: " + result["error"].dump();
  else if (result.contains("total_count")) detail = " total_count=" + result["total_count"].dump();
  else if (result.contains("symbols")) detail = " symbols=" + std::to_string(result["symbols"].size());
  std::printf("%-48s %9.1f ms%s\n", label, took.count(), detail.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <index.db> <repo root> <base ref>\n", argv[0]);
    return 2;
  }
  quarno::set_log_level(spdlog::level::warn);
  quarno::storage::Repository repo(argv[1]);
  quarno::server::ToolServer server(repo, std::filesystem::path(argv[2]));
  const std::string base = argv[3];

  timed(server, "get_recommended_tests (transitive)", "get_recommended_tests", Json{{"base_branch", base}});
  timed(server, "get_recommended_tests (transitive, again)", "get_recommended_tests", Json{{"base_branch", base}});
  timed(server, "get_recommended_tests (limit 5)", "get_recommended_tests",
        Json{{"base_branch", base}, {"limit", 5}});
  timed(server, "get_recommended_tests (direct only)", "get_recommended_tests",
        Json{{"base_branch", base}, {"include_transitive", false}});
  timed(server, "build_delta_context_pack", "build_delta_context_pack",
        Json{{"base_branch", base}, {"include_snippets", true}});
  timed(server, "get_hotspots since 100y", "get_hotspots", Json{{"since", "100y"}});
  timed(server, "get_hotspots since 100y, next page", "get_hotspots", Json{{"since", "100y"}, {"offset", 20}});
  timed(server, "get_recent_changes since 100y", "get_recent_changes", Json{{"since", "100y"}});
  timed(server, "get_recent_changes since 100y, next page", "get_recent_changes",
        Json{{"since", "100y"}, {"offset", 50}});
  timed(server, "get_branch_diff with symbols", "get_branch_diff",
        Json{{"base_branch", base}, {"include_symbols", true}});
  return 0;
}

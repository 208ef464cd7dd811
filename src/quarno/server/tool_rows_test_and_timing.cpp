// Which tests cover which code, and how the tools themselves perform.

#include "quarno/server/schemas/requests.h"
#include "quarno/server/tool_rows.h"

namespace quarno::server {

// Returns the rows that link tests to code, plus the row reporting on the tools' own timings.
std::vector<ToolRow> test_and_timing_tool_rows() {
  // get_tool_performance_stats reads Reads::kOther rather than the index. It still goes off the
  // event loop, and while no store is in place it is held like the index readers, because that
  // hold covers every tool not marked kServerState.
  return {
    {.name = "get_tests_for",
     .request = &schemas::GetTestsForRequest::model(),
     .title = "Get tests for",
     .summary = "Find the test files that exercise a source file.",
     .details =
         "Use after changing a file to know which tests to run or update. Each entry gives a test "
         "file and the symbols of the source file it imports or uses, with the line of the first; "
         "the tests tied most closely come first (named for the file, then by the symbols they "
         "use). include_indirect adds the tests of the files that use it, nearest first.",
     .hints = kReadsOnly,
     .reads = Reads::kIndex,
     .handle = &call<&ToolServer::handle_get_tests_for>},
    {.name = "get_code_for_test",
     .request = &schemas::GetCodeForTestRequest::model(),
     .title = "Get code for test",
     .summary = "Find the source files that a test file covers.",
     .details = "Use when a test fails to jump to the code under test.",
     .hints = kReadsOnly,
     .reads = Reads::kIndex,
     .handle = &call<&ToolServer::handle_get_code_for_test>},
    {.name = "get_tool_performance_stats",
     .request = nullptr,
     .title = "Tool performance stats",
     .summary =
         "Report how often each tool was called, how long the calls took and how many failed.",
     .details =
         "For diagnosing slow or failing tools. Each entry gives the call count, average, 95th "
         "percentile, minimum and maximum latency in milliseconds, and the error count.",
     .hints = kReadsOnly,
     .reads = Reads::kOther,
     .handle = &call<&ToolServer::handle_get_tool_performance_stats>},
  };
}

}  // namespace quarno::server

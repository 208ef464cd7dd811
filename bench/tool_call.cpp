// One tool call on an existing index, timed, for profiling a single tool
// without the stdio layer around it (run it under perf).
//
//   tool_call <index.db> <repo root> <tool> <arguments as JSON> [times]

#include <chrono>
#include <cstdio>
#include <string>

#include "quarno/common/logging.h"
#include "quarno/server/tool_server.h"
#include "quarno/storage/repository.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s <index.db> <repo root> <tool> <arguments> [times]\n", argv[0]);
    return 2;
  }
  quarno::set_log_level(spdlog::level::warn);
  quarno::storage::Repository repo(argv[1]);
  quarno::server::ToolServer server(repo, std::filesystem::path(argv[2]));
  const auto arguments = quarno::Json::parse(argv[4]);
  const int times = argc > 5 ? std::stoi(argv[5]) : 1;
  for (int i = 0; i < times; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const quarno::Json result = server.dispatch_tool(argv[3], arguments);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("%9.1f ms  %zu bytes\n", took.count(), result.dump().size());
  }
  return 0;
}

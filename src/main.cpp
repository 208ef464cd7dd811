// dunvo-quarno command line: serve (MCP over stdio) and index.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "quarno/app/index_command.h"
#include "quarno/app/serve_command.h"
#include "quarno/common/allocator.h"

namespace {

constexpr const char* kUsage =
    "usage: dunvo-quarno <command> [options]\n"
    "\n"
    "commands:\n"
    "  serve [--repo DIR] [--db PATH]   serve the MCP tools on stdin/stdout\n"
    "  index [--repo DIR] [--full]      bring the index of DIR up to date\n"
    "\n"
    "options:\n"
    "  --help      show this text\n"
    "  --version   show the version\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  if (args[0] == "--version") {
    std::printf("dunvo-quarno %s\n", QUARNO_VERSION);
    return 0;
  }
  quarno::keep_freed_memory();
  if (args[0] == "serve") return quarno::app::run_serve_command({args.begin() + 1, args.end()});
  if (args[0] == "index") return quarno::app::run_index_command({args.begin() + 1, args.end()});
  std::fprintf(stderr, "dunvo-quarno: unknown command '%s'\n\n%s", args[0].c_str(), kUsage);
  return 2;
}

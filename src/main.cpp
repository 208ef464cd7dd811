// dunvo-quarno command line: serve (MCP over stdio) and index.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "quarno/app/command_line.h"
#include "quarno/app/index_command.h"
#include "quarno/app/serve_command.h"
#include "quarno/common/allocator.h"

namespace {

// Printed on stdout when help is asked for (status 0), and on stderr for a missing or unknown
// command (status 2).
constexpr const char* kUsage =
    "usage: dunvo-quarno <command> [options]\n"
    "\n"
    "commands:\n"
    "  serve [--repo DIR] [--db PATH] [--no-watch]\n"
    "                    serve the MCP tools on stdin/stdout, following the working tree\n"
    "                    unless --no-watch is given\n"
    "  index [--repo DIR] [--full]\n"
    "                    bring the index of DIR up to date and exit\n"
    "\n"
    "options:\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "\n"
    "Each command takes --help; DIR defaults to the current directory.\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const auto has = [&args](const char* word) {
    return std::find(args.begin(), args.end(), word) != args.end();
  };
  // The command must be the first word. The heap settings are made before the command runs: serve
  // applies all three.
  if (!args.empty() && args[0] == "serve") {
    quarno::ask_for_huge_pages(argv);
    quarno::keep_freed_memory();
    quarno::keep_freed_memory_only_while_indexing();
    return quarno::app::run_serve_command({args.begin() + 1, args.end()});
  }
  if (!args.empty() && args[0] == "index") {
    // index requests huge pages only when index_reads_whole_tree says its options read the whole
    // tree.
    if (quarno::app::index_reads_whole_tree({args.begin() + 1, args.end()})) quarno::ask_for_huge_pages(argv);
    quarno::keep_freed_memory();
    return quarno::app::run_index_command({args.begin() + 1, args.end()});
  }
  // Asking for help or the version is never an error, wherever it stands.
  if (has("--help") || has("-h") || (!args.empty() && args[0] == "help")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Checked after help, so "--help --version" prints the usage; like help, it is found anywhere on
  // the line.
  if (has("--version")) return quarno::app::print_version();
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Reached when the first word is neither serve, index nor help and no help or version was asked
  // for.
  std::fprintf(stderr, "dunvo-quarno: unknown command '%s'\n\n%s", args[0].c_str(), kUsage);
  return 2;
}

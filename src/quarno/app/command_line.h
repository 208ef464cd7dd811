#pragma once
// The words after a command's name: its options ("--name", "--name VALUE" or
// "--name=VALUE"), and the two requests every command honours wherever they
// stand, --help (-h) and --version.

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace quarno::app {

struct OptionSpec {
  const char* name;  // with its dashes: "--repo"
  bool takes_value;
};

struct CommandLine {
  bool help = false;
  bool version = false;
  std::map<std::string, std::string> values;  // options that take a value
  std::set<std::string> flags;                // options without one
  std::optional<std::string> problem;         // the first word that does not fit
};

CommandLine parse_command_line(const std::vector<std::string>& args,
                               std::span<const OptionSpec> options);

// Prints "dunvo-quarno <version>" on stdout; the exit status of --version.
int print_version();

// Answers --help, --version or a problem the way every command does: the
// usage on stdout (0), the version (0), or the problem and the usage on
// stderr (2). None when the command should run.
std::optional<int> answer_without_running(const CommandLine& line, const char* command,
                                          const char* usage);

}  // namespace quarno::app

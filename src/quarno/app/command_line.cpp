/*
 * Turns the words after a command's name into a CommandLine and decides whether the command should
 * run. parse_command_line sets help and version first, then matches each remaining word against
 * the command's OptionSpec list, filling values and flags and keeping only the first mismatch as
 * the problem. answer_without_running then checks help, version and the problem, in that order,
 * and returns a status only when the command should not run. print_version is also the answer to
 * --version.
 */
#include "quarno/app/command_line.h"

#include <algorithm>
#include <cstdio>

namespace quarno::app {

CommandLine parse_command_line(const std::vector<std::string>& args,
                               std::span<const OptionSpec> options) {
  CommandLine line;
  const auto asked = [&](std::initializer_list<const char*> words) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& arg) {
      return std::find(words.begin(), words.end(), arg) != words.end();
    });
  };
  // Looked for first, so that no option takes them as its value.
  line.help = asked({"--help", "-h"});
  line.version = asked({"--version"});
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--help" || word == "-h" || word == "--version") continue;
    const auto equals = word.find('=');
    // Only words starting with "--" are cut at '='; any other word is compared whole, so "-x=1"
    // matches only a spec named exactly "-x=1".
    const std::string name = word.starts_with("--") ? word.substr(0, equals) : word;
    const auto spec = std::find_if(options.begin(), options.end(),
                                   [&](const OptionSpec& option) { return name == option.name; });
    if (spec == options.end()) {
      // Parsing goes on after a problem, so later words still fill values and flags; only the
      // first message is kept.
      if (!line.problem) line.problem = "unknown argument '" + word + "'";
      continue;
    }
    if (!spec->takes_value) {
      if (equals != std::string::npos) {
        // For example "--no-watch=1" gives "--no-watch takes no value", if --no-watch is a flag.
        if (!line.problem) line.problem = name + " takes no value";
        continue;
      }
      line.flags.insert(name);
      continue;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = word.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // The next word is consumed as the value whatever it holds, and the loop then skips it.
      value = args[++i];
    }
    // This covers a value-taking option as the last word and an explicit empty value such as
    // "--db=".
    if (value.empty()) {
      if (!line.problem) line.problem = name + " needs a value";
      continue;
    }
    // A repeated option keeps its last value.
    line.values[name] = value;
  }
  return line;
}

int print_version() {
  std::printf("dunvo-quarno %s\n", QUARNO_VERSION);
  return 0;
}

std::optional<int> answer_without_running(const CommandLine& line, const char* command,
                                          const char* usage) {
  // Asking for help is never an error, whatever else the line holds.
  if (line.help) {
    std::fputs(usage, stdout);
    return 0;
  }
  // Reached only without --help, so a line holding both prints the usage.
  if (line.version) return print_version();
  if (line.problem) {
    // The problem goes first and the usage after it, both on stderr.
    std::fprintf(stderr, "dunvo-quarno %s: %s\n%s", command, line.problem->c_str(), usage);
    return 2;
  }
  return std::nullopt;
}

}  // namespace quarno::app

/*
 * Decides whether a path names a data, configuration, build or documentation file. The bare file
 * name is checked first against the known configuration file names, then its last extension is
 * checked against a fixed lower-case table.
 */
#include "quarno/tools/api_filter.h"

#include <algorithm>

#include "quarno/common/utf8.h"
#include "quarno/engines/languages.h"

namespace quarno::tools {

const std::vector<std::string>& NON_API_EXTENSIONS() {
  // As a function-local static, the table is built on the first call and shared by every caller
  // after that.
  static const std::vector<std::string> extensions = {
      ".json", ".yaml", ".yml",   ".toml",     ".xml",  ".csproj", ".props", ".targets",
      ".ini",  ".cfg",  ".conf",  ".env",      ".md",   ".markdown", ".rst", ".txt",
      ".sql",  ".gradle", ".sh",  ".bash",     ".zsh",  ".lock",   ".mod",   ".sum",
  };
  return extensions;
}

namespace {

std::string_view file_name_of(std::string_view path) {
  // Both separators are searched, so "a\b/c.yml" yields "c.yml".
  const auto cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

bool is_non_api_file(std::string_view file_path) {
  const std::string_view name = file_name_of(file_path);
  for (const auto& [config_name, language] : engines::CONFIG_FILENAMES()) {
    if (name == config_name) return true;
  }
  // Only the last dot counts, so "app.config.json" gives ".json"; ".env" alone gives ".env"; a
  // name with no dot that is not a configuration name counts as API code.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  // The extension is lower-cased so that ".YML" matches ".yml".
  const std::string ext = utf8::ascii_lower(name.substr(dot));
  const auto& table = NON_API_EXTENSIONS();
  return std::find(table.begin(), table.end(), ext) != table.end();
}

}  // namespace quarno::tools

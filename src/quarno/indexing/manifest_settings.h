#pragma once
// The settings of a manifest's text as a list of (key path, value) pairs, in
// the text's order, for a family's link rules to pick what its module map
// needs from (link_rules.h, read_manifest). A value is a scalar as written,
// strings unquoted; an array's items are keyed by their position ("0", "1").
//   TOML   [tool.poetry] packages = [{ include = "x", from = "src" }]
//          -> {"tool", "poetry", "packages", "0", "from"} = "src"
//   INI    [options] package_dir = <newline> =src
//          -> {"options", "package_dir"} = "=src" (continued lines joined by '\n', trimmed)
//   JSON   {"compilerOptions": {"paths": {"@a/*": ["src/a/*"]}}} (comments allowed)
//          -> {"compilerOptions", "paths", "@a/*", "0"} = "src/a/*"
// A text that does not parse gives the settings read before the fault (TOML,
// INI) or none (JSON): a manifest being edited declares what it declares.

#include <string>
#include <string_view>
#include <vector>

namespace quarno::indexing {

struct ManifestSetting {
  std::vector<std::string> path;
  std::string value;
};
using ManifestSettings = std::vector<ManifestSetting>;

ManifestSettings toml_settings(std::string_view text);
ManifestSettings ini_settings(std::string_view text);
ManifestSettings json_settings(std::string_view text);

// Whether a setting's key path begins with `prefix`.
bool under(const ManifestSetting& setting, const std::vector<std::string_view>& prefix);

}  // namespace quarno::indexing

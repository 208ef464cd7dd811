#pragma once
// Language registry: which files are indexed, under which language word, and
// the compiled tree-sitter grammar of each word that has one.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct TSLanguage;

namespace quarno::engines {

// language word -> extensions (with the leading dot), in a fixed order of languages
using ExtensionTable = std::vector<std::pair<std::string, std::vector<std::string>>>;
const ExtensionTable& LANGUAGE_EXTENSIONS();

// exact file name -> language word, indexed whatever the extension
using ConfigFilenameTable = std::vector<std::pair<std::string, std::string>>;
const ConfigFilenameTable& CONFIG_FILENAMES();

// Languages whose symbols may be the target of an edge.
const std::set<std::string>& CODE_LANGUAGES();

// The language word of a path (by exact file name, then by extension), or none.
std::optional<std::string> detect_language(std::string_view path);

// The compiled grammar of a language word, or null when it has none. Thread-safe.
const TSLanguage* get_language(std::string_view language);

bool is_supported(std::string_view path);

}  // namespace quarno::engines

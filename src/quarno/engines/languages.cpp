/*
 * Maps file paths to language names, and language names to tree-sitter grammars. detect_language
 * first matches the file name against CONFIG_FILENAMES, then matches its last extension against
 * LANGUAGE_EXTENSIONS. get_language finds a grammar by name in kGrammars. Some detected names,
 * such as config, gradle, shell, makefile and dockerfile, have no grammar row. For those files
 * get_language returns nullptr, even though is_supported is true.
 */
#include "quarno/engines/languages.h"

#include <algorithm>

extern "C" {
const TSLanguage* tree_sitter_python();
const TSLanguage* tree_sitter_javascript();
const TSLanguage* tree_sitter_typescript();
const TSLanguage* tree_sitter_tsx();
const TSLanguage* tree_sitter_java();
const TSLanguage* tree_sitter_go();
const TSLanguage* tree_sitter_c_sharp();
const TSLanguage* tree_sitter_rust();
const TSLanguage* tree_sitter_ruby();
const TSLanguage* tree_sitter_php();
const TSLanguage* tree_sitter_SQL();
const TSLanguage* tree_sitter_markdown();
const TSLanguage* tree_sitter_xml();
const TSLanguage* tree_sitter_json();
const TSLanguage* tree_sitter_yaml();
const TSLanguage* tree_sitter_toml();
}

namespace quarno::engines {
namespace {

// factory is called again on each lookup; nothing is cached here.
struct GrammarRow {
  std::string_view language;
  const TSLanguage* (*factory)();
};

// Lookup scans this table linearly; each name appears once.
constexpr GrammarRow kGrammars[] = {
    {"typescript", tree_sitter_typescript}, {"javascript", tree_sitter_javascript},
    {"python", tree_sitter_python},         {"tsx", tree_sitter_tsx},
    {"java", tree_sitter_java},             {"go", tree_sitter_go},
    {"csharp", tree_sitter_c_sharp},        {"rust", tree_sitter_rust},
    {"ruby", tree_sitter_ruby},             {"php", tree_sitter_php},
    {"sql", tree_sitter_SQL},               {"xml", tree_sitter_xml},
    {"json", tree_sitter_json},             {"yaml", tree_sitter_yaml},
    {"toml", tree_sitter_toml},             {"markdown", tree_sitter_markdown},
};

std::string_view file_name_of(std::string_view path) {
  // Both separators count, so "src\\a.py" gives "a.py".
  auto pos = path.find_last_of("/\\");
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

}  // namespace

const std::set<std::string>& CODE_LANGUAGES() {
  // Data and markup languages (xml, json, yaml, toml and markdown) are left out even though they
  // have grammars.
  static const std::set<std::string> languages = {"csharp", "go",     "java",  "javascript",
                                                  "php",    "python", "ruby",  "rust",
                                                  "sql",    "tsx",    "typescript"};
  return languages;
}

const ExtensionTable& LANGUAGE_EXTENSIONS() {
  // Extensions keep their leading dot and are matched case-sensitively, so ".PY" finds nothing.
  static const ExtensionTable table = {
      {"typescript", {".ts", ".mts", ".cts"}},
      {"javascript", {".js", ".jsx", ".mjs", ".cjs"}},
      {"python", {".py", ".pyi"}},
      {"tsx", {".tsx"}},
      {"java", {".java"}},
      {"go", {".go"}},
      {"csharp", {".cs"}},
      {"rust", {".rs"}},
      {"ruby", {".rb", ".rake"}},
      {"php", {".php"}},
      {"sql", {".sql"}},
      {"xml", {".xml", ".csproj", ".props", ".targets"}},
      {"json", {".json"}},
      {"yaml", {".yaml", ".yml"}},
      {"toml", {".toml"}},
      {"config", {".ini", ".cfg", ".conf"}},
      {"gradle", {".gradle"}},
      {"shell", {".sh", ".bash", ".zsh"}},
      {"markdown", {".md", ".markdown"}},
  };
  return table;
}

const ConfigFilenameTable& CONFIG_FILENAMES() {
  // Secret-bearing files (.env and friends) are deliberately absent.
  static const ConfigFilenameTable table = {
      {"Dockerfile", "dockerfile"},       {"Makefile", "makefile"},
      {"makefile", "makefile"},           {"GNUmakefile", "makefile"},
      {"go.mod", "gomod"},                {"go.sum", "gosum"},
      {".gitignore", "gitignore"},        {".gitattributes", "gitattributes"},
      {"build.gradle", "gradle"},         {"settings.gradle", "gradle"},
  };
  return table;
}

std::optional<std::string> detect_language(std::string_view path) {
  const std::string_view name = file_name_of(path);
  // Exact file names come before extensions, so "go.mod" is gomod and "build.gradle" matches by
  // name.
  for (const auto& [file_name, language] : CONFIG_FILENAMES()) {
    if (name == file_name) return language;
  }
  const auto dot = name.rfind('.');
  // A leading dot alone is not an extension, so ".bashrc" has none. Only the last dot counts:
  // "a.tar.gz" is looked up as ".gz".
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view ext = name.substr(dot);
  std::optional<std::string> found;
  // A later language wins when two list the same extension, as with the inverted table.
  for (const auto& [language, extensions] : LANGUAGE_EXTENSIONS()) {
    // There is no break: every language is checked, and the last match is kept.
    if (std::find(extensions.begin(), extensions.end(), ext) != extensions.end()) found = language;
  }
  return found;
}

const TSLanguage* get_language(std::string_view language) {
  for (const auto& row : kGrammars) {
    if (row.language == language) return row.factory();
  }
  // Names without a grammar row, such as "config" or "shell", get nullptr.
  return nullptr;
}

bool is_supported(std::string_view path) { return detect_language(path).has_value(); }

}  // namespace quarno::engines

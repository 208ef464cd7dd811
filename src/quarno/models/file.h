#pragma once
// The record of one indexed source file and the vocabulary of language words
// the indexer assigns to files.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "quarno/common/datetime.h"
#include "quarno/models/row.h"

namespace quarno::models {

// Language words, in declaration order. A language is always held as plain
// text: a File keeps whatever word it is given.
namespace Language {
inline constexpr std::string_view TYPESCRIPT = "typescript";
inline constexpr std::string_view JAVASCRIPT = "javascript";
inline constexpr std::string_view PYTHON = "python";
inline constexpr std::string_view TSX = "tsx";
inline constexpr std::string_view JAVA = "java";
inline constexpr std::string_view GO = "go";
inline constexpr std::string_view CSHARP = "csharp";
inline constexpr std::string_view RUST = "rust";
inline constexpr std::string_view RUBY = "ruby";
inline constexpr std::string_view PHP = "php";
inline constexpr std::string_view SQL = "sql";
inline constexpr std::string_view XML = "xml";
inline constexpr std::string_view JSON = "json";
inline constexpr std::string_view YAML = "yaml";
inline constexpr std::string_view TOML = "toml";
inline constexpr std::string_view ENV = "env";
inline constexpr std::string_view CONFIG = "config";
inline constexpr std::string_view DOCKERFILE = "dockerfile";
inline constexpr std::string_view MAKEFILE = "makefile";
inline constexpr std::string_view GOMOD = "gomod";
inline constexpr std::string_view GOSUM = "gosum";
inline constexpr std::string_view GRADLE = "gradle";
inline constexpr std::string_view SHELL = "shell";
inline constexpr std::string_view GITIGNORE = "gitignore";
inline constexpr std::string_view GITATTRIBUTES = "gitattributes";
inline constexpr std::string_view MARKDOWN = "markdown";
}  // namespace Language

// The 26 language words in declaration order.
const std::array<std::string_view, 26>& VALID_LANGUAGES();
// Exact comparison: case matters.
bool is_valid_language(std::string_view lang);

// Immutable once built: every field is const-initialised by the checking
// constructor, and a changed file is stored as a new value.
class File {
 public:
  // Throws ValueError: a path starting with "/" or "\", or a content_hash
  // that is not exactly 64 characters.
  File(std::optional<std::int64_t> id, std::string path, std::string language,
       std::string content_hash, std::optional<double> file_mtime = std::nullopt,
       std::optional<std::int64_t> component_id = std::nullopt,
       std::optional<DateTime> indexed_at = std::nullopt);

  // From the store's 7-column row: id, path, language, content_hash,
  // file_mtime, component_id, indexed_at (ISO text, date-time or null).
  static File from_row(const Row& row);

  const std::optional<std::int64_t>& id() const { return id_; }
  const std::string& path() const { return path_; }
  const std::string& language() const { return language_; }
  const std::string& content_hash() const { return content_hash_; }
  const std::optional<double>& file_mtime() const { return file_mtime_; }
  const std::optional<std::int64_t>& component_id() const { return component_id_; }
  const std::optional<DateTime>& indexed_at() const { return indexed_at_; }

  bool operator==(const File&) const = default;

 private:
  std::optional<std::int64_t> id_;
  std::string path_;
  std::string language_;
  std::string content_hash_;
  std::optional<double> file_mtime_;
  std::optional<std::int64_t> component_id_;
  std::optional<DateTime> indexed_at_;
};

}  // namespace quarno::models

template <>
struct std::hash<quarno::models::File> {
  std::size_t operator()(const quarno::models::File& f) const noexcept;
};

/*
 * Defines the language-word lookup, the checking constructor and row factory of File, and a hash
 * over all its fields. from_row reads the seven columns through the typed readers of row.h and
 * passes them to the constructor, so a stored row goes through the same path and hash checks as a
 * freshly built File. The hash mixes the same fields that operator== compares, so equal files hash
 * alike.
 */
#include "quarno/models/file.h"

#include <algorithm>
#include <utility>

#include "quarno/common/errors.h"
#include "quarno/common/utf8.h"

namespace quarno::models {

// A function-local static constexpr array, so every call returns a reference to the same 26 words
// and nothing is built per call.
const std::array<std::string_view, 26>& VALID_LANGUAGES() {
  static constexpr std::array<std::string_view, 26> kWords = {
      Language::TYPESCRIPT, Language::JAVASCRIPT, Language::PYTHON,     Language::TSX,
      Language::JAVA,       Language::GO,         Language::CSHARP,     Language::RUST,
      Language::RUBY,       Language::PHP,        Language::SQL,        Language::XML,
      Language::JSON,       Language::YAML,       Language::TOML,       Language::ENV,
      Language::CONFIG,     Language::DOCKERFILE, Language::MAKEFILE,   Language::GOMOD,
      Language::GOSUM,      Language::GRADLE,     Language::SHELL,      Language::GITIGNORE,
      Language::GITATTRIBUTES, Language::MARKDOWN};
  return kWords;
}

bool is_valid_language(std::string_view lang) {
  const auto& words = VALID_LANGUAGES();
  return std::find(words.begin(), words.end(), lang) != words.end();
}

File::File(std::optional<std::int64_t> id, std::string path, std::string language,
           std::string content_hash, std::optional<double> file_mtime,
           std::optional<std::int64_t> component_id, std::optional<DateTime> indexed_at)
    : id_(id),
      path_(std::move(path)),
      language_(std::move(language)),
      content_hash_(std::move(content_hash)),
      file_mtime_(file_mtime),
      component_id_(component_id),
      indexed_at_(std::move(indexed_at)) {
  // An empty path is not rejected here; only a leading slash or backslash throws, so "/src/a.py"
  // fails while "src/a.py" passes.
  if (!path_.empty() && (path_.front() == '/' || path_.front() == '\\')) {
    throw ValueError("Path must be relative, got: " + path_);
  }
  // Only the length is checked, not the digits: any 64 characters pass, while a 63-character hash
  // throws with 63 in the message.
  const std::size_t hash_length = utf8::length(content_hash_);
  if (hash_length != 64) {
    throw ValueError("content_hash must be 64 characters (SHA256 hex), got " +
                     std::to_string(hash_length));
  }
}

File File::from_row(const Row& row) {
  if (row.size() != 7) {
    throw ValueError("File.from_row requires exactly 7 elements, got " +
                     std::to_string(row.size()));
  }
  constexpr const char* kRecord = "File";
  // The date-time column is converted into a local before the call, so its conversion runs ahead
  // of the other columns' conversions.
  auto indexed_at = row_optional_datetime(row, 6, kRecord);
  return File(row_optional_int(row, 0, kRecord), row_text(row, 1, kRecord),
              row_text(row, 2, kRecord), row_text(row, 3, kRecord),
              row_optional_real(row, 4, kRecord), row_optional_int(row, 5, kRecord),
              std::move(indexed_at));
}

}  // namespace quarno::models

std::size_t std::hash<quarno::models::File>::operator()(
    const quarno::models::File& f) const noexcept {
  std::size_t h = 0;
  // Each field's hash is folded into h in turn, so the result depends on the order of the fields
  // as well as on their values.
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<std::optional<std::int64_t>>{}(f.id()));
  mix(std::hash<std::string>{}(f.path()));
  mix(std::hash<std::string>{}(f.language()));
  mix(std::hash<std::string>{}(f.content_hash()));
  mix(std::hash<std::optional<double>>{}(f.file_mtime()));
  mix(std::hash<std::optional<std::int64_t>>{}(f.component_id()));
  // indexed_at is hashed through its ISO text; an absent one mixes in 0, which still changes h.
  mix(f.indexed_at() ? std::hash<std::string>{}(f.indexed_at()->isoformat()) : 0);
  return h;
}

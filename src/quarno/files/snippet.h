#pragma once
// Source excerpts of indexed symbols, read from the working tree through the
// safe reader.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarno::files {

// A text prepared once for taking any number of snippets from it: invalid
// UTF-8 replaced, line ends normalised (CR LF and a lone CR become LF), the
// start of every line found.
class SnippetSource {
 public:
  explicit SnippetSource(std::string_view bytes);
  // Lines start_line..end_line (1-based, inclusive; a start below 1 counts as
  // 1), at most max_lines of them counted from the start, joined with their
  // line ends and stripped of trailing white space.
  std::string snippet(long long start_line, long long end_line, long long max_lines = 30) const;

 private:
  std::string text_;
  std::vector<std::size_t> starts_;
};

// One snippet of a text: SnippetSource(bytes).snippet(...).
std::string snippet_from_text(std::string_view bytes, long long start_line, long long end_line,
                              long long max_lines = 30);

// The lines of a declaration before its own first line, the one its
// signature was taken from: its annotations, attributes and leading comments,
// joined with LF. Empty when the span begins on that line, or when the text
// no longer holds it within the span's first lines (the file changed).
std::string declaration_head(std::string_view bytes, long long start_line, long long end_line,
                             std::string_view signature);

// The bytes of a file under the repository root, or nullopt when the file
// cannot be read safely (the same cases as read_snippet below).
std::optional<std::string> read_bytes_in_root(const std::filesystem::path& file_path,
                                              const std::filesystem::path& repo_root);

// The snippet of a file under the repository root, or nullopt when the file
// cannot be read safely: missing, a directory, a symbolic link, outside the
// root, too large, or any system failure.
std::optional<std::string> read_snippet(const std::filesystem::path& file_path,
                                        const std::filesystem::path& repo_root,
                                        long long start_line, long long end_line,
                                        long long max_lines = 30);

}  // namespace quarno::files

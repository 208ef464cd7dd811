/*
 * Builds source excerpts. SnippetSource decodes the bytes once with invalid UTF-8 replaced, turns
 * CR LF and lone CR into LF, and records where each line starts, so snippet cuts any range with
 * two index lookups. declaration_head searches such a snippet for the signature's line and returns
 * what precedes it. read_bytes_in_root and read_snippet read through read_file_in_root and turn
 * its refusals into nullopt.
 */
#include "quarno/files/snippet.h"

#include <algorithm>

#include "quarno/common/errors.h"
#include "quarno/common/utf8.h"
#include "quarno/files/safe_reader.h"
#include "quarno/files/symlink_error.h"

namespace quarno::files {

SnippetSource::SnippetSource(std::string_view bytes) {
  const std::string text = utf8::decode_replace(bytes);
  text_.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      text_.push_back('\n');
      // Skipping the LF after a CR makes "a\r\nb" and "a\rb" both "a\nb".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      text_.push_back(text[i]);
    }
  }
  // A final LF starts no line: "a\nb\n" has starts 0 and 2, and empty text has none, so every
  // snippet of it is empty.
  if (!text_.empty()) starts_.push_back(0);
  for (std::size_t i = 0; i < text_.size(); ++i) {
    if (text_[i] == '\n' && i + 1 < text_.size()) starts_.push_back(i + 1);
  }
}

std::string SnippetSource::snippet(long long start_line, long long end_line, long long max_lines) const {
  const long long line_count = static_cast<long long>(starts_.size());
  const long long first = std::max(0LL, start_line - 1);
  long long last = std::min(line_count, end_line);
  if (last - first > max_lines) last = first + max_lines;
  if (last <= first) return "";
  const std::size_t begin = starts_[static_cast<std::size_t>(first)];
  // The cut ends where the line after the last kept one begins. Past the final line it runs to the
  // end of the text, and rstrip drops the trailing line end.
  const std::size_t end = last < line_count ? starts_[static_cast<std::size_t>(last)] : text_.size();
  return utf8::rstrip(std::string_view(text_).substr(begin, end - begin));
}

std::string snippet_from_text(std::string_view bytes, long long start_line, long long end_line,
                              long long max_lines) {
  return SnippetSource(bytes).snippet(start_line, end_line, max_lines);
}

std::string declaration_head(std::string_view bytes, long long start_line, long long end_line,
                             std::string_view signature) {
  // A cut signature ends with "..." after the part it kept.
  if (signature.ends_with("...")) signature.remove_suffix(3);
  if (signature.empty()) return "";
  constexpr long long kMaxHeadLines = 50;
  const std::vector<std::string> lines =
      utf8::split(snippet_from_text(bytes, start_line, end_line, kMaxHeadLines), "\n");
  std::string head;
  for (const auto& line : lines) {
    // Leading white space is ignored, so an indented declaration still matches; with a trailing
    // "..." removed, the kept prefix of the signature is enough.
    if (utf8::strip_view(line).starts_with(signature)) return head;
    if (!head.empty()) head += '\n';
    head += line;
  }
  // No line within the first 50 of the span holds the signature, so no head is given.
  return "";
}

std::optional<std::string> read_bytes_in_root(const std::filesystem::path& file_path,
                                              const std::filesystem::path& repo_root) {
  try {
    return read_file_in_root(file_path, repo_root).bytes;
  } catch (const SymlinkError&) {
    return std::nullopt;
  } catch (const ValueError&) {
    return std::nullopt;
  } catch (const OSError&) {
    return std::nullopt;
  } catch (const std::filesystem::filesystem_error&) {
    return std::nullopt;
  }
}

std::optional<std::string> read_snippet(const std::filesystem::path& file_path,
                                        const std::filesystem::path& repo_root,
                                        long long start_line, long long end_line,
                                        long long max_lines) {
  const std::optional<std::string> bytes = read_bytes_in_root(file_path, repo_root);
  if (!bytes) return std::nullopt;
  return snippet_from_text(*bytes, start_line, end_line, max_lines);
}

}  // namespace quarno::files

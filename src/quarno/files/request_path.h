#pragma once
// A path as a client writes it, taken as the repository-relative path the
// index keys files by. Agents pass absolute paths, file URLs, "./" prefixes
// and Windows separators; all of them name the same indexed file.

#include <filesystem>
#include <optional>
#include <string>

namespace quarno::files {

// "./src/a.py", "src\\a.py", "file:///root/src/a.py" and "/root/src/a.py"
// all give "src/a.py" (the last two when /root is the root, reached lexically
// or through links). A path that does not lie under the root keeps its text,
// separators normalised, so it finds nothing in the index. A name that holds
// a backslash ("a\\b.py", a file of the root) stays as it is.
std::string request_path(std::string text, const std::optional<std::filesystem::path>& root);
// The same for a path that may be absent.
std::optional<std::string> request_path(const std::optional<std::string>& text,
                                        const std::optional<std::filesystem::path>& root);

}  // namespace quarno::files

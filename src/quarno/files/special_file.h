#pragma once
// Paths that hold no file: a named pipe, a device or a socket in the place of
// one. Opening a pipe waits for a writer, and some devices never end, so such
// a path is told apart before anything (this program or git) opens it.

#include <filesystem>
#include <optional>
#include <string>

namespace quarno::files {

// "a named pipe", "a device" or "a socket" for such a path; none for a
// regular file, a folder, a link (when `follow_links` is false) or a path
// that does not exist.
std::optional<std::string> special_file_kind(const std::filesystem::path& path, bool follow_links);

}  // namespace quarno::files

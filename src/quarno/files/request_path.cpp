#include "quarno/files/request_path.h"

#include <algorithm>
#include <system_error>

#include "quarno/files/safe_reader.h"

namespace quarno::files {

namespace stdfs = std::filesystem;

namespace {

// Relative to the root without climbing out of it; none otherwise.
std::optional<std::string> inside(const stdfs::path& path, const stdfs::path& root) {
  const auto relative = lexical_relative(path.lexically_normal(), root.lexically_normal());
  if (!relative) return std::nullopt;
  for (const auto& part : *relative) {
    if (part == "..") return std::nullopt;
  }
  return relative->generic_string();
}

// Whether a file of this very name lies in the root: a name may hold a
// backslash on this system, and then it is no Windows separator.
bool names_file(const std::optional<stdfs::path>& root, const std::string& text) {
  if (!root || root->empty() || text.starts_with('/')) return false;
  std::error_code ec;
  return stdfs::exists(stdfs::symlink_status(*root / text, ec));
}

}  // namespace

std::string request_path(std::string text, const std::optional<stdfs::path>& root) {
  if (text.starts_with("file://")) text.erase(0, 7);
  if (text.find('\\') != std::string::npos && !names_file(root, text)) {
    std::replace(text.begin(), text.end(), '\\', '/');
  }
  if (root && !root->empty() && text.starts_with('/')) {
    std::optional<std::string> relative = inside(text, *root);
    if (!relative) {
      // The root reached through a link (a symlinked home or checkout).
      std::error_code ec;
      const stdfs::path resolved = stdfs::weakly_canonical(text, ec);
      if (!ec) relative = inside(resolved, *root);
    }
    if (relative) text = *relative == "." ? std::string() : *relative;
  }
  while (text.starts_with("./")) text.erase(0, 2);
  return text;
}

std::optional<std::string> request_path(const std::optional<std::string>& text,
                                        const std::optional<stdfs::path>& root) {
  if (!text) return std::nullopt;
  return request_path(*text, root);
}

}  // namespace quarno::files

#include "quarno/indexing/module_resolver.h"

#include <array>
#include <vector>

namespace quarno::indexing {

namespace {

constexpr std::array<std::string_view, 9> kScriptExtensions{".ts", ".tsx", ".d.ts", ".js", ".jsx",
                                                            ".mjs", ".cjs", ".mts", ".cts"};
constexpr std::array<std::string_view, 2> kPythonExtensions{".py", ".pyi"};

bool is_script_language(std::string_view language) {
  return language == "typescript" || language == "javascript" || language == "tsx";
}

std::string_view parent_dir(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string join(std::string_view dir, std::string_view rest) {
  if (dir.empty()) return std::string(rest);
  if (rest.empty()) return std::string(dir);
  return std::string(dir) + "/" + std::string(rest);
}

// "a/./b/../c" -> "a/c"; none when ".." climbs above the root.
std::optional<std::string> normalise(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::optional<std::string> first_stored(const std::vector<std::string>& candidates, const PathExists& exists) {
  for (const auto& candidate : candidates) {
    if (exists(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> resolve_script(std::string_view importing_path, std::string_view module,
                                          const PathExists& exists) {
  const bool relative = module == "." || module == ".." || module.substr(0, 2) == "./" || module.substr(0, 3) == "../";
  if (!relative) return std::nullopt;  // a package, or a path alias of the build
  const auto base = normalise(join(parent_dir(importing_path), module));
  if (!base) return std::nullopt;
  std::vector<std::string> candidates{*base};
  // ES modules in TypeScript name the compiled file: "./user.js" is user.ts.
  for (std::string_view written : {".js", ".jsx", ".mjs", ".cjs"}) {
    if (!ends_with(*base, written)) continue;
    const std::string stem = base->substr(0, base->size() - written.size());
    for (const auto ext : kScriptExtensions) candidates.push_back(stem + std::string(ext));
  }
  for (const auto ext : kScriptExtensions) candidates.push_back(*base + std::string(ext));
  for (const auto ext : kScriptExtensions) candidates.push_back(join(*base, "index" + std::string(ext)));
  return first_stored(candidates, exists);
}

// A module or package under one directory: dir/a/b.py, dir/a/b/__init__.py.
std::optional<std::string> python_module_under(std::string_view dir, std::string_view dotted,
                                               const PathExists& exists) {
  std::string rel(dotted);
  for (auto& c : rel) {
    if (c == '.') c = '/';
  }
  const std::string base = join(dir, rel);
  std::vector<std::string> candidates;
  if (!rel.empty()) {
    for (const auto ext : kPythonExtensions) candidates.push_back(base + std::string(ext));
  }
  for (const auto ext : kPythonExtensions) candidates.push_back(join(base, "__init__" + std::string(ext)));
  return first_stored(candidates, exists);
}

bool is_python_package(std::string_view dir, const PathExists& exists) {
  for (const auto ext : kPythonExtensions) {
    if (exists(join(dir, "__init__" + std::string(ext)))) return true;
  }
  return false;
}

std::optional<std::string> resolve_python(std::string_view importing_path, std::string_view module,
                                          const PathExists& exists) {
  std::size_t dots = 0;
  while (dots < module.size() && module[dots] == '.') ++dots;
  const std::string_view rest = module.substr(dots);
  if (dots > 0) {
    std::string_view dir = parent_dir(importing_path);
    for (std::size_t up = 1; up < dots; ++up) {
      if (dir.empty()) return std::nullopt;  // climbs above the root
      dir = parent_dir(dir);
    }
    return python_module_under(dir, rest, exists);
  }
  if (rest.empty()) return std::nullopt;
  // Where an absolute name is looked for: each directory above the importing
  // file that is not itself a package (a source root such as src/ or the
  // folder of a script), nearest first, then the root unless it is a package.
  std::vector<std::string_view> roots;
  for (std::string_view dir = parent_dir(importing_path); !dir.empty(); dir = parent_dir(dir)) {
    if (!is_python_package(dir, exists)) roots.push_back(dir);
  }
  const bool root_is_package = is_python_package("", exists);
  if (!root_is_package) roots.push_back(std::string_view());
  for (const auto root : roots) {
    if (auto found = python_module_under(root, rest, exists)) return found;
  }
  // A tree whose root is a package is imported under a name of its own,
  // which the tree cannot tell: the first part of a dotted name.
  const std::size_t dot = rest.find('.');
  if (dot != std::string_view::npos && root_is_package) {
    return python_module_under("", rest.substr(dot + 1), exists);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> resolve_module(std::string_view importing_path, std::string_view language,
                                          std::string_view module, const PathExists& exists) {
  if (module.empty()) return std::nullopt;
  if (module.front() == '/') {
    const std::string stored(module.substr(1));
    if (exists(stored)) return stored;
    return std::nullopt;
  }
  if (is_script_language(language)) return resolve_script(importing_path, module, exists);
  if (language == "python") return resolve_python(importing_path, module, exists);
  return std::nullopt;
}

std::optional<std::string> resolve_module(std::string_view importing_path, std::string_view language,
                                          std::string_view module, const StoredPaths& paths) {
  return resolve_module(importing_path, language, module,
                        [&paths](const std::string& path) { return paths.count(path) > 0; });
}

bool maps_modules_to_files(std::string_view language) {
  return is_script_language(language) || language == "python";
}

bool is_package_entry(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const auto ext : kPythonExtensions) {
    if (name == "__init__" + std::string(ext)) return true;
  }
  for (const auto ext : kScriptExtensions) {
    if (name == "index" + std::string(ext)) return true;
  }
  return false;
}

}  // namespace quarno::indexing

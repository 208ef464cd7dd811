/*
 * Turns Python manifests into ("root", folder) facts and orders the folders where an absolute
 * import is looked for. python_manifest_facts chooses a reader by file name: a TOML, INI or regex
 * scan. Each reader records the settings it recognises through add_root. source_roots later reads
 * those facts back from Manifests by each manifest's path, joins them onto that manifest's folder,
 * and merges them with the conventional roots. Each folder is kept only once, in the order it was
 * first seen.
 */
#include "quarno/indexing/link_rules_python_roots.h"

#include <algorithm>
#include <array>

#include <re2/re2.h>

#include "quarno/indexing/manifest_settings.h"

namespace quarno::indexing {

namespace {

constexpr std::array<std::string_view, 3> kManifestNames{"pyproject.toml", "setup.cfg", "setup.py"};
constexpr const char* kRootFact = "root";

// Splits a list written in one text ("src:stubs", "src tests", "=src\nx=lib").
std::vector<std::string> items_of(std::string_view text, std::string_view separators) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    std::string item(text.substr(start, end - start));
    item.erase(0, item.find_first_not_of(" \t\r"));
    item.erase(item.find_last_not_of(" \t\r") + 1);
    if (!item.empty()) out.push_back(std::move(item));
    start = end + 1;
  }
  return out;
}

void add_root(ManifestFacts& facts, std::string_view dir) {
  facts.emplace_back(kRootFact, std::string(dir));
}

// setuptools' package_dir written as lines or commas: the entry of the empty
// package name is the source root.
void add_package_dir(ManifestFacts& facts, std::string_view text) {
  // The same value may be split on newlines or commas, so both are separators here.
  for (const auto& entry : items_of(text, "\n,")) {
    const std::size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    // The entry counts only when nothing but blanks comes before '=', that is, when its package
    // name is empty. "=src" adds src, while "pkg=lib" is skipped.
    if (entry.find_first_not_of(" \t", 0) == eq) {
      const std::vector<std::string> dir = items_of(std::string_view(entry).substr(eq + 1), "\n");
      if (!dir.empty()) add_root(facts, dir.front());
    }
  }
}

ManifestFacts pyproject_facts(std::string_view text) {
  ManifestFacts facts;
  for (const auto& s : toml_settings(text)) {
    const auto& p = s.path;
    // An empty fourth path part is the "" key of the package-dir table, which names the source
    // root.
    if (under(s, {"tool", "setuptools", "package-dir"}) && p.size() == 4 && p[3].empty()) {
      add_root(facts, s.value);
    } else if (under(s, {"tool", "setuptools", "packages", "find", "where"}) ||
               under(s, {"tool", "pdm", "build", "package-dir"})) {
      add_root(facts, s.value);
    } else if (under(s, {"tool", "poetry", "packages"}) && p.size() == 5 && p[4] == "from") {
      add_root(facts, s.value);
    } else if (under(s, {"tool", "hatch", "build", "targets", "wheel", "packages"}) ||
               under(s, {"tool", "hatch", "build", "packages"})) {
      add_root(facts, parent_dir(s.value));  // a package's folder: "src/pkg"
    } else if (under(s, {"tool", "mypy", "mypy_path"})) {
      // mypy_path is split on commas and colons, while pytest's pythonpath below is split on
      // blanks.
      for (const auto& dir : items_of(s.value, ",:")) add_root(facts, dir);
    } else if (under(s, {"tool", "pytest", "ini_options", "pythonpath"}) ||
               under(s, {"tool", "pytest", "pythonpath"})) {
      for (const auto& dir : items_of(s.value, " \t")) add_root(facts, dir);
    }
  }
  return facts;
}

ManifestFacts setup_cfg_facts(std::string_view text) {
  ManifestFacts facts;
  for (const auto& s : ini_settings(text)) {
    if (under(s, {"options", "package_dir"})) {
      add_package_dir(facts, s.value);
    } else if (under(s, {"options.packages.find", "where"})) {
      add_root(facts, s.value);
    } else if (under(s, {"tool:pytest", "pythonpath"})) {
      for (const auto& dir : items_of(s.value, " \t\n")) add_root(facts, dir);
    } else if (under(s, {"mypy", "mypy_path"})) {
      for (const auto& dir : items_of(s.value, ",:")) add_root(facts, dir);
    }
  }
  return facts;
}

// setup.py is code; its usual literal arguments are read as written.
ManifestFacts setup_py_facts(std::string_view text) {
  // These patterns only match literal arguments. package_dir takes the value of a dict whose first
  // key is the empty string; find_where takes the first string argument, whether or not it is
  // written with where=.
  static const RE2 package_dir(R"re(package_dir\s*=\s*\{\s*(?:""|'')\s*:\s*["']([^"']*)["'])re");
  static const RE2 find_where(R"re(find_(?:namespace_)?packages\(\s*(?:where\s*=\s*)?["']([^"']*)["'])re");
  ManifestFacts facts;
  for (const RE2* re : {&package_dir, &find_where}) {
    re2::StringPiece input(text.data(), text.size());
    std::string dir;
    while (RE2::FindAndConsume(&input, *re, &dir)) add_root(facts, dir);
  }
  return facts;
}

}  // namespace

bool is_python_manifest(std::string_view file_name) {
  return std::find(kManifestNames.begin(), kManifestNames.end(), file_name) != kManifestNames.end();
}

ManifestFacts python_manifest_facts(std::string_view file_name, std::string_view text) {
  if (file_name == "pyproject.toml") return pyproject_facts(text);
  if (file_name == "setup.cfg") return setup_cfg_facts(text);
  if (file_name == "setup.py") return setup_py_facts(text);
  return {};
}

bool is_python_package(std::string_view dir, const PathExists& exists) {
  for (const std::string_view entry : {"__init__.py", "__init__.pyi"}) {
    if (exists(join(dir, entry))) return true;
  }
  return false;
}

// Example: importing "src/pkg/mod.py" with src/pkg/__init__.py present. The folder "src/pkg" is a
// package and is skipped; "src" is added. Then the root "" is added unless root_is_package is set.
// Then come the roots declared by manifests in src/pkg, src and the root, in that order, and "src"
// last.
std::vector<std::string> source_roots(std::string_view importing_path, bool root_is_package,
                                      const PathExists& exists, const Manifests& manifests) {
  std::vector<std::string> roots;
  auto add = [&roots](std::string dir) {
    if (std::find(roots.begin(), roots.end(), dir) == roots.end()) roots.push_back(std::move(dir));
  };
  std::vector<std::string_view> above;
  for (std::string_view dir = parent_dir(importing_path); !dir.empty(); dir = parent_dir(dir)) {
    above.push_back(dir);
    if (!is_python_package(dir, exists)) add(std::string(dir));
  }
  // The empty view stands for the tree's root, so manifests at the root are read last.
  above.push_back(std::string_view());
  if (!root_is_package) add(std::string());
  for (const std::string_view dir : above) {
    bool declared = false;
    for (const std::string_view name : kManifestNames) {
      const ManifestFacts* facts = manifests.at(join(dir, name));
      if (facts == nullptr) continue;
      declared = true;
      for (const auto& [key, value] : *facts) {
        if (key != kRootFact) continue;
        if (auto root = normalise(join(dir, value))) add(std::move(*root));
      }
    }
    // A folder counts as declared whenever any manifest is recorded there, even one that yields no
    // root facts.
    if (declared) add(join(dir, "src"));
  }
  // Added last, so any folder found earlier is searched first. If "src" was already added, add
  // skips it.
  add("src");
  return roots;
}

}  // namespace quarno::indexing

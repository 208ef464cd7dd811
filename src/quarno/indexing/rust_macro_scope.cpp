#include "quarno/indexing/rust_macro_scope.h"

#include <filesystem>
#include <optional>
#include <set>

namespace quarno::indexing {

namespace {

using Items = std::map<std::string, std::vector<engines::RustModuleItem>>;
// A macro's definition as written, and the file that declares it.
struct Definition {
  const std::string* text;
  const std::string* file;
};
// Macro name -> its definition, as one place of a crate sees them.
using Visible = std::map<std::string, Definition>;

// Reads from every crate root down are bounded: a module file reached from
// many roots is read once per root.
constexpr std::size_t kReads = 100000;
constexpr int kDepth = 32;

std::string joined(const std::filesystem::path& dir, const std::string& name) {
  return (dir / name).lexically_normal().generic_string();
}

// The file a `mod` item names: `#[path]` beside the declaring file, else
// dir/stem/m.rs for a module file that is no mod.rs, lib.rs or main.rs, then
// dir/m.rs or dir/m/mod.rs (a crate root's, wherever it sits).
std::optional<std::string> module_file(const std::string& file, const engines::RustModuleItem& item,
                                       const std::set<std::string>& paths) {
  const std::filesystem::path at(file);
  const std::filesystem::path dir = at.parent_path();
  if (!item.path.empty()) {
    std::string target = joined(dir, item.path);
    return paths.count(target) ? std::optional(target) : std::nullopt;
  }
  std::vector<std::string> candidates;
  const std::string stem = at.stem().string();
  if (stem != "mod" && stem != "lib" && stem != "main") {
    candidates.push_back(joined(dir / stem, item.name + ".rs"));
    candidates.push_back(joined(dir / stem / item.name, "mod.rs"));
  }
  candidates.push_back(joined(dir, item.name + ".rs"));
  candidates.push_back(joined(dir / item.name, "mod.rs"));
  for (std::string& candidate : candidates) {
    if (paths.count(candidate)) return std::move(candidate);
  }
  return std::nullopt;
}

std::optional<std::string> target_of(const std::string& file, const engines::RustModuleItem& item,
                                     const std::set<std::string>& paths) {
  if (item.kind == engines::RustModuleItem::Kind::module) return module_file(file, item, paths);
  if (item.kind != engines::RustModuleItem::Kind::include) return std::nullopt;
  std::string target = joined(std::filesystem::path(file).parent_path(), item.name);
  return paths.count(target) ? std::optional(target) : std::nullopt;
}

class Reader {
 public:
  Reader(const Items& items, const std::set<std::string>& paths) : items_(items), paths_(paths) {}

  // Reads `file` with `visible` in scope where it starts; `visible` grows by
  // what the file declares (and its `#[macro_use]` modules and includes).
  void read(const std::string& file, Visible& visible, int depth) {
    const auto found = items_.find(file);
    if (found == items_.end() || depth > kDepth || ++reads_ > kReads || !reading_.insert(file).second) return;
    for (const engines::RustModuleItem& item : found->second) {
      if (item.kind == engines::RustModuleItem::Kind::macro) {
        visible[item.name] = Definition{&item.text, &found->first};
        continue;
      }
      const std::optional<std::string> target = target_of(file, item, paths_);
      if (!target) continue;
      see(*target, visible);
      if (item.kind == engines::RustModuleItem::Kind::include || item.macro_use) {
        read(*target, visible, depth + 1);
      } else {
        Visible inner = visible;
        read(*target, inner, depth + 1);
      }
    }
    reading_.erase(file);
  }

  // Per file, per macro name: the definition read and every declaring file.
  struct Seen {
    const std::string* text;
    std::set<std::string> homes;
  };
  std::map<std::string, std::map<std::string, Seen>>& seen() { return seen_; }

 private:
  // Of the definitions of a name that reach the file, the shortest is read
  // (the first of those in path order); each one's file is a home.
  void see(const std::string& file, const Visible& visible) {
    auto& names = seen_[file];
    for (const auto& [name, definition] : visible) {
      auto [at, added] = names.emplace(name, Seen{definition.text, {}});
      if (!added && definition.text->size() < at->second.text->size()) at->second.text = definition.text;
      at->second.homes.insert(*definition.file);
    }
  }

  const Items& items_;
  const std::set<std::string>& paths_;
  std::set<std::string> reading_;
  std::size_t reads_ = 0;
  std::map<std::string, std::map<std::string, Seen>> seen_;
};

}  // namespace

RustMacroScope::RustMacroScope(const Items& items) {
  std::set<std::string> paths;
  for (const auto& entry : items) paths.insert(entry.first);
  // A crate root is a file no other file names as its module or include.
  std::set<std::string> named;
  for (const auto& [file, list] : items) {
    for (const engines::RustModuleItem& item : list) {
      if (std::optional<std::string> target = target_of(file, item, paths)) named.insert(*target);
    }
  }
  Reader reader(items, paths);
  for (const auto& entry : items) {
    if (entry.second.empty() || named.count(entry.first)) continue;
    Visible visible;
    reader.read(entry.first, visible, 0);
  }
  for (auto& [file, names] : reader.seen()) {
    if (names.empty()) continue;
    engines::RustMacrosSeen macros;
    for (auto& [name, seen] : names) {
      macros.definitions += *seen.text;
      macros.definitions += '\n';
      macros.homes.emplace(name, std::vector<std::string>(seen.homes.begin(), seen.homes.end()));
    }
    seen_.emplace(file, std::move(macros));
  }
}

const engines::RustMacrosSeen* RustMacroScope::seen_by(const std::string& path) const {
  const auto found = seen_.find(path);
  return found == seen_.end() ? nullptr : &found->second;
}

}  // namespace quarno::indexing

// Components: groups of files named after conventional directory names
// (controllers, services, models, tests ...), each with its layer and the
// shell-style pattern of the paths under its directory.

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

#include "quarno/common/logging.h"
#include "quarno/common/utf8.h"
#include "quarno/files/safe_reader.h"
#include "quarno/indexing/component_matcher.h"
#include "quarno/indexing/indexer.h"
#include "quarno/indexing/writing_run.h"

namespace quarno::indexing {

namespace {

// Lower-case directory name -> layer word.
const std::map<std::string, std::string, std::less<>>& component_patterns() {
  // Keys are matched against lower-cased path parts, so "Services" and "services" both map to
  // "application".
  static const std::map<std::string, std::string, std::less<>> table = {
      {"controllers", "presentation"},  {"api", "presentation"},
      {"handlers", "presentation"},     {"pages", "presentation"},
      {"views", "presentation"},        {"components", "presentation"},
      {"services", "application"},      {"usecases", "application"},
      {"application", "application"},   {"domain", "domain"},
      {"entities", "domain"},           {"models", "domain"},
      {"infrastructure", "infrastructure"}, {"repositories", "infrastructure"},
      {"persistence", "infrastructure"},    {"database", "infrastructure"},
      {"tests", "test"},                {"test", "test"},
      {"specs", "test"},                {"utils", "shared"},
      {"helpers", "shared"},            {"lib", "shared"},
      {"shared", "shared"},             {"common", "shared"},
      {"config", "infrastructure"},     {"middleware", "infrastructure"},
  };
  return table;
}

// A directory literally named "[id]" or "*" must match itself, not act as
// pattern syntax; a one-character set is the shell-pattern way to quote.
std::string escape_pattern_part(std::string_view part) {
  std::string out;
  for (char c : part) {
    // Example: a part "[id]" becomes "[[]id]". A lone "]" outside a set is already literal, so it
    // is copied as is.
    if (c == '[' || c == '*' || c == '?') {
      out.push_back('[');
      out.push_back(c);
      out.push_back(']');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Parents with these names are left out of component names: "src/services" names "services".
bool is_source_root(std::string_view lowered) {
  return lowered == "src" || lowered == "lib" || lowered == "app";
}

struct Detected {
  std::string name;
  std::string layer;
  std::string pattern;
};

// The components the paths name, each with the pattern of the first path
// that names it.
std::vector<Detected> detect(const std::vector<fs::path>& paths, const fs::path& repo_root) {
  std::vector<Detected> detected;
  // The first path naming a component fixes its layer and pattern; later paths with the same name
  // are ignored.
  std::set<std::string> seen;
  for (const auto& path : paths) {
    const auto relative = quarno::files::lexical_relative(path, repo_root);
    // Paths that do not lie under the repository root name no component.
    if (!relative) continue;
    std::vector<std::string> parts;
    for (const auto& part : *relative) parts.push_back(part.string());
    std::string pattern_prefix;
    // Every part is looked up, the file's own name included, and the escaped prefix grows one part
    // at a time.
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) pattern_prefix.push_back('/');
      pattern_prefix += escape_pattern_part(parts[i]);
      const auto row = component_patterns().find(utf8::lower(parts[i]));
      if (row == component_patterns().end()) continue;
      std::string name;
      if (i == 0) {
        name = parts[i];
      } else {
        const std::string& parent = parts[i - 1];
        if (parent.find('.') != std::string::npos) {
          name = parent + "." + parts[i];
        } else if (is_source_root(utf8::lower(parent))) {
          name = parts[i];
        } else {
          name = parent + "/" + parts[i];
        }
      }
      if (seen.insert(name).second) {
        // One path can yield several components: "backend/api/handlers/x" yields "backend/api" and
        // "api/handlers", each with its own prefix pattern.
        detected.push_back({std::move(name), row->second, pattern_prefix + "/**"});
      }
    }
  }
  return detected;
}

// Whether the stored components are the detected ones, each with the same
// layer and pattern.
bool same_components(const std::map<std::string, Detected>& wanted, const std::vector<models::Component>& stored) {
  // Equal sizes plus every stored name found with matching layer and pattern is taken as equality.
  if (wanted.size() != stored.size()) return false;
  for (const auto& component : stored) {
    const auto found = wanted.find(component.name);
    if (found == wanted.end() || component.layer != found->second.layer ||
        component.path_pattern != found->second.pattern) {
      return false;
    }
  }
  return true;
}

std::map<std::string, Detected> detect_by_name(const std::vector<fs::path>& paths, const fs::path& repo_root) {
  std::map<std::string, Detected> wanted;
  for (auto& component : detect(paths, repo_root)) wanted[component.name] = component;
  return wanted;
}

}  // namespace

void Indexer::detect_components(const std::vector<fs::path>& paths) {
  // An active writing run is told to forget its components before any are inserted here.
  if (WritingRun* run = active_run()) run->forget_components();
  for (const auto& component : detect(paths, repo_root)) {
    // An existing name is kept as stored even if its layer or pattern now differ. sync_components
    // deletes such rows first, so they are inserted again with the detected values.
    if (repository.get_component_by_name(component.name)) continue;
    repository.insert_component(
        models::Component{std::nullopt, component.name, component.layer, component.pattern});
    get_logger("indexer")->debug("Detected component: {} (layer={})", component.name,
                                 component.layer);
  }
}

void Indexer::sync_components(const std::vector<fs::path>& paths) {
  const std::map<std::string, Detected> wanted = detect_by_name(paths, repo_root);
  // Deletions, insertions and the reassignment of files happen inside one transaction, committed
  // at the end.
  auto tx = repository.db().transaction();
  // A component no path names any more, or one whose first path has gone
  // (so its pattern or layer is no longer what detection gives), goes.
  for (const auto& stored : repository.get_all_components()) {
    const auto found = wanted.find(stored.name);
    // Stored components without an id are never deleted.
    if (stored.id && (found == wanted.end() || stored.layer != found->second.layer ||
                      stored.path_pattern != found->second.pattern)) {
      repository.delete_component(*stored.id);
      get_logger("indexer")->debug("Removed component: {}", stored.name);
    }
  }
  detect_components(paths);
  // Built from a fresh read after insertion, so new components and their ids take part in
  // matching.
  const ComponentMatcher components(repository.get_all_components());
  for (const auto& file : repository.get_all_files()) {
    const auto best = components.best_for(file.path());
    // Only files whose best match differs are written. A file no pattern matches is compared as an
    // empty id.
    if (file.id() && best != file.component_id()) repository.set_file_component(*file.id(), best);
  }
  tx.commit();
}

bool Indexer::components_in_sync(const std::vector<fs::path>& paths, const std::vector<models::File>& stored) {
  const auto components = repository.get_all_components();
  // Components are compared first. Only when they agree is every stored file checked for already
  // carrying its best match, and an empty file list passes.
  if (!same_components(detect_by_name(paths, repo_root), components)) return false;
  const ComponentMatcher matcher(components);
  return std::all_of(stored.begin(), stored.end(),
                     [&](const models::File& file) { return matcher.best_for(file.path()) == file.component_id(); });
}

}  // namespace quarno::indexing

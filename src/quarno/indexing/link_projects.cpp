// Imports a project's files make for all of them (LinkRules::
// project_file_extension): C#'s `global using` in any file of a project, and
// its .csproj's `<Using>` items and implicit usings, are every file's of the
// project. What a file finds so is keyed by what decided it: the project
// files of each folder looked in, the project's imports as a whole (fired
// by a change of any file's project-wide imports), each importing file's
// path and imports, and the project file's facts.

#include <algorithm>

#include "quarno/indexing/link_resolver.h"
#include "quarno/indexing/module_paths.h"

namespace quarno::indexing {

const Resolver::Project& Resolver::project_of(std::string_view path) {
  const std::string_view extension = rules_.project_file_extension();
  const std::string_view folder = parent_dir(path);
  const auto known = projects_.find(std::string(folder));
  if (known != projects_.end()) return known->second;
  Project project;
  for (std::string_view at = folder;; at = parent_dir(at)) {
    inputs_.insert(project_files_key(at));
    for (const std::string& file : view_.paths_in(at)) {
      if (file.ends_with(extension)) project.files.push_back(file);
    }
    if (!project.files.empty() || at.empty()) {
      project.folder = std::string(at);
      break;
    }
  }
  return projects_.emplace(std::string(folder), std::move(project)).first->second;
}

const Resolver::ProjectImports& Resolver::project_imports(const FileModel& f) {
  static const ProjectImports none;
  if (rules_.project_file_extension().empty() || engines::family_of(f.language) != family_) return none;
  const auto of_file = file_project_imports_.find(&f);
  if (of_file != file_project_imports_.end()) return *of_file->second;
  const Project& project = project_of(f.path);
  inputs_.insert(project_imports_key(project.folder));
  auto found = project_imports_.find(project.folder);
  if (found == project_imports_.end()) {
    ProjectImports out;
    const auto open = [&out](const std::string& ns) {
      if (std::find(out.opened.begin(), out.opened.end(), ns) == out.opened.end()) out.opened.push_back(ns);
    };
    for (const std::string& path : project.files) {
      const ManifestFacts* facts = manifest_at(path);
      if (facts == nullptr) continue;
      for (const auto& [key, value] : *facts) {
        if (key == PROJECT_IMPORT || key == PROJECT_STATIC_IMPORT) open(value);
        const std::size_t equals = value.find('=');
        if (key != PROJECT_ALIAS_IMPORT || equals == std::string::npos) continue;
        // Bound as the file's own `using A = N.T;` would be.
        StoredReference& alias = declared_aliases_.emplace_back();
        alias.kind = "import";
        alias.module = value.substr(equals + 1);
        alias.name = alias.module.substr(alias.module.rfind('.') + 1);
        alias.alias = alias.binds = value.substr(0, equals);
        alias.form = "member";
        out.bound[alias.binds].push_back(&alias);
      }
    }
    for (const std::int64_t id : view_.files_with_project_imports()) {
      const FileModel* importer = model_of(id);
      if (importer == nullptr || engines::family_of(importer->language) != family_ ||
          project_of(importer->path).folder != project.folder) {
        continue;
      }
      read_imports(*importer);
      for (const StoredReference* ref : importer->project_imports) {
        if (ref->form == "star") open(ref->module);
        if (!ref->binds.empty()) out.bound[ref->binds].push_back(ref);
      }
    }
    found = project_imports_.emplace(project.folder, std::move(out)).first;
  }
  file_project_imports_.emplace(&f, &found->second);
  return found->second;
}

const std::vector<const StoredReference*>* Resolver::imports_binding(const FileModel& f, const std::string& name) {
  const auto bound = f.bindings.find(name);
  if (bound != f.bindings.end()) return &bound->second;
  const ProjectImports& project = project_imports(f);
  const auto shared = project.bound.find(name);
  return shared == project.bound.end() ? nullptr : &shared->second;
}

}  // namespace quarno::indexing

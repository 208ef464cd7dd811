#pragma once
// What a file's links are resolved from, named so that a change can find the
// files it touches. Resolving a file reads three things of the rest of the
// tree: whether a file is there (its path, its module); what a file defines,
// binds or imports under one name; and the symbols of one name anywhere in
// the tree (and the classes that name it as a base). Each is named by a key:
// a path key, a member key (or, for a file's list of imports as a whole, an
// imports key) and a name key. A file's keys are stored with its links; a run
// links again exactly the files holding a key its changes fire: the path of
// a file added or removed, the names whose part of a file's surface (what
// other files read of it) changed, the names whose symbols changed.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quarno/indexing/file_references.h"
#include "quarno/models/symbol.h"

namespace quarno::indexing {

// The keys one resolution read, sorted.
using LinkInputs = std::set<std::string>;

std::string path_key(const std::string& path);
std::string name_key(const std::string& name);
std::string member_key(const std::string& path, const std::string& name);
// The name a file's surface keeps the symbol standing for the file under
// (besides its own name): no symbol's name can be it.
inline constexpr const char* MODULE_SURFACE_NAME = "*module";
std::string imports_key(const std::string& path);
// The name a manifest's surface keeps its facts under (manifests.h).
inline constexpr const char* MANIFEST_SURFACE_NAME = "*manifest";
// The list of the stored manifests of one file name: fired when one is
// added or removed.
std::string manifests_key(std::string_view file_name);
// The name a file's surface keeps the imports it makes for its whole project
// under (engines::PROJECT_WIDE_IMPORT).
inline constexpr const char* PROJECT_IMPORTS_SURFACE_NAME = "*project";
// What the files of the project of one folder import for all of them: fired
// for every folder above a file whose project-wide imports change.
std::string project_imports_key(std::string_view folder);
// The project files (LinkRules::project_file_extension) directly in one
// folder: fired when one is added or removed.
std::string project_files_key(std::string_view folder);
// Read by each file that makes project-wide imports, and fired by none: the
// store's files reading it are the files that make them.
inline constexpr const char* PROJECT_IMPORTERS_KEY = "P:";
// The folders of one name (a folder's last name): fired when such a folder
// comes to hold its first file or loses its last.
std::string folders_key(std::string_view folder_name);
// The files of one folder: fired when one is added to it or removed from it.
std::string folder_files_key(std::string_view folder);
// What any file of one folder binds or defines under one name: fired with the
// member key of each file of the folder (a package whose files share their
// names), and for each name of a file added or removed.
std::string folder_member_key(std::string_view folder, const std::string& name);
// The same of the folders of one last name: a package reached through an
// import path is one of the folders its path ends in.
std::string folders_member_key(std::string_view folder_name, const std::string& name);
// Whether any symbol of the tree bears a name (an unresolved name is kept
// while one does): fired when the first comes or the last goes.
std::string name_presence_key(const std::string& name);

// What other files read of a file, as a digest per name: its symbols (names,
// kinds, qualified names, bases), its imports and the names its module and
// classes bind, each under the name a lookup finds it by; and its imports as
// a whole. Lines, bodies and calls inside functions are not part of it, so an
// edit inside a function changes no other file's links.
std::string link_surface(const std::vector<models::Symbol>& symbols, const std::vector<StoredReference>& references);

// The keys a file's change of surface fires: its member and imports keys
// whose digests differ (for a file that had no surface, or has none left,
// every one it has or had), and its path key for a file that had none.
void add_surface_keys(const std::string& path, const std::optional<std::string>& before, const std::string& after,
                      std::set<std::string>& keys);
// The keys a file added or removed fires beyond its path and surface: the
// files of its folder, the list of the manifests of its name, when it is
// one, and the project files of its folder, when it is one. Its folder's
// coming or going is the caller's to fire.
void add_presence_keys(const std::string& path, std::set<std::string>& keys);

// The names whose symbols differ between two lists of one file's symbols
// (added, removed, or changed in kind, qualified name or bases), with the base
// names of the classes among them: the classes deriving from a name are read
// under that name.
void add_changed_names(const std::vector<models::Symbol>& before, const std::vector<models::Symbol>& after,
                       std::set<std::string>& names);

}  // namespace quarno::indexing

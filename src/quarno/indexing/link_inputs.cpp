/*
 * Works out which stored links a change to one file invalidates, as sets of prefixed keys and
 * changed names. link_surface reduces a file's symbols and stored references to one
 * "name<TAB>digest" line per name. add_surface_keys compares an old and a new surface and fires
 * member, folder-member, imports and project keys for each name whose digest differs or that
 * appears or disappears. add_presence_keys adds the keys for a file arriving or leaving, and
 * add_changed_names adds the names whose symbol lines differ between two lists.
 */
#include "quarno/indexing/link_inputs.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "quarno/common/sha256.h"
#include "quarno/engines/treesitter.h"
#include "quarno/indexing/link_rules.h"
#include "quarno/indexing/manifests.h"
#include "quarno/indexing/module_paths.h"

namespace quarno::indexing {

namespace {

// One symbol as other files read it.
std::string symbol_line(const models::Symbol& s) {
  // Kind, qualified name, name and every base joined by '\x1f', so a rename, a move to another
  // scope or a changed base list each give a different line.
  std::string line = s.kind + '\x1f' + s.fqn + '\x1f' + s.name;
  for (const auto& base : s.bases) line += '\x1f' + base;
  return line;
}

std::string last_segment(const std::string& dotted) {
  // Cuts after the last '.', ':' or '\\': "pkg.Base" gives "Base", "a::B" gives "B"; a string with
  // none of these is returned whole.
  const std::size_t cut = dotted.find_last_of(".:\\");
  return cut == std::string::npos ? dotted : dotted.substr(cut + 1);
}

}  // namespace

// Each kind of key has its own one-letter prefix, so a path and a name spelled alike still give
// different keys.
std::string path_key(const std::string& path) { return "f:" + path; }
std::string name_key(const std::string& name) { return "n:" + name; }
// A name holds no '#', so the last one ends the path.
std::string member_key(const std::string& path, const std::string& name) { return "m:" + path + "#" + name; }
std::string imports_key(const std::string& path) { return "s:" + path; }
std::string manifests_key(std::string_view file_name) { return "l:" + std::string(file_name); }
std::string project_imports_key(std::string_view folder) { return "p:" + std::string(folder); }
std::string project_files_key(std::string_view folder) { return "j:" + std::string(folder); }
std::string folders_key(std::string_view folder_name) { return "d:" + std::string(folder_name); }
std::string folder_files_key(std::string_view folder) { return "e:" + std::string(folder); }
std::string folder_member_key(std::string_view folder, const std::string& name) {
  return "b:" + std::string(folder) + "#" + name;
}
std::string folders_member_key(std::string_view folder_name, const std::string& name) {
  return "c:" + std::string(folder_name) + "#" + name;
}
std::string name_presence_key(const std::string& name) { return "x:" + name; }

std::string link_surface(const std::vector<models::Symbol>& symbols, const std::vector<StoredReference>& references) {
  // Lets references name their source by qualified name; a symbol without an id is never entered,
  // and references from it get an empty source.
  std::unordered_map<std::int64_t, const models::Symbol*> source_of;
  // name ("" for the imports as a whole) -> the lines read under it
  std::map<std::string, std::vector<std::string>> lines;
  for (const auto& s : symbols) {
    if (s.id) source_of[*s.id] = &s;
    lines[s.name].push_back("s\x1f" + symbol_line(s));
    // The symbol standing for the file is also filed under MODULE_SURFACE_NAME, which no symbol's
    // own name can equal.
    if (s.kind == "module" || s.kind == "file") lines[MODULE_SURFACE_NAME].push_back("s\x1f" + symbol_line(s));
  }
  for (const auto& ref : references) {
    if (ref.kind == MANIFEST_REFERENCE) {
      lines[MANIFEST_SURFACE_NAME].push_back("m\x1f" + ref.name + '\x1f' + ref.module);
      continue;
    }
    if (ref.kind == "declaration") {
      // A callable's parameters, its being a class method and a declared
      // variable under its name, a decorated definition's value under the
      // definition's; the
      // package with the imports.
      const auto source = source_of.find(ref.source_id);
      std::string line = "d\x1f" + ref.form + '\x1f' + ref.name + '\x1f' + ref.arguments + '\x1f' + ref.qualifier + '\x1f' +
                         (source == source_of.end() ? std::string() : source->second->fqn);
      // Parameters, class methods and declared variables are filed under their own name, a
      // decorated definition under the name it binds, and anything else under "" with the imports.
      const std::string under =
          ref.form == "parameters" || ref.form == "class_method" || ref.form == "variable" ? ref.name
          : ref.form == "decorated"                                                        ? ref.binds
                                                                                           : std::string();
      lines[under].push_back(std::move(line));
      continue;
    }
    if (ref.kind == "import") {
      std::string line = "i\x1f" + ref.name + '\x1f' + ref.module + '\x1f' + ref.alias + '\x1f' + ref.form + '\x1f' +
                         ref.binds;
      if (ref.qualifier == engines::PROJECT_WIDE_IMPORT) lines[PROJECT_IMPORTS_SURFACE_NAME].push_back(line);
      if (!ref.binds.empty()) lines[ref.binds].push_back(line);
      // Every import also goes under "", so any change to the list of imports fires the file's
      // imports key.
      lines[""].push_back(std::move(line));
      continue;
    }
    // Other references that bind nothing are not read by other files and stay out of the surface.
    if (ref.binds.empty()) continue;
    const auto source = source_of.find(ref.source_id);
    const models::Symbol* from = source == source_of.end() ? nullptr : source->second;
    const std::string line = "b\x1f" + (from ? from->fqn : std::string()) + '\x1f' + ref.binds + '\x1f' + ref.kind +
                             '\x1f' + ref.name + '\x1f' + ref.qualifier + '\x1f' + ref.arguments +
                             (ref.form.empty() ? std::string() : '\x1f' + ref.form);
    // Each name bound, as a lookup of it finds it: what a function returns
    // or passes its callbacks under the function's name, an attribute of
    // the instance under the attribute's.
    for (std::size_t start = 0; start < ref.binds.size();) {
      std::size_t end = ref.binds.find(',', start);
      // A binding that starts with '(' or '[' is one pattern taken whole, not split at its commas:
      // "a,self.b" gives "a" and then "b" (after the "self." cut), while "(x, y)" gives a single
      // entry.
      if (end == std::string::npos || ref.binds[start] == '(' || ref.binds[start] == '[') end = ref.binds.size();
      std::string bound = ref.binds.substr(start, end - start);
      // A pattern is filed under the name of the symbol it comes from, or under "" when its source
      // is unknown.
      if (bound.starts_with("(") || bound.starts_with("[")) bound = from ? from->name : std::string();
      if (bound.starts_with("self.")) bound = bound.substr(5);
      lines[bound].push_back(line);
      start = end + 1;
    }
  }
  std::string all;
  for (auto& [name, group] : lines) {
    // Sorting makes the digest independent of the order in which symbols and references arrive.
    std::sort(group.begin(), group.end());
    std::string text;
    for (const auto& line : group) {
      text += line;
      text += '\n';
    }
    // std::map iterates names in order and each digest keeps 16 hex characters of the SHA-256, so
    // equal surfaces give equal text.
    all += name + '\t' + sha256_hex(text).substr(0, 16) + '\n';
  }
  return all;
}

void add_surface_keys(const std::string& path, const std::optional<std::string>& before, const std::string& after,
                      std::set<std::string>& keys) {
  // name -> digest; none for a surface that is no list of them.
  const auto parse = [](const std::string& text) -> std::optional<std::map<std::string, std::string>> {
    std::map<std::string, std::string> out;
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::size_t tab = text.rfind('\t', end);
      // A tab found before `start` belongs to an earlier line, so this line has none and the whole
      // text counts as unparsable.
      if (tab == std::string::npos || tab < start) return std::nullopt;
      out[text.substr(start, tab - start)] = text.substr(tab + 1, end - tab - 1);
      start = end + 1;
    }
    return out;
  };
  // With no old surface, the empty text parses to an empty map, so besides the path key every name
  // of the new surface fires below.
  if (!before) keys.insert(path_key(path));
  const auto old_digests = parse(before.value_or(std::string()));
  const auto new_digests = parse(after);
  // Project-wide imports reach the files of the project, whose folder is
  // one of those above the file.
  const auto fire_project = [&] {
    // Walks up from the file's folder, inserting a key at each level, and stops once the empty
    // folder's key is in.
    for (std::string_view folder = parent_dir(path);; folder = parent_dir(folder)) {
      keys.insert(project_imports_key(folder));
      if (folder.empty()) return;
    }
  };
  // If either side is not a list of digests, the path key stands in for every name; project keys
  // fire only if the new surface lists project-wide imports.
  if (!old_digests || !new_digests) {
    keys.insert(path_key(path));
    if (new_digests && new_digests->count(PROJECT_IMPORTS_SURFACE_NAME)) fire_project();
    return;
  }
  const std::string_view folder = parent_dir(path);
  // When the folder has no '/', rfind gives npos and npos + 1 wraps to 0, so the whole folder is
  // its own last name.
  const std::string_view folder_name = folder.substr(folder.rfind('/') + 1);
  const auto fire = [&](const std::string& name) {
    // The empty name is the list of imports as a whole, which only the imports key covers.
    if (name.empty()) {
      keys.insert(imports_key(path));
      return;
    }
    keys.insert(member_key(path, name));
    keys.insert(folder_member_key(folder, name));
    keys.insert(folders_member_key(folder_name, name));
    if (name == PROJECT_IMPORTS_SURFACE_NAME) fire_project();
  };
  for (const auto& [name, digest] : *old_digests) {
    const auto now = new_digests->find(name);
    // The first pass catches names changed or removed; the next one catches names added.
    if (now == new_digests->end() || now->second != digest) fire(name);
  }
  for (const auto& [name, digest] : *new_digests) {
    if (!old_digests->count(name)) fire(name);
  }
}

void add_presence_keys(const std::string& path, std::set<std::string>& keys) {
  const std::string_view folder = parent_dir(path);
  keys.insert(folder_files_key(folder));
  if (is_project_file(path)) keys.insert(project_files_key(folder));
  if (!is_manifest(path)) return;
  const std::size_t slash = path.rfind('/');
  // Manifests are keyed by file name alone: "a/b/Cargo.toml" gives the key for "Cargo.toml".
  keys.insert(manifests_key(slash == std::string::npos ? path : path.substr(slash + 1)));
}

void add_changed_names(const std::vector<models::Symbol>& before, const std::vector<models::Symbol>& after,
                       std::set<std::string>& names) {
  // Multisets of symbol lines: a line whose count differs changed.
  std::map<std::string, std::pair<int, const models::Symbol*>> count;
  for (const auto& s : before) {
    auto& entry = count[symbol_line(s)];
    entry.first += 1;
    entry.second = &s;
  }
  for (const auto& s : after) {
    auto& entry = count[symbol_line(s)];
    entry.first -= 1;
    entry.second = &s;
  }
  for (const auto& [line, entry] : count) {
    if (entry.first == 0) continue;
    names.insert(entry.second->name);
    // Bases are reduced to their last segment because derived classes are read under the base's
    // short name.
    for (const auto& base : entry.second->bases) names.insert(last_segment(base));
  }
}

}  // namespace quarno::indexing

// Languages of packages and namespaces (LinkRules::maps_packages): a type
// belongs to a package, which files share. In Java a package is the folders
// whose path ends with its name, as the file's package declaration says; in
// C# a namespace is what declarations around a type name (and a file-scoped
// namespace). An import names a type of a package, or a member of one (a
// nested type, a static member); a bare name is a type of the code's own
// package (in C#, also of the namespaces around it), of a package or type
// opened on demand (`import a.b.*`, `using N;`, `using static N.T;`), or of
// a package every file sees. An extension method is a static method whose
// first parameter is the receiver, in a namespace the code sees.

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "quarno/indexing/link_resolver.h"
#include "quarno/indexing/module_paths.h"

namespace quarno::indexing {

// The namespace a type declared directly in namespaces is in ("A.B": the
// file's own, then the declarations around it); none for a type nested in
// another, "" for one in none. Namespaces nest (`namespace A { namespace B
// {} }`), so the scopes around are read by qualified name.
std::optional<std::string> Resolver::declared_namespace(const FileModel& home, const SymbolInfo* s) {
  std::string out;
  for (const SymbolInfo* p = enclosing(home, *s); p != nullptr && p != home.module_symbol; p = enclosing(home, *p)) {
    if (p->kind != "module") return std::nullopt;
    out = std::string(p->name) + (out.empty() ? "" : "." + out);
  }
  read_imports(home);  // the package a file states is read with its imports
  if (!home.package_name.empty()) out = home.package_name + (out.empty() ? "" : "." + out);
  return out;
}

// The symbol a symbol is declared in, by its qualified name; the file's
// module at the top.
const SymbolInfo* Resolver::enclosing(const FileModel& home, const SymbolInfo& s) {
  const std::optional<std::string_view> under = declared_under(s);
  if (home.is_module_symbol(&s) || !under) return nullptr;
  const std::string_view parent = *under;
  const SymbolList found = parent == home.prefix ? SymbolList() : home.defined(parent);
  return found.empty() ? home.module_symbol : found.back();
}

// The whole namespace a namespace declaration of `home` declares: its name
// under the namespaces around it; a file-scoped namespace is the file's package.
std::optional<std::string> Resolver::declared_by(const FileModel& home, const SymbolInfo* ns) {
  if (ns->kind != "module" || home.is_module_symbol(ns)) return std::nullopt;
  read_imports(home);
  if (!home.package_name.empty() && ns->name == home.package_name && enclosing(home, *ns) == home.module_symbol) {
    return home.package_name;
  }
  std::optional<std::string> around = declared_namespace(home, ns);
  if (!around) return std::nullopt;
  return *around + (around->empty() ? "" : ".") + std::string(ns->name);
}

// The declarations of namespace `ns` across the tree, however they nest
// (`namespace A.B`, `namespace A { namespace B`).
Symbols Resolver::namespace_declarations(const std::string& ns) {
  Symbols out;
  for (std::size_t start = 0;;) {
    for (const SymbolInfo* s : named(ns.substr(start))) {
      const FileModel* home = home_of(s);
      if (home == nullptr || !same_language(s)) continue;
      const std::optional<std::string> declared = declared_by(*home, s);
      if (declared && *declared == ns) add_unique(out, s);
    }
    start = ns.find('.', start);
    if (start == std::string::npos) return out;
    ++start;
  }
}

// Top-level types named `name` of the package `package` ("a.b"; in Java ""
// for the file's own folder, when it states no package); a generic type's
// name may carry its arity ("Task`1"). The parts of one partial class are
// one type.
Symbols Resolver::package_types(const FileModel& f, const std::string& package, const std::string& name) {
  const bool by_namespace = link_rules(f.language).namespaces_by_declaration();
  const std::string dir = by_namespace ? std::string() : module_as_path(package);
  const std::size_t tick = name.find('`');
  Symbols out;
  for (const SymbolInfo* s : named(name.substr(0, tick))) {
    if (!is_class_like(s->kind) || !same_family(s)) continue;
    const FileModel* home = view_.file_of(s->file_id);
    if (home == nullptr) continue;
    if (by_namespace) {
      const std::optional<std::string> ns = declared_namespace(*home, s);
      if (ns && *ns == package) out.push_back(s);
      continue;
    }
    if (home->parent_of(*s) != home->module_symbol && home->parent_of(*s) != nullptr) continue;
    const std::string_view folder = parent_dir(home->path);
    if (dir.empty() ? folder == parent_dir(f.path) : path_has_segment_suffix(folder, dir)) out.push_back(s);
  }
  if (rules_.types_have_arity()) {
    out = of_arity(Entity::of_symbols(std::move(out)), tick == std::string::npos ? std::string_view()
                                                                                : std::string_view(name).substr(tick))
              .symbols;
  }
  std::set<std::string_view> types;
  for (const SymbolInfo* s : out) types.insert(in_file_name(*home_of(s), s));
  if (types.size() > kMaxGlobalTargets) out.clear();
  return out;
}

// What a dotted path of a package names: a type of the package ("a.b.C"),
// or a member of one ("a.b.C.Inner", "a.b.C.staticMethod").
Entity Resolver::package_path(const FileModel& f, const std::string& path, int depth) {
  const std::vector<std::string> parts = split_path(path);
  for (std::size_t k = parts.size() - 1; k >= 1; --k) {
    std::string package;
    for (std::size_t i = 0; i < k; ++i) package += (i ? "." : "") + parts[i];
    Symbols types = package_types(f, package, parts[k]);
    if (types.empty()) continue;
    Entity e = Entity::of_symbols(std::move(types));
    for (std::size_t i = k + 1; i < parts.size() && !e.empty(); ++i) e = member_of(e, parts[i], depth + 1, false);
    return e;
  }
  return {};
}

// The packages code of file `f` is in, the innermost first: the one it
// states; in C# each namespace it declares and those around them, then the
// global one.
std::vector<std::string> Resolver::own_packages(const FileModel& f) {
  read_imports(f);
  if (!link_rules(f.language).namespaces_by_declaration()) return {f.package_name};
  std::vector<std::string> out;
  const auto add = [&](std::string ns) {
    for (;;) {
      if (std::find(out.begin(), out.end(), ns) == out.end()) out.push_back(ns);
      const std::size_t dot = ns.rfind('.');
      if (ns.empty()) return;
      ns = dot == std::string::npos ? std::string() : ns.substr(0, dot);
    }
  };
  if (!f.package_name.empty()) {
    add(f.package_name);  // a file-scoped namespace is the file's only one
  } else {
    for (const SymbolInfo& s : f.symbols) {
      if (std::optional<std::string> ns = declared_by(f, &s)) add(*ns);
    }
    add("");
  }
  // The innermost (longest) first; the global namespace last.
  std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return out;
}

// A name as a file of a package finds it: a type its import names; else,
// unless an import names it from outside the tree, a type of its own
// packages, of what it opens on demand, of the packages every file sees.
Entity Resolver::package_lookup(const FileModel& f, const std::string& name, const std::string& module, int depth) {
  if (!module.empty()) return package_path(f, module, depth);
  read_name(f, name);
  if (imports_binding(f, name) != nullptr) return {};
  for (const std::string& package : own_packages(f)) {
    Symbols own = package_types(f, package, name);
    if (!own.empty()) return Entity::of_symbols(std::move(own));
  }
  for (const std::string& opened : opened_namespaces(f)) {
    Symbols types = package_types(f, opened, name);
    if (!types.empty()) return Entity::of_symbols(std::move(types));
    // `import static a.B.*`, `using static N.T;`: the members of a type.
    Entity e = member_of(package_path(f, opened, depth), name, depth + 1, false);
    if (!e.empty()) return e;
  }
  for (const std::string& package : link_rules(f.language).implicit_packages()) {
    Symbols types = package_types(f, package, name);
    if (!types.empty()) return Entity::of_symbols(std::move(types));
  }
  return {};
}

// Whether code of file `f` sees the types of namespace `ns`.
bool Resolver::sees_package(const FileModel& f, const std::string& ns) {
  const std::vector<std::string> own = own_packages(f);
  if (std::find(own.begin(), own.end(), ns) != own.end()) return true;
  const std::vector<std::string>& opened = opened_namespaces(f);
  return std::find(opened.begin(), opened.end(), ns) != opened.end();
}

// The namespace a `using` directive of file `f` opens: in C# the name it
// writes is looked up from the namespaces around it outward, so
// `using Internal;` inside namespace A.B opens A.B.Internal where the tree
// declares that one.
std::string Resolver::opened_namespace(const FileModel& f, const std::string& written) {
  if (!link_rules(f.language).namespaces_by_declaration()) return written;
  for (const std::string& around : own_packages(f)) {
    if (around.empty()) break;
    std::string candidate = around + "." + written;
    if (!namespace_declarations(candidate).empty()) return candidate;
  }
  return written;
}

const std::vector<std::string>& Resolver::opened_namespaces(const FileModel& f) {
  read_imports(f);
  auto found = opened_.find(&f);
  if (found != opened_.end()) return found->second;
  std::vector<std::string> out;
  // A project-wide import is written before any namespace: its name is
  // whole.
  for (const StoredReference* star : f.star_imports) {
    out.push_back(star->qualifier == engines::PROJECT_WIDE_IMPORT ? star->module : opened_namespace(f, star->module));
  }
  for (const std::string& ns : project_imports(f).opened) {
    if (std::find(out.begin(), out.end(), ns) == out.end()) out.push_back(ns);
  }
  return opened_.emplace(&f, std::move(out)).first->second;
}

// The extension methods named `name` a call on `receiver` reaches: static
// methods whose first parameter is `this T`, T a type the receiver is (see
// argument_type), of a class in a namespace the file sees.
Symbols Resolver::extension_methods(const std::string& name, const std::string& receiver, const SymbolInfo& from) {
  const std::vector<std::string> types = argument_type(receiver, from, 0);
  if (types.empty()) return {};
  Symbols out;
  for (const SymbolInfo* s : named(name)) {
    if (s->kind != "method" || !same_language(s)) continue;
    const FileModel* home = home_of(s);
    if (home == nullptr) continue;
    read_name(*home, name);
    const auto declared = home->parameters.find(s->id);
    if (declared == home->parameters.end() || !declared->second->arguments.starts_with("(this ")) continue;
    const std::string& params = declared->second->arguments;
    // The receiver's type without the type arguments it is written with.
    const std::size_t end = params.find_first_of(";)<", 6);
    if (rules_.parameter_fit(params.substr(6, end - 6), types) < 0) continue;
    const SymbolInfo* owner = home->parent_of(*s);
    const std::optional<std::string> ns = owner ? declared_namespace(*home, owner) : std::nullopt;
    if (ns && sees_package(own_, *ns)) out.push_back(s);
  }
  return out;
}

}  // namespace quarno::indexing

#include "quarno/indexing/edge_resolution.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "quarno/engines/treesitter_scopes.h"
#include "quarno/indexing/module_resolver.h"

namespace quarno::indexing {

namespace {

using engines::Family;
using Symbols = std::vector<const SymbolInfo*>;

// How deep a lookup follows re-exports, aliases and bases before it gives up
// (cycles of imports or of assignments end there too).
constexpr int kMaxDepth = 8;
// A member reached through something unknown links only when the file or its
// imports define this few callables of that name.
constexpr std::size_t kMaxUnknownTargets = 1;
// Where a language does not map modules to files, a name found across the
// tree links when the best evidence leaves this few.
constexpr std::size_t kMaxGlobalTargets = 2;

// Methods of the built-in containers and strings of a language family: a
// call of one on a receiver the code does not show most likely reaches
// them, not a namesake of the tree.
bool is_builtin_method(Family family, const std::string& name) {
  static const std::unordered_set<std::string> python{
      "append", "extend", "insert", "remove", "pop", "clear", "index", "count", "sort", "reverse", "copy",
      "get", "items", "keys", "values", "update", "setdefault", "popitem", "add", "discard", "union",
      "intersection", "difference", "issubset", "issuperset", "join", "split", "strip", "format", "startswith",
      "endswith", "replace", "lower", "upper", "encode", "decode", "find"};
  static const std::unordered_set<std::string> script{
      "push", "pop", "shift", "unshift", "splice", "slice", "concat", "indexOf", "includes", "map", "filter",
      "reduce", "forEach", "some", "every", "find", "findIndex", "sort", "join", "get", "set", "has", "delete",
      "clear", "keys", "values", "entries", "add", "then", "catch", "finally", "call", "apply", "bind",
      "toString", "split", "replace", "trim", "startsWith", "endsWith"};
  switch (family) {
    case Family::python:
      return python.count(name) != 0;
    case Family::script:
      return script.count(name) != 0;
    default:
      return false;
  }
}

// What a name or path stands for.
struct Entity {
  enum class Kind { none, module, symbols, instance };
  Kind kind = Kind::none;
  const FileModel* file = nullptr;  // module
  Symbols symbols;                  // definitions, or the classes of an instance
  bool dispatch = false;            // instance: a member may be overridden below
  static Entity of_module(const FileModel* f) {
    Entity e;
    e.kind = f ? Kind::module : Kind::none;
    e.file = f;
    return e;
  }
  static Entity of_symbols(Symbols s) {
    Entity e;
    e.kind = s.empty() ? Kind::none : Kind::symbols;
    e.symbols = std::move(s);
    return e;
  }
  static Entity of_instance(Symbols classes, bool dispatch) {
    Entity e;
    e.kind = classes.empty() ? Kind::none : Kind::instance;
    e.symbols = std::move(classes);
    e.dispatch = dispatch;
    return e;
  }
  bool empty() const { return kind == Kind::none; }
};

std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('.', start);
    if (end == std::string::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

void add_unique(Symbols& into, const SymbolInfo* s) {
  if (std::find(into.begin(), into.end(), s) == into.end()) into.push_back(s);
}

std::string parent_dir(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// "a.b.C", "a::b::C", "App\\B\\C" -> "a/b/C".
std::string module_as_path(std::string module) {
  std::string out;
  for (std::size_t i = 0; i < module.size(); ++i) {
    const char c = module[i];
    if (c == '.' || c == '\\' || c == '/') {
      if (!out.empty() && out.back() != '/') out += '/';
    } else if (c == ':') {
      if (!out.empty() && out.back() != '/') out += '/';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

bool path_has_segment_suffix(const std::string& path, const std::string& suffix) {
  if (suffix.empty() || path.size() < suffix.size()) return false;
  if (path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  return path.size() == suffix.size() || path[path.size() - suffix.size() - 1] == '/';
}

std::string without_extension(const std::string& path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

class Resolver {
 public:
  Resolver(const TreeView& view, const FileModel& own)
      : view_(view), own_(own), family_(engines::family_of(own.language)),
        files_mapped_(maps_modules_to_files(own.language)) {}

  FileLinks run(std::string_view record) {
    FileLinks out;
    struct Key {
      std::int64_t source, target;
      std::string kind;
      bool operator<(const Key& o) const {
        return std::tie(source, target, kind) < std::tie(o.source, o.target, o.kind);
      }
    };
    std::set<Key> seen;
    for_each_reference(record, [&](StoredReference&& ref) {
      const SymbolInfo* source = own_.symbol(ref.source_id);
      if (source == nullptr) return;
      Targets targets = resolve(ref, *source);
      if (targets.ids.empty() && targets.read_ids.empty()) {
        // An unresolved name is kept while some symbol of the tree bears it
        // (it may be that one, reached a way the code does not show); an
        // import from outside the tree, and a name built from a prefix,
        // always.
        const bool kept = ref.kind == "import" || (!ref.name.empty() && ref.name.back() == '*') ||
                          !named(ref.name).empty();
        if (targets.keep_pending && kept) {
          out.pending.emplace_back(own_.id, ref.source_id, ref.name, ref.line, ref.kind, ref.module);
        }
        return;
      }
      for (std::int64_t target : targets.ids) {
        // A recursive call is a call; any other use of itself links nothing.
        if (target == ref.source_id && ref.kind != "call") continue;
        if (seen.insert(Key{ref.source_id, target, ref.kind}).second) {
          out.edges.emplace_back(std::nullopt, ref.source_id, target, ref.kind, ref.line);
        }
      }
      for (std::int64_t target : targets.read_ids) {
        if (seen.insert(Key{ref.source_id, target, "reference"}).second) {
          out.edges.emplace_back(std::nullopt, ref.source_id, target, "reference", ref.line);
        }
      }
    });
    out.inputs = std::move(inputs_);
    return out;
  }

 private:
  struct Targets {
    std::vector<std::int64_t> ids;
    // Properties a call reads: it calls what their getters return.
    std::vector<std::int64_t> read_ids;
    bool keep_pending = true;
  };

  // ---- reading the tree, with the keys of what was read

  const FileModel* model_of(std::int64_t file_id) {
    if (file_id == own_.id) return &own_;
    const FileModel* f = view_.file_of(file_id);
    if (f) inputs_.insert(path_key(f->path));
    return f;
  }

  const FileModel* model_at(const std::string& path) {
    inputs_.insert(path_key(path));
    if (path == own_.path) return &own_;
    return view_.file_at(path);
  }

  bool exists(const std::string& path) {
    inputs_.insert(path_key(path));
    return view_.has_path(path);
  }

  SymbolList named(const std::string& name) {
    inputs_.insert(name_key(name));
    return view_.named(name);
  }

  const FileModel* home_of(const SymbolInfo* s) { return model_of(s->file_id); }

  // What a lookup reads of another file under one name, or of its imports
  // as a whole (the resolved file's own are read again with every write).
  void read_name(const FileModel& f, std::string_view name) {
    if (&f != &own_) inputs_.insert(member_key(f.path, std::string(name)));
  }
  void read_imports(const FileModel& f) {
    if (&f != &own_) inputs_.insert(imports_key(f.path));
  }
  // The symbol standing for a file: which one it is changes with the file's
  // symbols (a file that comes to define something has a module).
  const SymbolInfo* module_symbol_of(const FileModel& f) {
    read_name(f, MODULE_SURFACE_NAME);
    return f.module_symbol;
  }

  // The member of `scope_fqn` named `name` in file `f`: its definitions, else
  // what an assignment there binds to the name.
  Entity member_in(const FileModel& f, const std::string& scope_fqn, const std::string& name, int depth) {
    read_name(f, name);
    const SymbolList defined = f.defined(scope_fqn + "." + name);
    if (!defined.empty()) {
      Symbols symbols(defined.begin(), defined.end());
      // A variable or constant holding an object stands for the object too.
      if (symbols.size() == 1 && (symbols[0]->kind == "variable" || symbols[0]->kind == "constant")) {
        Entity bound = assigned_value(f, scope_fqn + "." + name, depth);
        if (bound.kind == Entity::Kind::instance || bound.kind == Entity::Kind::module) {
          bound.symbols.insert(bound.symbols.begin(), symbols.begin(), symbols.end());
          return bound;
        }
      }
      return Entity::of_symbols(std::move(symbols));
    }
    return assigned_value(f, scope_fqn + "." + name, depth);
  }

  // What the assignments binding `fqn` in `f` make: an object of the class
  // called, an alias of another name, a typed attribute.
  Entity assigned_value(const FileModel& f, const std::string& fqn, int depth) {
    // Read under the name bound: "a.Cls.run()" is what run returns.
    const std::string bound = fqn.substr(0, fqn.find('('));
    read_name(f, bound.substr(bound.rfind('.') + 1));
    const auto found = f.assigned.find(fqn);
    if (found == f.assigned.end() || depth > kMaxDepth) return {};
    for (const StoredReference* ref : found->second) {
      const SymbolInfo* source = f.symbol(ref->source_id);
      if (source == nullptr) continue;
      Entity value = entity_of(f, *ref, *source, depth + 1);
      if (value.empty()) continue;
      if (ref->kind == "call" || ref->kind == "type") {
        // Calling or naming a class makes (or declares) an instance of it.
        Symbols classes;
        for (const SymbolInfo* s : value.symbols) {
          if (is_class_like(s->kind)) classes.push_back(s);
        }
        if (!classes.empty() && value.kind == Entity::Kind::symbols) return Entity::of_instance(classes, false);
        // A function called: what its declaration says it returns.
        if (ref->kind == "call") {
          Entity returned = apply_suffix(value, "()", depth + 1);
          if (!returned.empty()) return returned;
        }
        continue;
      }
      return value;  // an alias: `handler = f`, `x = other.name`
    }
    return {};
  }

  // What one reference of `f` names, as an entity (no kind filtering).
  Entity entity_of(const FileModel& f, const StoredReference& ref, const SymbolInfo& source, int depth) {
    if (depth > kMaxDepth) return {};
    if (ref.qualifier.empty()) return lookup(f, &source, ref.name, depth);
    Entity base = path_entity(f, source, ref.qualifier, depth);
    return member_of(base, ref.name, depth, false);
  }

  // ---- scopes

  bool sees_class_members_bare() const {
    return family_ == Family::java || family_ == Family::csharp || family_ == Family::ruby;
  }

  // `name` as code at `from` in file `f` finds it.
  Entity lookup(const FileModel& f, const SymbolInfo* from, const std::string& name, int depth) {
    if (depth > kMaxDepth) return {};
    for (const SymbolInfo* scope = from; scope != nullptr; scope = f.parent_of(*scope)) {
      if (scope->kind == "module" || scope->kind == "file") break;
      // A class's own names are not in scope inside its methods (Python,
      // JavaScript), but are for code directly in the class body.
      if (is_class_like(scope->kind) && scope != from && !sees_class_members_bare()) continue;
      Entity found = member_in(f, std::string(scope->fqn), name, depth);
      if (found.kind == Entity::Kind::symbols && !is_class_like(scope->kind)) {
        // Inside a function only its nested definitions are names of the
        // tree: keys of a literal there are no variables of it.
        std::erase_if(found.symbols, [](const SymbolInfo* s) { return s->kind == "variable" || s->kind == "constant"; });
        if (found.symbols.empty()) found = {};
      }
      if (found.empty() && is_class_like(scope->kind) && sees_class_members_bare()) {
        found = class_member(Symbols{scope}, name, depth, false);
      }
      if (!found.empty()) return found;
    }
    Entity top = member_in(f, f.prefix, name, depth);
    if (!top.empty()) return top;
    Entity imported = through_imports(f, name, depth);
    if (!imported.empty()) return imported;
    if (!maps_modules_to_files(f.language)) return across_tree(f, name, {}, depth);
    return {};
  }

  // A name bound by the file's imports: the last import binding it holds;
  // then the star imports.
  Entity through_imports(const FileModel& f, const std::string& name, int depth) {
    read_name(f, name);
    const auto bound = f.bindings.find(name);
    if (bound != f.bindings.end()) {
      for (auto it = bound->second.rbegin(); it != bound->second.rend(); ++it) {
        Entity e = import_entity(f, **it, depth + 1);
        if (!e.empty()) return e;
      }
      return {};
    }
    // Not bound by name: maybe by a star import, now or after an import changes.
    read_imports(f);
    for (const StoredReference* star : f.star_imports) {
      if (!maps_modules_to_files(f.language)) continue;
      const FileModel* target = module_file(f, star->module);
      if (target == nullptr || target == &f) continue;
      Entity e = module_member(*target, name, depth + 1);
      if (!e.empty()) return e;
    }
    return {};
  }

  const FileModel* module_file(const FileModel& f, const std::string& module) {
    const auto path = resolve_module(f.path, f.language, module,
                                     [this](const std::string& p) { return exists(p); });
    return path ? model_at(*path) : nullptr;
  }

  // What an import record binds.
  Entity import_entity(const FileModel& f, const StoredReference& ref, int depth) {
    if (depth > kMaxDepth) return {};
    if (!maps_modules_to_files(f.language)) {
      if (ref.form == "module") return {};
      return across_tree(f, ref.name, ref.module, depth);
    }
    if (ref.form == "module" || ref.form == "star") return Entity::of_module(module_file(f, ref.module));
    const FileModel* target = module_file(f, ref.module);
    if (target == nullptr) return {};
    if (target != &f) {
      Entity e = module_member(*target, ref.name, depth + 1);
      if (!e.empty()) return e;
    }
    if (f.language == "python") {
      // `from pkg import sub` may name the submodule pkg/sub.py.
      const std::string sub = ref.module.back() == '.' ? ref.module + ref.name : ref.module + "." + ref.name;
      return Entity::of_module(module_file(f, sub));
    }
    return {};
  }

  // A name of module `m` as an importer sees it: its definitions, what its
  // assignments bind, what its imports bind (re-exports), its star imports.
  Entity module_member(const FileModel& m, const std::string& name, int depth) {
    if (depth > kMaxDepth) return {};
    Entity own = member_in(m, m.prefix, name, depth);
    if (!own.empty()) return own;
    return through_imports(m, name, depth);
  }

  // ---- classes

  // The classes a class names as bases, found from its own file.
  Symbols bases_of(const SymbolInfo* cls, int depth) {
    const auto cached = bases_.find(cls);
    if (cached != bases_.end()) return cached->second;
    bases_[cls] = {};  // a cycle of bases ends here
    Symbols out;
    const FileModel* home = home_of(cls);
    if (home != nullptr && depth <= kMaxDepth) {
      read_name(*home, cls->name);
      const SymbolInfo* scope = home->parent_of(*cls);
      for (const auto& base : cls->bases) {
        std::string dotted(base);
        for (char& c : dotted) {
          if (c == ':' || c == '\\') c = '.';
        }
        std::vector<std::string> parts;
        for (auto& part : split_path(dotted)) {
          if (!part.empty()) parts.push_back(std::move(part));
        }
        if (parts.empty()) continue;
        Entity e = lookup(*home, scope, parts[0], depth + 1);
        for (std::size_t i = 1; i < parts.size() && !e.empty(); ++i) e = member_of(e, parts[i], depth + 1, false);
        if (e.kind != Entity::Kind::symbols) continue;
        for (const SymbolInfo* s : e.symbols) {
          if (is_class_like(s->kind) && s != cls) add_unique(out, s);
        }
      }
    }
    bases_[cls] = out;
    return out;
  }

  // The members named `name` of the first classes that define it, walking
  // from `classes` up through their bases in order.
  Symbols inherited_member(const Symbols& classes, const std::string& name, int depth) {
    Symbols found;
    std::vector<const SymbolInfo*> queue(classes.begin(), classes.end());
    std::unordered_set<const SymbolInfo*> visited;
    for (std::size_t i = 0; i < queue.size() && depth <= kMaxDepth; ++i) {
      const SymbolInfo* cls = queue[i];
      if (!visited.insert(cls).second) continue;
      const FileModel* home = home_of(cls);
      if (home == nullptr) continue;
      read_name(*home, name);
      const SymbolList defined = home->defined(std::string(cls->fqn) + "." + name);
      if (!defined.empty()) {
        for (const SymbolInfo* s : defined) add_unique(found, s);
        continue;  // found on this line of ancestry
      }
      for (const SymbolInfo* base : bases_of(cls, depth + 1)) queue.push_back(base);
    }
    return found;
  }

  // Classes deriving from `cls`, at any depth.
  Symbols subclasses_of(const SymbolInfo* cls, int depth) {
    const auto cached = subclasses_.find(cls);
    if (cached != subclasses_.end()) return cached->second;
    subclasses_[cls] = {};
    Symbols out;
    std::vector<const SymbolInfo*> queue{cls};
    std::unordered_set<const SymbolInfo*> visited{cls};
    for (std::size_t i = 0; i < queue.size() && depth <= kMaxDepth; ++i) {
      for (const SymbolInfo* candidate : based_on(queue[i]->name)) {
        if (visited.count(candidate)) continue;
        // The candidate's file decides what its base names.
        const FileModel* home = home_of(candidate);
        if (home == nullptr) continue;
        const SymbolInfo* local = home->symbol(candidate->id);
        if (local == nullptr) continue;
        const Symbols bases = bases_of(local, depth + 1);
        if (std::find(bases.begin(), bases.end(), queue[i]) == bases.end() &&
            std::none_of(bases.begin(), bases.end(), [&](const SymbolInfo* b) { return b->id == queue[i]->id; })) {
          continue;
        }
        visited.insert(candidate);
        out.push_back(local);
        queue.push_back(local);
      }
    }
    subclasses_[cls] = out;
    return out;
  }

  SymbolList based_on(std::string_view name) {
    inputs_.insert(name_key(std::string(name)));
    return view_.classes_based_on(name);
  }

  // A member of an instance or class: what the first classes up the
  // ancestry define, and with dispatch the overrides below.
  Symbols class_members(const Symbols& classes, const std::string& name, int depth, bool dispatch) {
    Symbols found = inherited_member(classes, name, depth);
    if (dispatch) {
      for (const SymbolInfo* cls : classes) {
        for (const SymbolInfo* sub : subclasses_of(cls, depth + 1)) {
          const FileModel* home = home_of(sub);
          if (home == nullptr) continue;
          read_name(*home, name);
          for (const SymbolInfo* s : home->defined(std::string(sub->fqn) + "." + name)) add_unique(found, s);
        }
      }
    }
    return found;
  }

  Entity class_member(const Symbols& classes, const std::string& name, int depth, bool dispatch) {
    Symbols found = class_members(classes, name, depth, dispatch);
    if (!found.empty()) {
      if (found.size() == 1 && (found[0]->kind == "variable" || found[0]->kind == "constant")) {
        const FileModel* home = home_of(found[0]);
        if (home) {
          Entity bound = assigned_value(*home, std::string(found[0]->fqn), depth + 1);
          if (!bound.empty()) {
            bound.symbols.insert(bound.symbols.begin(), found[0]);
            return bound;
          }
        }
      }
      return Entity::of_symbols(std::move(found));
    }
    // An attribute an assignment binds in the class or one of its ancestors.
    std::vector<const SymbolInfo*> queue(classes.begin(), classes.end());
    std::unordered_set<const SymbolInfo*> visited;
    for (std::size_t i = 0; i < queue.size() && depth <= kMaxDepth; ++i) {
      if (!visited.insert(queue[i]).second) continue;
      const FileModel* home = home_of(queue[i]);
      if (home == nullptr) continue;
      Entity bound = assigned_value(*home, std::string(queue[i]->fqn) + "." + name, depth + 1);
      if (!bound.empty()) return bound;
      for (const SymbolInfo* base : bases_of(queue[i], depth + 1)) queue.push_back(base);
    }
    return {};
  }

  // ---- paths

  const SymbolInfo* enclosing_class(const FileModel& f, const SymbolInfo* from) {
    for (const SymbolInfo* s = from; s != nullptr; s = f.parent_of(*s)) {
      if (is_class_like(s->kind)) return s;
    }
    return nullptr;
  }

  // What a qualifier (see engines::ReferenceInfo) stands for.
  Entity path_entity(const FileModel& f, const SymbolInfo& from, const std::string& qualifier, int depth) {
    if (qualifier.empty() || qualifier == "?" || depth > kMaxDepth) return {};
    if (qualifier[0] == ':') {
      // A local's value (a declared type or what a call returns), maybe
      // followed by ":" and members of it.
      const std::size_t colon = qualifier.find(':', 1);
      Entity e = as_value(expression(f, from, qualifier.substr(1, colon == std::string::npos ? colon : colon - 1),
                                     depth + 1));
      if (colon != std::string::npos) {
        for (const auto& part : split_path(qualifier.substr(colon + 1))) e = segment(e, part, depth + 1);
      }
      return e;
    }
    return expression(f, from, qualifier, depth);
  }

  // A declared type stands for an instance of it. Only calls on the method's
  // own object dispatch to overrides: a declared type names the member the
  // code means.
  Entity as_value(Entity e) {
    if (e.kind != Entity::Kind::symbols) return e;
    Symbols classes;
    for (const SymbolInfo* s : e.symbols) {
      if (is_class_like(s->kind)) classes.push_back(s);
    }
    return Entity::of_instance(std::move(classes), false);
  }

  // A dotted path of segments, each a name maybe followed by "()" or "(i,j)".
  Entity expression(const FileModel& f, const SymbolInfo& from, const std::string& path, int depth) {
    std::vector<std::string> parts = split_path(path);
    Entity e;
    std::size_t used = 1;
    const auto [head, head_suffix] = split_suffix(parts[0]);
    if (head == "self" && head_suffix.empty()) {
      const SymbolInfo* cls = enclosing_class(f, &from);
      if (cls == nullptr) return {};
      e = Entity::of_instance(Symbols{cls}, true);
    } else if (head == "super" && head_suffix.empty()) {
      const SymbolInfo* cls = enclosing_class(f, &from);
      if (cls == nullptr) return {};
      e = Entity::of_instance(bases_of(cls, depth + 1), false);
    } else {
      // `import a.b` binds the dotted name whole: the longest bound prefix wins.
      for (std::size_t n = parts.size(); n > 1 && e.empty(); --n) {
        std::string dotted = parts[0];
        bool plain = parts[0].find('(') == std::string::npos;
        for (std::size_t i = 1; i < n; ++i) {
          dotted += "." + parts[i];
          plain = plain && parts[i].find('(') == std::string::npos;
        }
        if (plain) read_name(f, dotted);
        if (plain && f.bindings.count(dotted)) {
          e = through_imports(f, dotted, depth + 1);
          used = n;
        }
      }
      if (e.empty()) e = apply_suffix(lookup(f, &from, head, depth + 1), head_suffix, depth + 1);
    }
    for (std::size_t i = used; i < parts.size() && !e.empty(); ++i) e = segment(e, parts[i], depth + 1);
    return e;
  }

  static std::pair<std::string, std::string> split_suffix(const std::string& part) {
    const std::size_t open = part.find('(');
    if (open == std::string::npos) return {part, {}};
    return {part.substr(0, open), part.substr(open)};
  }

  Entity segment(const Entity& e, const std::string& part, int depth) {
    const auto [name, suffix] = split_suffix(part);
    Entity member = member_of(e, name, depth, false);
    // Reading a property gives what its getter returns.
    if (suffix.empty() && member.kind == Entity::Kind::symbols &&
        std::all_of(member.symbols.begin(), member.symbols.end(), [&](const SymbolInfo* s) { return is_property(s); })) {
      return apply_suffix(member, "()", depth);
    }
    return apply_suffix(member, suffix, depth);
  }

  // A method its decorator makes a property (see engines::ReferenceInfo::form).
  bool is_property(const SymbolInfo* s) {
    if (s->kind != "function" && s->kind != "method") return false;
    const FileModel* home = home_of(s);
    if (home == nullptr) return false;
    read_name(*home, s->name);
    const auto bound = home->assigned.find(std::string(s->fqn));
    return bound != home->assigned.end() &&
           std::any_of(bound->second.begin(), bound->second.end(),
                       [](const StoredReference* ref) { return ref->form == "property"; });
  }

  // What a call returns ("()") or what a callback receives ("(i,j)"), from
  // the callee's declaration; calling a class makes an instance of it.
  Entity apply_suffix(const Entity& e, const std::string& suffix, int depth) {
    if (suffix.empty() || e.empty()) return e;
    if (e.kind != Entity::Kind::symbols || depth > kMaxDepth) return {};
    Symbols classes;
    Symbols callables;
    for (const SymbolInfo* s : e.symbols) {
      if (is_class_like(s->kind)) {
        classes.push_back(s);
      } else if (s->kind == "function" || s->kind == "method") {
        callables.push_back(s);
      }
    }
    if (suffix == "()" && !classes.empty()) return Entity::of_instance(std::move(classes), false);
    if (!classes.empty()) {
      // A construction's callbacks are its constructor's.
      for (const char* ctor : {"constructor", "__init__"}) {
        for (const SymbolInfo* s : inherited_member(classes, ctor, depth + 1)) add_unique(callables, s);
      }
    }
    for (const SymbolInfo* callable : callables) {
      const FileModel* home = home_of(callable);
      if (home == nullptr) continue;
      Entity value = assigned_value(*home, std::string(callable->fqn) + suffix, depth + 1);
      if (!value.empty()) return value;
    }
    return {};
  }

  // A member of an entity.
  Entity member_of(const Entity& e, const std::string& name, int depth, bool final_member) {
    if (depth > kMaxDepth || name.empty()) return {};
    switch (e.kind) {
      case Entity::Kind::none:
        return {};
      case Entity::Kind::module:
        return module_member(*e.file, name, depth + 1);
      case Entity::Kind::instance:
        return class_member(e.symbols, name, depth + 1, e.dispatch && final_member);
      case Entity::Kind::symbols: {
        Symbols classes;
        for (const SymbolInfo* s : e.symbols) {
          if (is_class_like(s->kind)) classes.push_back(s);
        }
        if (classes.empty()) return {};
        Entity member = class_member(classes, name, depth + 1, false);
        // Ruby's `Foo.new` and Rust's `Foo::new()` make a Foo.
        if (member.empty() && final_member && name == "new") return Entity::of_symbols(std::move(classes));
        return member;
      }
    }
    return {};
  }

  // ---- languages whose modules do not map to files

  // Symbols named `name` across the tree, narrowed by the best evidence: the
  // file's directory, the path its import of the name gives, its imports'
  // paths; linked only when that leaves a few.
  Entity across_tree(const FileModel& f, const std::string& name, const std::string& module, int depth) {
    if (depth > kMaxDepth) return {};
    Symbols candidates;
    for (const SymbolInfo* s : named(name)) {
      const FileModel* home = view_.file_of(s->file_id);
      if (home == nullptr || engines::family_of(home->language) != family_) continue;
      // Top-level definitions only: a member is reached through its owner.
      if (home->parent_of(*s) != home->module_symbol && home->parent_of(*s) != nullptr) continue;
      candidates.push_back(s);
    }
    if (candidates.empty()) return {};
    auto narrowed = [&](auto keep) {
      Symbols out;
      for (const SymbolInfo* s : candidates) {
        if (keep(*view_.file_of(s->file_id))) out.push_back(s);
      }
      return out;
    };
    std::vector<Symbols> tiers;
    if (!module.empty()) {
      const std::string as_path = module_as_path(module);
      tiers.push_back(narrowed([&](const FileModel& home) {
        const std::string stem = without_extension(home.path);
        return path_has_segment_suffix(stem, as_path) || path_has_segment_suffix(parent_dir(home.path), as_path) ||
               path_has_segment_suffix(parent_dir(home.path), parent_dir(as_path));
      }));
    }
    tiers.push_back(narrowed([&](const FileModel& home) { return parent_dir(home.path) == parent_dir(f.path); }));
    std::vector<std::string> imported_dirs;
    read_imports(f);
    for (const auto& ref : f.binding_references) {
      if (ref.kind == "import" && !ref.module.empty()) imported_dirs.push_back(module_as_path(ref.module));
    }
    tiers.push_back(narrowed([&](const FileModel& home) {
      const std::string dir = parent_dir(home.path);
      return std::any_of(imported_dirs.begin(), imported_dirs.end(), [&](const std::string& m) {
        return path_has_segment_suffix(dir, m) || path_has_segment_suffix(dir, parent_dir(m));
      });
    }));
    if (module.empty()) tiers.push_back(candidates);
    for (auto& tier : tiers) {
      if (tier.empty()) continue;
      if (tier.size() > kMaxGlobalTargets) return {};
      return Entity::of_symbols(std::move(tier));
    }
    return {};
  }

  // ---- the reference rules

  bool same_language(const SymbolInfo* s) {
    const FileModel* home = view_.file_of(s->file_id);
    return home != nullptr && engines::family_of(home->language) == family_ &&
           (family_ != Family::other || home->language == own_.language);
  }

  std::vector<std::int64_t> ids_where(const Symbols& symbols, bool (*keep)(std::string_view)) {
    std::vector<std::int64_t> out;
    for (const SymbolInfo* s : symbols) {
      if (keep(s->kind) && same_language(s)) out.push_back(s->id);
    }
    return out;
  }

  // Callables of `name` the file or the modules it imports define: a member
  // reached through something the code does not show.
  std::vector<std::int64_t> unknown_receiver(const std::string& name, std::int64_t source_id) {
    if (is_builtin_method(family_, name)) return {};
    Symbols found;
    auto add_from = [&](const FileModel& f) {
      read_name(f, name);
      for (const SymbolInfo* s : f.with_name(name)) {
        if (is_callable(s->kind) && s->kind != "class" && s->id != source_id && !is_property(s)) add_unique(found, s);
      }
    };
    add_from(own_);
    if (files_mapped_) {
      std::set<const FileModel*> imported;
      for (const auto& ref : own_.binding_references) {
        if (ref.kind != "import" || ref.module.empty()) continue;
        const FileModel* m = module_file(own_, ref.module);
        if (m != nullptr && m != &own_ && imported.insert(m).second) add_from(*m);
      }
    }
    if (found.empty() || found.size() > kMaxUnknownTargets) return {};
    return ids_where(found, [](std::string_view kind) { return is_callable(kind); });
  }

  Targets resolve_import(const StoredReference& ref) {
    Targets out;
    if (!maps_modules_to_files(own_.language)) {
      if (ref.form != "member") return out;
      Entity e = across_tree(own_, ref.name, ref.module, 0);
      for (const SymbolInfo* s : e.symbols) out.ids.push_back(s->id);
      return out;
    }
    const FileModel* target = module_file(own_, ref.module);
    if (target == nullptr) return out;  // outside the tree
    Entity e;
    if (ref.form == "member" || ref.form == "default") e = import_entity(own_, ref, 0);
    if (e.kind == Entity::Kind::module) target = e.file;
    if (e.kind == Entity::Kind::symbols) {
      for (const SymbolInfo* s : e.symbols) out.ids.push_back(s->id);
      return out;
    }
    if (e.kind == Entity::Kind::instance && !e.symbols.empty() && !is_class_like(e.symbols[0]->kind)) {
      out.ids.push_back(e.symbols[0]->id);  // the variable holding the object
      return out;
    }
    // A whole module, or a name of it that no symbol holds: the module.
    if (target != &own_) {
      if (const SymbolInfo* module = module_symbol_of(*target)) out.ids.push_back(module->id);
    }
    return out;
  }

  Targets resolve(const StoredReference& ref, const SymbolInfo& source) {
    Targets out;
    // Every name with a prefix (built in a string): kept as an unresolved name.
    if (!ref.name.empty() && ref.name.back() == '*') return out;
    if (ref.kind == "import") return resolve_import(ref);
    // `self` outside any class (a wrapper's parameter) shows no type either.
    const bool unknown = ref.qualifier == "?" || (ref.qualifier == "self" && enclosing_class(own_, &source) == nullptr);
    if (unknown) {
      if (ref.kind == "call") out.ids = unknown_receiver(ref.name, ref.source_id);
      return out;
    }
    const bool member = !ref.qualifier.empty();
    Entity e;
    if (member) {
      Entity base = path_entity(own_, source, ref.qualifier, 0);
      e = member_of(base, ref.name, 0, true);
    } else {
      e = lookup(own_, &source, ref.name, 0);
      // A name read as a value and found nowhere is a local or a builtin.
      if (ref.kind == "reference") out.keep_pending = false;
    }
    if (ref.kind == "call") {
      // Found by evidence, a variable holding a callable (a class made by a
      // factory, a function stored under a name) is what the call runs.
      if (e.kind == Entity::Kind::symbols && member) {
        Symbols called;
        for (const SymbolInfo* s : e.symbols) {
          if (is_property(s)) {
            if (same_language(s)) out.read_ids.push_back(s->id);
          } else {
            called.push_back(s);
          }
        }
        if (called.empty() && !out.read_ids.empty()) return out;
        e.symbols = std::move(called);
      }
      if (e.kind == Entity::Kind::symbols) {
        out.ids = ids_where(e.symbols, [](std::string_view k) { return is_callable(k); });
        if (out.ids.empty()) {
          out.ids = ids_where(e.symbols, [](std::string_view k) { return k == "variable" || k == "constant"; });
        }
      }
    } else if (ref.kind == "type") {
      if (e.kind == Entity::Kind::symbols) out.ids = ids_where(e.symbols, [](std::string_view k) { return is_class_like(k); });
    } else {
      const SymbolInfo* module = e.kind == Entity::Kind::module ? module_symbol_of(*e.file) : nullptr;
      if (module != nullptr) {
        out.ids.push_back(module->id);
      } else if (e.kind == Entity::Kind::symbols) {
        out.ids = ids_where(e.symbols, [](std::string_view k) { return k != "file" && k != "module"; });
      } else if (e.kind == Entity::Kind::instance && !e.symbols.empty() && !is_class_like(e.symbols[0]->kind)) {
        out.ids.push_back(e.symbols[0]->id);
      }
    }
    return out;
  }

  const TreeView& view_;
  const FileModel& own_;
  Family family_;
  bool files_mapped_;
  LinkInputs inputs_;
  std::unordered_map<const SymbolInfo*, Symbols> bases_;
  std::unordered_map<const SymbolInfo*, Symbols> subclasses_;
};

}  // namespace

FileLinks resolve_file_links(const TreeView& view, std::int64_t file_id, std::optional<std::string_view> record) {
  const FileModel* own = view.file_of(file_id);
  if (own == nullptr) return {};
  return Resolver(view, *own).run(record.value_or(own->references_record));
}

}  // namespace quarno::indexing

/*
 * Builds the in-memory view of the stored tree that link resolution reads. FileModel::index orders
 * a file's symbols by start line and builds sorted pointer arrays by qualified name, by name and
 * by id for binary search. It then decodes the kept references into imports, declarations and the
 * per-name bindings that other files look up. TreeView's State works in one of two modes. In the
 * first it reads files, name lookups and base lists from the repository as asked and caches them.
 * In the second it reads every file (load_all, or begin_load, read_ahead and finish_load), and
 * complete_load then builds flat name runs and an id-indexed file table. The `complete` flag
 * switches each accessor between these two paths.
 */
#include "quarno/indexing/tree_view.h"

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <deque>
#include <exception>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <unordered_set>

#include "quarno/common/text_arena.h"
#include "quarno/common/thread_priority.h"
#include "quarno/engines/languages.h"
#include "quarno/engines/treesitter.h"
#include "quarno/indexing/link_inputs.h"
#include "quarno/indexing/link_rules.h"
#include "quarno/indexing/module_paths.h"

namespace quarno::indexing {

namespace {

// Returns the text after the last '.', ':' or backslash, or the whole text when there is none:
// "pkg.Base" gives "Base" and "std::vector" gives "vector".
std::string_view last_segment(std::string_view dotted) {
  const std::size_t cut = dotted.find_last_of(".:\\");
  return cut == std::string_view::npos ? dotted : dotted.substr(cut + 1);
}

// A path that path_to_fqn rejects by throwing gives an empty prefix, so indexing the file still
// goes on.
std::string fqn_prefix(const std::string& path) {
  try {
    return engines::TreeSitterEngine::path_to_fqn(path);
  } catch (const std::exception&) {
    return {};
  }
}

// The symbols of a sorted list whose key is `key`.
template <class Key>
SymbolList equal_run(const std::vector<const SymbolInfo*>& sorted, std::string_view key, Key key_of) {
  // The lower_bound is only correct when `sorted` is ordered by `key_of`. The linear scan then
  // finds the end of the equal run. The span points into `sorted`, so it stays valid only while
  // that vector is unchanged.
  const auto first = std::lower_bound(sorted.begin(), sorted.end(), key,
                                      [&](const SymbolInfo* s, std::string_view k) { return key_of(*s) < k; });
  auto last = first;
  while (last != sorted.end() && key_of(**last) == key) ++last;
  return {first, last};
}

// Key accessors for equal_run; each must match the comparison its array was sorted with in
// FileModel::index.
std::string_view name_of(const SymbolInfo& s) { return s.name; }
std::string_view fqn_of(const SymbolInfo& s) { return s.fqn; }

// Stored reference records decoded in one round of a whole load.
constexpr std::size_t kReferenceBatchBytes = std::size_t{32} << 20;

}  // namespace

// These are the kinds that bind treats as the owner of a `self.` attribute when it walks up from a
// method.
bool is_class_like(std::string_view kind) {
  return kind == "class" || kind == "interface" || kind == "type" || kind == "enum";
}

// The prefix is stripped only when a '.' follows it: with prefix "lib.shop.order",
// "lib.shop.order.Shop" gives "Shop". Both "lib.shop.orders.X" and the prefix itself are returned
// whole.
std::string_view in_file_name(const FileModel& home, const SymbolInfo* s) {
  std::string_view fqn = s->fqn;
  if (!home.prefix.empty() && fqn.size() > home.prefix.size() && fqn.starts_with(home.prefix) &&
      fqn[home.prefix.size()] == '.') {
    fqn.remove_prefix(home.prefix.size() + 1);
  }
  return fqn;
}

// When the fqn does not end with the name, everything from the last backtick is cut: fqn
// "Ns.Task`1" with name "Task" becomes "Ns.Task", and the result is "Ns". With no backtick, rfind
// gives npos, so the fqn stays whole and the ends_with check returns nullopt. A top-level "Task"
// has no room for a separator and also gives nullopt.
std::optional<std::string_view> declared_under(const SymbolInfo& s) {
  std::string_view fqn = s.fqn;
  if (!fqn.ends_with(s.name)) fqn = fqn.substr(0, fqn.rfind('`'));
  if (fqn.size() <= s.name.size() + 1 || !fqn.ends_with(s.name)) return std::nullopt;
  return fqn.substr(0, fqn.size() - s.name.size() - 1);
}

// Classes count as callable here, beside functions and methods.
bool is_callable(std::string_view kind) { return kind == "function" || kind == "method" || kind == "class"; }

// Both lookups return spans into the private sorted arrays, so they need index() to have run
// first. A name that is absent gives an empty span.
SymbolList FileModel::defined(std::string_view fqn) const { return equal_run(by_fqn_, fqn, fqn_of); }

SymbolList FileModel::with_name(std::string_view name) const { return equal_run(by_name_, name, name_of); }

// by_id_ holds positions into `symbols` ordered by id, so the binary search compares
// symbols[at].id. The result points into `symbols`, or is null when no symbol has that id.
const SymbolInfo* FileModel::symbol(std::int64_t id) const {
  const auto found = std::lower_bound(by_id_.begin(), by_id_.end(), id,
                                      [&](std::uint32_t at, std::int64_t wanted) { return symbols[at].id < wanted; });
  return found == by_id_.end() || symbols[*found].id != id ? nullptr : &symbols[*found];
}

void FileModel::for_each_reference(const std::function<void(StoredReference&&)>& take) const {
  indexing::for_each_reference(references_record, take);
}

// indexed_ is set first, so read_models skips this model even if a later step throws.
void FileModel::index() {
  indexed_ = true;
  // The prefix must be set before binding, because bind, parent_of and the module-symbol search
  // all compare names against it.
  prefix = fqn_prefix(path);
  // Definitions of one name in their order in the file: the last one is the
  // one that holds at run time.
  std::stable_sort(symbols.begin(), symbols.end(),
                   [](const SymbolInfo& a, const SymbolInfo& b) { return a.start_line < b.start_line; });
  // The pointers are taken after the sort, so `symbols` must not be resized again, or by_fqn_,
  // by_name_ and every SymbolList would dangle.
  by_fqn_.reserve(symbols.size());
  for (const auto& s : symbols) by_fqn_.push_back(&s);
  // by_name_ is a copy of the file-ordered list, and both sorts are stable, so equal keys keep
  // their start-line order.
  by_name_ = by_fqn_;
  std::stable_sort(by_fqn_.begin(), by_fqn_.end(), [](const SymbolInfo* a, const SymbolInfo* b) { return a->fqn < b->fqn; });
  std::stable_sort(by_name_.begin(), by_name_.end(),
                   [](const SymbolInfo* a, const SymbolInfo* b) { return a->name < b->name; });
  by_id_.resize(symbols.size());
  // Positions are stored as uint32 indexes rather than pointers, which keeps this array small.
  std::iota(by_id_.begin(), by_id_.end(), std::uint32_t{0});
  std::sort(by_id_.begin(), by_id_.end(), [&](std::uint32_t a, std::uint32_t b) { return symbols[a].id < symbols[b].id; });
  // The first symbol in line order wins: either a module whose fqn equals the prefix, or any
  // "file" symbol.
  for (const auto& s : symbols) {
    if ((s.kind == "module" && s.fqn == prefix) || s.kind == "file") {
      module_symbol = &s;
      break;
    }
  }
  // Only manifest entries, imports, declarations and references that bind a name are kept; every
  // other reference is dropped here.
  for_each_reference([this](StoredReference&& ref) {
    if (ref.kind == MANIFEST_REFERENCE) {
      manifest.emplace_back(std::move(ref.name), std::move(ref.module));
    } else if (ref.kind == "import" || ref.kind == "declaration" || !ref.binds.empty()) {
      binding_references.push_back(std::move(ref));
    }
  });
  // The loop below stores pointers to these elements, so the vector must not grow after this
  // point.
  binding_references.shrink_to_fit();
  for (const auto& ref : binding_references) {
    if (ref.kind == "declaration") {
      if (ref.form == "parameters") parameters.emplace(ref.source_id, &ref);
      // atoi gives 0 for text that is not a number.
      if (ref.form == "arity") arities.emplace(ref.source_id, std::atoi(ref.arguments.c_str()));
      if (ref.form == "package") package_name = ref.name;
      if (ref.form == "variable") declared.insert(ref.name);
      if (ref.form == "class_method") class_methods.insert(ref.source_id);
      if (ref.form == "unnamed") unnamed.insert(ref.source_id);
      if (ref.form == "unbuilt") unbuilt.insert(ref.source_id);
      // The arguments read as "first-last": "12-30" gives (12, 30). Text without a dash adds
      // nothing.
      if (ref.form == "unbuilt_lines") {
        const int first = std::atoi(ref.arguments.c_str());
        const std::size_t dash = ref.arguments.find('-');
        if (dash != std::string::npos) unbuilt_lines.emplace_back(first, std::atoi(ref.arguments.c_str() + dash + 1));
      }
      if (ref.form == "macro") macros.insert(ref.source_id);
      if (ref.form == "impl") impls.emplace(ref.source_id, ref.module);
      if (ref.form == "tuple") tuple_types.insert(ref.source_id);
      if (ref.form == "trait_impl") {
        // Only the last path segment of the trait is kept: "std::fmt::Display" gives "Display",
        // and a bare name stays whole. The result is a view into the kept reference's text.
        const std::string_view trait = ref.module;
        const std::size_t path = trait.rfind("::");
        trait_impl_methods.emplace(ref.source_id, trait.substr(path == std::string_view::npos ? 0 : path + 2));
      }
      if (ref.form == "decorated") {
        // A decorated reference whose source id names no symbol of this file is dropped.
        if (const SymbolInfo* source = symbol(ref.source_id)) {
          assigned[std::string(source->fqn) + DECORATED_SUFFIX].push_back(&ref);
        }
      }
      continue;
    }
    if (ref.kind == "import") {
      if (ref.form == "star") star_imports.push_back(&ref);
      if (ref.qualifier == engines::PROJECT_WIDE_IMPORT) project_imports.push_back(&ref);
      // The key is a view into ref.binds, which stays valid because binding_references no longer
      // changes.
      if (!ref.binds.empty()) bindings[ref.binds].push_back(&ref);
      continue;
    }
    // What remains here are references that bind names. They need their source symbol to find the
    // scope, and are skipped without one.
    const SymbolInfo* source = symbol(ref.source_id);
    if (source == nullptr) continue;
    // Names are split at commas, except that a name starting with '(' or '[' takes the rest of the
    // text, since it holds commas itself. So "x,(0,1)" binds "x" and then "(0,1)".
    for (std::size_t start = 0; start < ref.binds.size();) {
      std::size_t end = ref.binds.find(',', start);
      if (end == std::string::npos || ref.binds[start] == '(' || ref.binds[start] == '[') end = ref.binds.size();
      bind(ref, *source, ref.binds.substr(start, end - start));
      start = end + 1;
    }
  }
}

// `bound` is taken by value because the `self.` case rewrites it.
void FileModel::bind(const StoredReference& ref, const SymbolInfo& source, std::string bound) {
  const SymbolInfo* scope = &source;
  // This check must come before the general '(' case below. substr(2) keeps the dot: in function
  // "m.f", "().x" is stored under "m.f.x".
  if (bound.starts_with("().")) {
    // A local the object a function returns holds under its own name: a
    // member of that object, whose members are the function's (see
    // engines::OWN_DEFINITIONS_BIND).
    assigned[std::string(scope->fqn) + bound.substr(2)].push_back(&ref);
    return;
  }
  if (bound.starts_with("(") || bound.starts_with("[") || bound.starts_with("<")) {
    // What a function returns, "()", or what its callbacks receive, "(i,j)";
    // what the elements of a collection type are, "[]"; a generic alias's
    // type arguments, "<i>".
    assigned[std::string(scope->fqn) + bound].push_back(&ref);
    return;
  }
  // For method "m.C.run", "self.n" walks up to class C and is stored under "m.C.n". When no
  // enclosing class is found, the module symbol is used only where the language's link rules allow
  // methods outside classes; otherwise the binding is dropped.
  if (bound.starts_with("self.")) {
    // An attribute of the instance: a member of the class holding the method.
    // Where methods sit outside classes, an old-style instance's members are
    // its module's (see Resolver::expression).
    bound = bound.substr(5);
    while (scope != nullptr && !is_class_like(scope->kind)) scope = parent_of(*scope);
    if (scope == nullptr && !link_rules(language).defines_methods_outside_classes()) return;
    if (scope == nullptr) scope = module_symbol;
    if (scope == nullptr) return;
  } else if (scope->kind != "module" && scope->kind != "file" && !is_class_like(scope->kind)) {
    return;  // names bound inside a function are its own
  }
  // A "file" symbol's own fqn is not used; the file prefix is used instead.
  assigned[(scope->kind == "file" ? prefix : std::string(scope->fqn)) + "." + bound].push_back(&ref);
}

// Returns module_symbol, which may itself be null, when the parent name equals the prefix or names
// no definition in this file.
const SymbolInfo* FileModel::parent_of(const SymbolInfo& symbol) const {
  const std::optional<std::string_view> under = declared_under(symbol);
  if (!under || symbol.kind == "module" || symbol.kind == "file") return nullptr;
  const std::string_view parent = *under;
  if (parent == prefix) return module_symbol;
  const SymbolList found = defined(parent);
  if (found.empty()) return module_symbol;
  // Of definitions sharing the name (overloads, a field and a method), the
  // last one starting at or before the symbol holds it.
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    if ((*it)->start_line <= symbol.start_line) return *it;
  }
  return found.back();
}

std::vector<const SymbolInfo*> FileModel::members_of(const SymbolInfo& owner, std::string_view name) const {
  std::string fqn(owner.fqn);
  fqn += '.';
  fqn += name;
  const SymbolList found = defined(fqn);
  std::vector<const SymbolInfo*> out(found.begin(), found.end());
  // The parent check runs only when there are several candidates and the owner's own fqn is
  // shared, since then a match may belong to another definition of that name. Matches are compared
  // to the owner by id.
  if (out.size() > 1 && defined(owner.fqn).size() > 1) {
    std::erase_if(out, [&](const SymbolInfo* s) {
      const SymbolInfo* parent = parent_of(*s);
      return parent == nullptr || parent->id != owner.id;
    });
  }
  return out;
}

struct TreeView::State {
  storage::Repository* repository = nullptr;
  bool complete = false;
  // Filled by read_paths from every stored file that has an id; has_path and file_at read only
  // this map.
  std::unordered_map<std::string, std::int64_t> id_by_path;
  // file id -> (path, language). This map decides which ids are known, which count as code, and
  // what place_of reports for a partial view.
  std::unordered_map<std::int64_t, std::pair<std::string, std::string>> path_language;
  // a manifest's file name -> the paths of the stored manifests of that name, sorted
  std::unordered_map<std::string, std::vector<std::string>> manifests_by_name;
  std::vector<std::string> paths;           // sorted
  // a folder's last name -> the folders of that name, sorted
  std::unordered_map<std::string, std::vector<std::string>> folders_by_name;
  // a folder -> the paths of the files directly in it, sorted
  std::unordered_map<std::string, std::vector<std::string>> files_by_folder;
  // Models by id. In a partial view, `load` adds to this map on first use. For a whole load it
  // holds every file, including files of languages that are not code.
  mutable std::unordered_map<std::int64_t, std::unique_ptr<FileModel>> files;
  // A whole tree: the files by id, and each name's run of by_name. Looked up
  // for every candidate of every reference, so kept flat.
  std::vector<const FileModel*> file_by_id;
  // name -> the half-open [first, last) positions of that name's run in by_name. The keys are
  // views into symbol texts owned by the models.
  std::unordered_map<std::string_view, std::pair<std::uint32_t, std::uint32_t>> name_runs;
  // The texts of every symbol read, and one copy of each kind.
  mutable TextArena texts;
  mutable std::unordered_set<std::string> kinds;
  // A whole tree: the symbols of code files by name, each name's in the
  // store's order.
  std::vector<const SymbolInfo*> by_name;
  // Read as asked: the names looked up so far.
  mutable std::unordered_map<std::string, std::vector<const SymbolInfo*>> named;
  // last segment of a base name -> the symbols naming that base, sorted by sort_named.
  mutable std::unordered_map<std::string_view, std::vector<const SymbolInfo*>> based_on;
  mutable bool bases_loaded = false;
  // A deque keeps the addresses of earlier elements valid when elements are appended, so the
  // pointers held in `named` and `based_on` stay valid.
  mutable std::deque<SymbolInfo> loose;  // symbols read by name, outside any loaded file
  // Files read as asked: those just written, then (once asked) the files
  // making project-wide imports.
  std::vector<std::int64_t> written;
  // Empty until first asked in a partial view; set by complete_load for a whole tree.
  mutable std::optional<std::vector<std::int64_t>> project_importers;

  // An id missing from path_language counts as not code.
  bool is_code(std::int64_t file_id) const {
    const auto found = path_language.find(file_id);
    return found != path_language.end() && engines::CODE_LANGUAGES().count(found->second.second) > 0;
  }

  SymbolInfo info_of(const models::Symbol& s) const {
    // Kinds are stored once in the set, and the view points into the set element, whose address
    // stays the same when the set grows. The id defaults to 0 when the stored symbol has none.
    SymbolInfo info{s.id.value_or(0), s.file_id, {}, *kinds.insert(s.kind).first, texts.keep(s.fqn), {}, s.start_line};
    // A name is most often the tail of the qualified name.
    info.name = info.fqn.ends_with(s.name) ? info.fqn.substr(info.fqn.size() - s.name.size()) : texts.keep(s.name);
    if (!s.bases.empty()) {
      std::vector<std::string_view> bases;
      for (const auto& base : s.bases) bases.push_back(texts.keep(base));
      info.bases = texts.keep_list(bases);
    }
    return info;
  }

  // Symbols of one file in the store's order of one name's symbols
  // (path, place, qualified name, kind, id) once the files come by path.
  static bool before_in_file(const SymbolInfo* a, const SymbolInfo* b) {
    // Ties on the start line are broken by fqn, then kind, then id, so the order is total and the
    // same on every run.
    return std::tie(a->start_line, a->fqn, a->kind, a->id) < std::tie(b->start_line, b->fqn, b->kind, b->id);
  }

  // at() requires each symbol's file id to be in path_language. Callers filter the symbols through
  // is_code, which checks exactly that.
  void sort_named(std::vector<const SymbolInfo*>& list) const {
    std::sort(list.begin(), list.end(), [&](const SymbolInfo* a, const SymbolInfo* b) {
      const std::string& pa = path_language.at(a->file_id).first;
      const std::string& pb = path_language.at(b->file_id).first;
      if (pa != pb) return pa < pb;
      return before_in_file(a, b);
    });
  }

  const FileModel* load(std::int64_t file_id) const {
    // A whole tree never reads the store here: ids that are negative, beyond the table or sparse
    // give null.
    if (complete) {
      return file_id >= 0 && static_cast<std::size_t>(file_id) < file_by_id.size()
                 ? file_by_id[static_cast<std::size_t>(file_id)]
                 : nullptr;
    }
    const auto found = files.find(file_id);
    if (found != files.end()) return found->second.get();
    if (complete) return nullptr;
    const auto known = path_language.find(file_id);
    if (known == path_language.end()) return nullptr;
    auto model = std::make_unique<FileModel>();
    model->id = file_id;
    model->path = known->second.first;
    model->language = known->second.second;
    // The symbols and the references record must both be in place before index().
    for (const auto& s : repository->get_symbols_by_file(file_id)) model->symbols.push_back(info_of(s));
    if (auto record = repository->get_file_references(file_id)) model->references_record = std::move(*record);
    model->index();
    // emplace returns the entry just inserted, so the caller gets the cached model.
    return files.emplace(file_id, std::move(model)).first->second.get();
  }

  void add_bases(const SymbolInfo& s) const {
    // Each base is filed under its last segment: the base "pkg.Base" is found by
    // classes_based_on("Base").
    for (const auto base : s.bases) based_on[last_segment(base)].push_back(&s);
  }

  // Each path is sorted before the folder tables are built, so every files_by_folder list is
  // already in path order.
  void read_paths(storage::Repository& store) {
    repository = &store;
    for (const auto& file : store.get_all_files()) {
      if (!file.id()) continue;
      id_by_path[file.path()] = *file.id();
      path_language[*file.id()] = {file.path(), file.language()};
      paths.push_back(file.path());
    }
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
      const std::string_view folder = parent_dir(path);
      auto& in_folder = files_by_folder[std::string(folder)];
      // A folder is added to folders_by_name only the first time one of its files is seen. With no
      // '/', rfind gives npos, npos + 1 wraps to 0, and the whole folder name is used; the top
      // folder is filed under "".
      if (in_folder.empty()) folders_by_name[std::string(folder.substr(folder.rfind('/') + 1))].emplace_back(folder);
      in_folder.push_back(path);
      // The key is the file name without its folder and the slash that follows it.
      if (is_manifest(path)) manifests_by_name[std::string(path.substr(folder.empty() ? 0 : folder.size() + 1))].push_back(path);
    }
    for (auto& [name, list] : folders_by_name) std::sort(list.begin(), list.end());
  }

  // Models, without symbols, of the stored files of some ranges of ids;
  // their symbols and references, read and indexed; the lookups of a whole
  // tree.
  void add_model(std::int64_t id, const std::string& path, const std::string& language) {
    auto model = std::make_unique<FileModel>();
    model->id = id;
    model->path = path;
    model->language = language;
    files.emplace(id, std::move(model));
  }
  void read_models(const std::vector<storage::FileIdRange>& ranges, std::size_t threads);
  void complete_load();
  // Every file read ahead is stored as it was read.
  bool ahead_holds() const {
    for (const auto& [id, model] : files) {
      const auto stored = path_language.find(id);
      if (stored == path_language.end() || model->path != stored->second.first ||
          model->language != stored->second.second) {
        return false;
      }
    }
    return true;
  }
};

TreeView::TreeView() : state_(std::make_unique<State>()) {}
TreeView::TreeView(TreeView&&) noexcept = default;
TreeView& TreeView::operator=(TreeView&&) noexcept = default;
TreeView::~TreeView() = default;

TreeView TreeView::on_demand(storage::Repository& repository, std::vector<std::int64_t> written) {
  // Only paths and languages are read here; each file's symbols and references are read when it is
  // first asked for.
  TreeView view;
  view.state_->read_paths(repository);
  view.state_->written = std::move(written);
  return view;
}

void TreeView::State::read_models(const std::vector<storage::FileIdRange>& ranges, std::size_t threads) {
  // The symbols come file by file: each file's list is trimmed to its size
  // as the next begins, so growth leaves no spare room behind. Files read
  // before are left as they are.
  FileModel* filling = nullptr;
  for (const auto& range : ranges) {
    repository->for_each_symbol_for_links(
        [&](models::Symbol&& s) {
          // A new model is looked up each time the stream's file id changes. Ids with no model,
          // and models that are already indexed, receive no symbols.
          if (filling == nullptr || filling->id != s.file_id) {
            if (filling != nullptr) filling->symbols.shrink_to_fit();
            const auto file = files.find(s.file_id);
            filling = file == files.end() || file->second->indexed() ? nullptr : file->second.get();
            if (filling == nullptr) return;
          }
          filling->symbols.push_back(info_of(s));
        },
        range);
  }
  if (filling != nullptr) filling->symbols.shrink_to_fit();
  // Each file's lookups are filled on its own, the files of a batch shared
  // out among the threads; a batch holds a bounded share of the stored
  // records.
  std::vector<std::pair<FileModel*, std::string>> work;
  std::size_t work_bytes = 0;
  // Items are handed out through the atomic counter, and the calling thread is one of the workers.
  // With threads = 8 and 3 items, two extra threads start, and a thread count of 0 counts as 1.
  auto fill_batch = [&] {
    std::atomic<std::size_t> next{0};
    std::mutex failure_mutex;
    std::exception_ptr failure;
    auto fill = [&] {
      try {
        for (std::size_t i = next++; i < work.size(); i = next++) {
          // Each model's record is moved in, indexed, then released by swapping with an empty
          // string. A whole load therefore keeps only the references that index copied into
          // binding_references.
          work[i].first->references_record = std::move(work[i].second);
          work[i].first->index();
          std::string().swap(work[i].first->references_record);
        }
      } catch (...) {
        std::lock_guard lock(failure_mutex);
        if (!failure) failure = std::current_exception();
        next = work.size();
      }
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < std::max<std::size_t>(1, threads) && t < work.size(); ++t) {
      pool.emplace_back([&fill] {
        run_as_worker_thread();
        fill();
      });
    }
    fill();
    for (auto& thread : pool) thread.join();
    if (failure) std::rethrow_exception(failure);
    work.clear();
    work_bytes = 0;
  };
  for (const auto& range : ranges) {
    repository->for_each_file_references(
        [&](std::int64_t file_id, std::string&& blob) {
          const auto file = files.find(file_id);
          if (file == files.end() || file->second->indexed()) return;
          work_bytes += blob.size();
          work.emplace_back(file->second.get(), std::move(blob));
          // Batches fill as the stream goes, so at most about kReferenceBatchBytes of encoded
          // records are held at once, plus the last blob.
          if (work_bytes >= kReferenceBatchBytes) fill_batch();
        },
        range);
  }
  // This fills whatever is left; an empty batch starts no threads and does nothing.
  fill_batch();
  for (auto& [id, model] : files) {
    // Files that had no stored references record are still indexed here, from their symbols alone.
    if (!model->indexed()) model->index();  // no kept references
  }
}

void TreeView::State::complete_load() {
  // Files by path, so that each name's symbols come in the store's order.
  std::vector<const FileModel*> by_path;
  for (auto& [id, model] : files) {
    if (is_code(id)) by_path.push_back(model.get());
  }
  std::sort(by_path.begin(), by_path.end(), [](const FileModel* a, const FileModel* b) { return a->path < b->path; });
  // Within each file the symbols are put in before_in_file order. The stable sort by name then
  // keeps path order and in-file order inside each name, which matches the order of `named` in a
  // partial view.
  for (const FileModel* model : by_path) {
    const std::size_t first = by_name.size();
    for (const auto& s : model->symbols) {
      by_name.push_back(&s);
      add_bases(s);
    }
    std::sort(by_name.begin() + static_cast<std::ptrdiff_t>(first), by_name.end(), State::before_in_file);
  }
  std::stable_sort(by_name.begin(), by_name.end(),
                   [](const SymbolInfo* a, const SymbolInfo* b) { return a->name < b->name; });
  // Each run is [first, last) in by_name. For example, names a, a, b give a -> (0, 2) and b -> (2,
  // 3).
  for (std::size_t first = 0; first < by_name.size();) {
    std::size_t last = first + 1;
    while (last < by_name.size() && by_name[last]->name == by_name[first]->name) ++last;
    name_runs.emplace(by_name[first]->name, std::pair<std::uint32_t, std::uint32_t>(first, last));
    first = last;
  }
  for (auto& [name, list] : based_on) sort_named(list);
  // With no files, top stays -1 and the table is empty. Ids with no model are left null.
  std::int64_t top = -1;
  for (const auto& [id, model] : files) top = std::max(top, id);
  file_by_id.assign(static_cast<std::size_t>(top + 1), nullptr);
  for (const auto& [id, model] : files) {
    if (id >= 0) file_by_id[static_cast<std::size_t>(id)] = model.get();
  }
  std::vector<std::int64_t> importers;
  for (const FileModel* model : by_path) {
    if (!model->project_imports.empty()) importers.push_back(model->id);
  }
  std::sort(importers.begin(), importers.end());
  project_importers = std::move(importers);
  // bases_loaded is set because add_bases has already covered every code symbol above. `complete`
  // is set last, and from then on `load` reads only file_by_id.
  bases_loaded = true;
  complete = true;
}

TreeView TreeView::load_all(storage::Repository& repository, std::size_t threads) {
  return finish_load(repository, threads, begin_load());
}

TreeView TreeView::begin_load() { return TreeView(); }

// Each file listed in a range must have an id, since it is dereferenced without a check. Reading
// uses the calling thread only.
void TreeView::read_ahead(storage::Repository& repository, const std::vector<storage::FileIdRange>& files) {
  State& state = *state_;
  state.repository = &repository;
  for (const auto& range : files) {
    for (const auto& file : repository.get_files_in(range)) state.add_model(*file.id(), file.path(), file.language());
  }
  state.read_models(files, 1);
}

TreeView TreeView::finish_load(storage::Repository& repository, std::size_t threads, TreeView begun) {
  TreeView view = std::move(begun);
  State& state = *view.state_;
  state.read_paths(repository);
  // If any file read ahead changed since it was read, every model is discarded, and everything is
  // read again below.
  if (!state.ahead_holds()) state.files.clear();
  std::vector<std::int64_t> rest;
  // `rest` collects the ids that were not read ahead, each given an empty model first.
  for (const auto& [id, path_and_language] : state.path_language) {
    if (state.files.count(id) > 0) continue;
    state.add_model(id, path_and_language.first, path_and_language.second);
    rest.push_back(id);
  }
  // Nothing read ahead: the whole tree in one read.
  state.read_models(rest.size() == state.path_language.size() ? std::vector<storage::FileIdRange>{{}}
                                                              : id_runs(std::move(rest)),
                    threads);
  state.complete_load();
  return view;
}

// Runs are written as (id before the first, last id): ids 7, 3, 4, 5 give (2, 5) and (6, 7).
std::vector<storage::FileIdRange> id_runs(std::vector<std::int64_t> ids) {
  std::sort(ids.begin(), ids.end());
  std::vector<storage::FileIdRange> runs;
  for (const std::int64_t id : ids) {
    if (!runs.empty() && runs.back().through + 1 == id) {
      runs.back().through = id;
    } else {
      runs.push_back({id - 1, id});
    }
  }
  return runs;
}

bool TreeView::has_path(const std::string& path) const { return state_->id_by_path.count(path) > 0; }

const FileModel* TreeView::file_at(const std::string& path) const {
  const auto found = state_->id_by_path.find(path);
  // An unknown path gives null without touching the store.
  return found == state_->id_by_path.end() ? nullptr : state_->load(found->second);
}

const FileModel* TreeView::file_of(std::int64_t file_id) const { return state_->load(file_id); }

std::optional<FilePlace> TreeView::place_of(std::int64_t file_id) const {
  // A whole tree holds every file read already: found by position.
  if (state_->complete) {
    const FileModel* file = state_->load(file_id);
    return file == nullptr ? std::nullopt : std::optional<FilePlace>(file->place());
  }
  // A partial view answers from path_language alone, and the views point into its strings.
  const auto found = state_->path_language.find(file_id);
  if (found == state_->path_language.end()) return std::nullopt;
  return FilePlace{file_id, found->second.first, found->second.second};
}

SymbolList TreeView::named(std::string_view name) const {
  State& state = *state_;
  // A whole tree answers with a slice of by_name, so no store is read and nothing is allocated.
  if (state.complete) {
    const auto run = state.name_runs.find(name);
    if (run == state.name_runs.end()) return {};
    return SymbolList(state.by_name).subspan(run->second.first, run->second.second - run->second.first);
  }
  const auto found = state.named.find(std::string(name));
  if (found != state.named.end()) return found->second;
  std::vector<const SymbolInfo*> list;
  // Each stored symbol of a code file is copied into `loose`, and the list is sorted into store
  // order. An empty list is cached too, so a missing name is read from the store only once.
  for (const auto& s : state.repository->symbols_named(std::string(name))) {
    if (!state.is_code(s.file_id)) continue;
    state.loose.push_back(state.info_of(s));
    list.push_back(&state.loose.back());
  }
  state.sort_named(list);
  return state.named.emplace(std::string(name), std::move(list)).first->second;
}

SymbolList TreeView::classes_based_on(std::string_view name) const {
  State& state = *state_;
  // On the first call, every symbol that has bases is read from the store once; later calls use
  // only based_on.
  if (!state.bases_loaded) {
    for (const auto& s : state.repository->symbols_with_bases()) {
      if (!state.is_code(s.file_id)) continue;
      state.loose.push_back(state.info_of(s));
      state.add_bases(state.loose.back());
    }
    for (auto& [base, list] : state.based_on) state.sort_named(list);
    state.bases_loaded = true;
  }
  const auto found = state.based_on.find(name);
  return found == state.based_on.end() ? SymbolList{} : SymbolList(found->second);
}

std::vector<std::string> TreeView::manifests_named(std::string_view file_name) const {
  const auto found = state_->manifests_by_name.find(std::string(file_name));
  // Returns a copy of the list, unlike the two lookups below, which return references to the map's
  // lists or to a shared empty list.
  return found == state_->manifests_by_name.end() ? std::vector<std::string>() : found->second;
}

const std::vector<std::string>& TreeView::folders_named(std::string_view folder_name) const {
  static const std::vector<std::string> none;
  const auto found = state_->folders_by_name.find(std::string(folder_name));
  return found == state_->folders_by_name.end() ? none : found->second;
}

const std::vector<std::string>& TreeView::paths_in(std::string_view folder) const {
  static const std::vector<std::string> none;
  const auto found = state_->files_by_folder.find(std::string(folder));
  return found == state_->files_by_folder.end() ? none : found->second;
}

const std::vector<std::int64_t>& TreeView::files_with_project_imports() const {
  State& state = *state_;
  // In a partial view, the candidates are the files whose stored links read PROJECT_IMPORTERS_KEY,
  // together with the files just written. Each candidate file is loaded, and it is kept only if it
  // has project imports. The set keeps the ids sorted and unique.
  if (!state.project_importers) {
    // The store's record of who made them is as of each file's last links:
    // a file just written may have come to make some.
    std::set<std::int64_t> ids = state.repository->files_reading({PROJECT_IMPORTERS_KEY});
    ids.insert(state.written.begin(), state.written.end());
    std::erase_if(ids, [&](std::int64_t id) {
      const FileModel* model = state.load(id);
      return model == nullptr || model->project_imports.empty();
    });
    state.project_importers.emplace(ids.begin(), ids.end());
  }
  return *state.project_importers;
}

std::vector<std::int64_t> TreeView::file_ids() const {
  std::vector<std::int64_t> ids;
  // Every id comes from path_language, whether or not its file has been loaded.
  for (const auto& [id, path] : state_->path_language) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace quarno::indexing

// The candidate symbols of duplicate detection: where their bodies lie.
// Every search reads them for the whole tree, most of the time after a run
// that wrote a few files: each file's symbols are kept per store as of its
// last write, and a new state of the index reads only the files written since.

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "quarno/common/bounded_cache.h"
#include "quarno/storage/query_support.h"
#include "quarno/storage/repository.h"

namespace quarno::storage {

namespace {

// One file's symbols by kind and lines, ordered by line, then id.
struct FileSymbols {
  struct Row {
    std::int64_t id;
    int start_line;
    int end_line;
    std::uint32_t kind;  // by its place in the tree's kinds
  };
  std::string mark;
  std::vector<Row> rows;
};

// Every file's symbols as of one state of the index, files ordered by path
// as SQLite compares texts.
struct TreeSymbols {
  struct File {
    std::int64_t id;
    std::string path;
    std::optional<std::int64_t> component_id;
    std::shared_ptr<const FileSymbols> symbols;
  };
  std::string stamp;
  std::vector<std::string> kinds;
  std::vector<File> files;
};

// One state a store: a store's searches ask after the state it is in.
constexpr std::size_t kKeptTrees = 2;

BoundedCache<std::shared_ptr<const TreeSymbols>>& kept_trees() {
  static BoundedCache<std::shared_ptr<const TreeSymbols>> cache(kKeptTrees);
  return cache;
}

std::shared_ptr<const TreeSymbols> tree_symbols(Database& db) {
  const std::string stamp = db.change_stamp();
  const std::string key = query::store_of(stamp);
  const auto kept = kept_trees().get(key);
  if (kept && (*kept)->stamp == stamp) return *kept;
  auto tree = std::make_shared<TreeSymbols>();
  tree->stamp = stamp;
  if (kept) tree->kinds = (*kept)->kinds;
  // Files before symbols: a file written in between is read anew at the next
  // state, as its symbols are kept under its mark as read here.
  std::unordered_map<std::int64_t, std::shared_ptr<const FileSymbols>> known;
  if (kept) {
    for (const auto& file : (*kept)->files) known.emplace(file.id, file.symbols);
  }
  std::unordered_map<std::int64_t, std::shared_ptr<FileSymbols>> unread;
  {
    Statement st = db.prepare("SELECT id, path, component_id, " + std::string(query::kFileMarkColumns) +
                              " FROM files ORDER BY path");
    while (st.step()) {
      const auto id = st.int64(0);
      auto mark = query::file_mark(st, 3);
      auto& file = tree->files.emplace_back(TreeSymbols::File{id, st.text(1), std::nullopt, nullptr});
      if (!st.is_null(2)) file.component_id = st.int64(2);
      if (const auto it = known.find(id); it != known.end() && it->second->mark == mark) {
        file.symbols = it->second;
        continue;
      }
      auto fresh = std::make_shared<FileSymbols>();
      fresh->mark = std::move(mark);
      file.symbols = fresh;
      unread.emplace(id, std::move(fresh));
    }
  }
  std::unordered_map<std::string, std::uint32_t> kind_numbers;
  for (std::uint32_t k = 0; k < tree->kinds.size(); ++k) kind_numbers.emplace(tree->kinds[k], k);
  const auto take = [&](Statement& st) {
    while (st.step()) {
      const auto file = unread.find(st.int64(0));
      if (file == unread.end()) continue;
      const auto kind = kind_numbers.try_emplace(st.text(2), static_cast<std::uint32_t>(kind_numbers.size()));
      if (kind.second) tree->kinds.push_back(kind.first->first);
      file->second->rows.push_back({st.int64(1), static_cast<int>(st.int64(3)), static_cast<int>(st.int64(4)),
                                    kind.first->second});
    }
  };
  const std::string columns = "SELECT file_id, id, kind, start_line, end_line FROM symbols";
  if (unread.size() * 4 > tree->files.size()) {
    Statement st = db.prepare(columns);
    take(st);
  } else {
    Statement st = db.prepare(columns + " WHERE file_id = ?");
    for (const auto& [id, file] : unread) {
      st.reset();
      st.bind(1, id);
      take(st);
    }
  }
  for (auto& [id, file] : unread) {
    std::sort(file->rows.begin(), file->rows.end(), [](const FileSymbols::Row& a, const FileSymbols::Row& b) {
      return a.start_line != b.start_line ? a.start_line < b.start_line : a.id < b.id;
    });
  }
  kept_trees().put(key, tree);
  return tree;
}

// "test" in the path, in any case of its ASCII letters, as SQLite's LIKE
// finds it.
bool contains_test(std::string_view path) {
  std::string lower(path);
  for (auto& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.find("test") != std::string::npos;
}

}  // namespace

Repository::DuplicateCandidates Repository::get_duplicate_candidates(const std::vector<std::string>& kinds,
                                                                     std::int64_t min_lines,
                                                                     std::optional<std::int64_t> component_id,
                                                                     bool source_only) {
  DuplicateCandidates result;
  if (kinds.empty()) return result;
  const auto tree = tree_symbols(*db_);
  std::vector<bool> wanted(tree->kinds.size());
  for (std::size_t k = 0; k < tree->kinds.size(); ++k) {
    wanted[k] = std::find(kinds.begin(), kinds.end(), tree->kinds[k]) != kinds.end();
  }
  for (const auto& file : tree->files) {
    if (component_id && file.component_id != component_id) continue;
    if (source_only && contains_test(file.path)) continue;
    bool named = false;
    for (const auto& row : file.symbols->rows) {
      if (!wanted[row.kind] || static_cast<std::int64_t>(row.end_line) - row.start_line + 1 < min_lines) continue;
      if (!named) {
        result.paths.push_back(file.path);
        named = true;
      }
      result.bodies.push_back({row.id, file.id, row.start_line, row.end_line,
                               static_cast<std::uint32_t>(result.paths.size() - 1)});
    }
  }
  return result;
}

}  // namespace quarno::storage

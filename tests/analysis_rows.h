/*
 * A test store built row by row in a fresh temporary directory. Components, files and symbols are
 * each inserted on their own, and the ids the store hands back are kept in maps keyed by name,
 * path and fqn. Later calls look those ids up with at(), so a component must be added before the
 * files that name it, a file before its symbols, and both symbols before an edge between them.
 * Unknown keys throw std::out_of_range.
 */
#pragma once
// A store filled row by row, for the analysis and test-mapping tests: exact
// graphs without parsing. Symbols are addressed by fqn.

#include <map>
#include <optional>
#include <string>

#include "quarno/models/component.h"
#include "quarno/models/file.h"
#include "quarno/models/symbol.h"
#include "quarno/storage/repository.h"
#include "support/test_support.h"

namespace quarno::testing {

class Rows {
 public:
  // dir is declared before repo, so it is constructed first, and its path already exists when the
  // repository opens index.db inside it.
  Rows() : repo((dir.path() / "index.db").string()) {}

  void component(const std::string& name) {
    components[name] = repo.insert_component(models::Component{std::nullopt, name, std::nullopt, std::nullopt});
  }
  void file(const std::string& path, const std::string& language, std::optional<std::string> comp) {
    std::optional<std::int64_t> component_id;
    if (comp) component_id = components.at(*comp);
    // Every file gets the same content hash of 64 'a' characters and no modification time.
    files[path] = repo.insert_file(
        models::File(std::nullopt, path, language, std::string(64, 'a'), std::nullopt, component_id));
  }
  void symbol(const std::string& path, const std::string& name, const std::string& fqn, int line,
              bool is_export, const std::string& kind = "function") {
    repo.insert_symbols_batch({models::Symbol(std::nullopt, files.at(path), name, kind, fqn, line,
                                              line + 3, std::nullopt, is_export, std::nullopt)});
    ids[fqn] = repo.get_symbol_by_fqn(fqn)->id.value();
  }
  void edge(const std::string& source, const std::string& target, const std::string& kind) {
    // Both ends are looked up by fqn with at(), so each must have been added through symbol()
    // first.
    repo.insert_edges_batch({models::Edge(std::nullopt, ids.at(source), ids.at(target), kind)});
  }

  TempDir dir;
  storage::Repository repo;
  std::map<std::string, std::int64_t> components, files, ids;
};

}  // namespace quarno::testing

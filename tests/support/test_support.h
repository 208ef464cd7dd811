#pragma once
// Shared fixtures for the tests: temporary directories, small file writers and
// readers of answers and stores.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quarno/common/json_text.h"

namespace quarno::storage {
class Repository;
}

namespace quarno::testing {

// A fresh directory under the system temp dir, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes content to a path relative to the directory, creating parent folders.
  std::filesystem::path write(std::string_view relative, std::string_view content) const;

 private:
  std::filesystem::path path_;
};

std::string read_text(const std::filesystem::path& path);

// The tool list as clients must see it, held once for every test (and the
// end-to-end suite) in tests/fixtures/tool_names.json.
struct ToolTable {
  std::vector<std::string> tools;           // in listing order
  std::set<std::string> without_arguments;  // tools with the empty input schema
};
const ToolTable& tool_table();

// The text at `key` of every item, in order ("<null>" for a null).
std::vector<std::string> column(const Json& items, const char* key);

// "path:fqn -kind-> path:fqn" for every stored edge, sorted, so stores can be
// compared whatever ids they hold.
std::vector<std::string> stored_edges(storage::Repository& store);

}  // namespace quarno::testing

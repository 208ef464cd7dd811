/*
 * Implements the shared test helpers. These are a uniquely named temporary directory that removes
 * itself, whole-file write and read, the tool table loaded once from a JSON fixture, one key
 * pulled from each JSON item, and every stored edge rendered as comparable text.
 */
#include "support/test_support.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "quarno/common/json_text.h"
#include "quarno/storage/repository.h"

namespace quarno::testing {

TempDir::TempDir() {
  std::random_device rd;
  // `create_directory` returns false when the name already exists, so a collision just tries new
  // random numbers, up to 100 times before throwing.
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("quarno-test-" + std::to_string(rd()) + std::to_string(rd()));
    if (std::filesystem::create_directory(candidate)) {
      // Resolve so tests compare against the same real path the code computes.
      path_ = std::filesystem::canonical(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ec;
  // The `error_code` overload keeps the destructor from throwing; a failed removal is silently
  // ignored.
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(std::string_view relative, std::string_view content) const {
  auto target = path_ / std::filesystem::path(relative);
  std::filesystem::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  // The explicit size and binary mode keep the bytes exactly as given, including embedded NULs and
  // newlines.
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + target.string());
  return target;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

const ToolTable& tool_table() {
  // A function-local static, so the file is read and parsed once, on the first call. A missing
  // "tools" or "without_arguments" key throws from that call.
  static const ToolTable table = [] {
    const auto file = std::filesystem::path(QUARNO_SOURCE_DIR) / "tests" / "fixtures" / "tool_names.json";
    const Json parsed = Json::parse(read_text(file));
    return ToolTable{parsed.at("tools").get<std::vector<std::string>>(),
                     parsed.at("without_arguments").get<std::set<std::string>>()};
  }();
  return table;
}

std::vector<std::string> column(const Json& items, const char* key) {
  std::vector<std::string> out;
  for (const auto& item : items) {
    // A null value becomes "<null>" so the result stays a list of strings. `at` throws if an item
    // lacks `key`.
    out.push_back(item.at(key).is_null() ? "<null>" : item.at(key).get<std::string>());
  }
  return out;
}

std::vector<std::string> stored_edges(storage::Repository& store) {
  std::vector<std::string> out;
  auto st = store.db().prepare(
      "SELECT sf.path || ':' || s.fqn || ' -' || e.kind || '-> ' || tf.path || ':' || t.fqn "
      "FROM edges e JOIN symbols s ON s.id = e.source_id JOIN symbols t ON t.id = e.target_id "
      "JOIN files sf ON sf.id = s.file_id JOIN files tf ON tf.id = t.file_id");
  while (st.step()) out.push_back(st.text(0));
  // Sorting makes the result independent of the order in which the store returns rows.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace quarno::testing

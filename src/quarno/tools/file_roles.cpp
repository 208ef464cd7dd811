/*
 * Sorts a repository path into source, test, docs or config. A test-path check runs first. Then
 * each directory segment is checked: a test directory decides at once, a config directory
 * overrides docs, and docs applies only while the verdict is still source. After the walk,
 * markdown is docs and any language outside the code languages is config. Only then does the
 * directory verdict apply.
 */
#include "quarno/tools/file_roles.h"

#include <algorithm>
#include <iterator>

#include "quarno/engines/languages.h"
#include "quarno/storage/test_paths.h"

namespace quarno::tools {

namespace {

// Directories whose files serve the tests, or show and measure the program
// rather than make it up, or drive its builds.
constexpr std::string_view kTestDirs[] = {"fixtures", "fixture", "__fixtures__", "__mocks__", "mocks",
                                          "testdata", "test_data", "testing"};
constexpr std::string_view kDocDirs[] = {"docs",     "doc",     "documentation", "examples",
                                         "example",  "samples", "benchmark",     "benchmarks"};
constexpr std::string_view kConfigDirs[] = {".github", ".circleci", ".gitlab", ".husky", ".vscode"};

// A linear search for an exact, case-sensitive match of one segment.
template <std::size_t N>
bool listed(const std::string_view (&list)[N], std::string_view word) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

}  // namespace

FileRole file_role(std::string_view path, std::string_view language) {
  if (storage::is_test_path(path)) return FileRole::test;
  FileRole by_dir = FileRole::source;
  std::size_t start = 0;
  // Only segments followed by a slash are visited, so the file name itself is never compared: for
  // "docs/guide.md" only "docs" is checked. A leading slash yields an empty first segment that
  // matches no list.
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', start)) {
    const std::string_view dir = path.substr(start, slash - start);
    if (listed(kTestDirs, dir)) return FileRole::test;
    // Config wins over docs in either order, because the docs check below fires only while the
    // verdict is still source: ".github/docs/x" and "docs/.github/x" are both config.
    if (listed(kConfigDirs, dir)) by_dir = FileRole::config;
    if (listed(kDocDirs, dir) && by_dir == FileRole::source) by_dir = FileRole::docs;
    start = slash + 1;
  }
  // Language is checked after the walk: markdown under ".github" is docs, and a non-code file
  // under "docs" is config. A test directory has already returned.
  if (language == "markdown") return FileRole::docs;
  if (!engines::CODE_LANGUAGES().contains(std::string(language))) return FileRole::config;
  return by_dir;
}

}  // namespace quarno::tools

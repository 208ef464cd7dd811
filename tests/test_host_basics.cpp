/*
 * Checks the host layer's small pieces by direct calls: which directory names and paths the path
 * filter skips, how a file event carries an optional old path, the default index config, and that
 * SymlinkError reports its message through std::runtime_error.
 */
#include <gtest/gtest.h>

#include "quarno/host/config.h"
#include "quarno/host/file_events.h"
#include "quarno/host/path_filter.h"
#include "quarno/host/symlink_error.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using quarno::host::should_skip_directory;
using quarno::host::should_skip_path;

namespace {

TEST(PathFilter, SkipsDirectoriesByName) {
  // Names match exactly and by case: "Node_modules" and "builds" stay while "node_modules" and
  // "build" are skipped, and "pkg.egg-info" is skipped too.
  const std::pair<const char*, bool> cases[] = {
      {".git", true},         {".svn", true},          {"node_modules", true},
      {".venv", true},        {"venv", true},          {"__pycache__", true},
      {".mypy_cache", true},  {".pytest_cache", true}, {".tox", true},
      {"dist", true},         {"build", true},         {"target", true},
      {"pkg.egg-info", true}, {"src", false},          {"lib", false},
      {".github", false},     {"memory", false},       {"builds", false},
      {"Node_modules", false}, {"tests", false},
  };
  for (const auto& [name, skip] : cases) {
    EXPECT_EQ(should_skip_directory(name, "/repo"), skip) << name;
  }
  // The index's own data folder is skipped only under "memory".
  EXPECT_TRUE(should_skip_directory("codebase-index", "/repo/memory"));
  EXPECT_FALSE(should_skip_directory("codebase-index", "/repo/docs"));
}

TEST(PathFilter, VirtualEnvironmentFoundByMarker) {
  quarno::testing::TempDir dir;
  // A folder holding pyvenv.cfg counts as a virtual environment whatever its name; "plain" holds
  // only a source file, so it is kept.
  dir.write("pyenv/pyvenv.cfg", "home = /usr/bin\n");
  dir.write("plain/a.py", "x = 1\n");
  EXPECT_TRUE(should_skip_directory("pyenv", dir.path()));
  EXPECT_FALSE(should_skip_directory("plain", dir.path()));
}

TEST(PathFilter, SkipsPathsThroughSkippedFolders) {
  // Any skipped folder above the file skips the path, relative or absolute; a .pyc file is skipped
  // by itself, while a bare "dist" and the empty path are kept.
  const std::pair<const char*, bool> cases[] = {
      {"src/app.py", false},
      {"/repo/src/app.py", false},
      {"node_modules/lib/index.js", true},
      {"/repo/web/node_modules/x.js", true},
      {"pkg/__pycache__/m.cpython-312.pyc", true},
      {"pkg/m.pyc", true},
      {"memory/codebase-index/errors.jsonl", true},
      {"memory/notes.md", false},
      {"dist", false},  // a file named like a skipped folder
      {"src/.git/config", true},
      {"", false},
  };
  for (const auto& [path, skip] : cases) {
    EXPECT_EQ(should_skip_path(path), skip) << path;
  }
}

TEST(HostBasics, EventsConfigAndSymlinkError) {
  const quarno::host::FileEvent moved{quarno::host::FileEventType::MOVED, "/repo/b.py",
                                      fs::path("/repo/a.py")};
  EXPECT_EQ(moved.old_path, fs::path("/repo/a.py"));
  const quarno::host::FileEvent created{quarno::host::FileEventType::CREATED, "/repo/c.py", {}};
  EXPECT_FALSE(created.old_path.has_value());
  EXPECT_STREQ(quarno::host::to_string(quarno::host::FileEventType::DELETED), "deleted");

  const quarno::host::Config config;
  // The default keeps an engaged but empty list, not an absent one, so both checks are needed.
  ASSERT_TRUE(config.index.no_parser_languages.has_value());
  EXPECT_TRUE(config.index.no_parser_languages->empty());
  EXPECT_EQ(config.index.git_timeout_s, 30.0);

  // Catching by std::runtime_error shows SymlinkError derives from it and keeps the message
  // unchanged.
  try {
    throw quarno::host::SymlinkError("Symlinks not allowed: /repo/link.py");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Symlinks not allowed: /repo/link.py");
  }
}

}  // namespace

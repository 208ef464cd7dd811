#include <gtest/gtest.h>

#include "quarno/files/file_events.h"
#include "quarno/files/path_filter.h"
#include "support/test_support.h"

using quarno::files::should_skip_directory;
using quarno::files::should_skip_path;

namespace {

TEST(PathFilter, SkipsDirectoriesByName) {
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
  // A package of a source folder named like a build output is no output.
  EXPECT_FALSE(should_skip_directory("build", "/repo/src/main/java/org/x"));
  // The index's own data folder is skipped only under "memory".
  EXPECT_TRUE(should_skip_directory("codebase-index", "/repo/memory"));
  EXPECT_FALSE(should_skip_directory("codebase-index", "/repo/docs"));
}

TEST(PathFilter, VirtualEnvironmentFoundByMarker) {
  quarno::testing::TempDir dir;
  dir.write("pyenv/pyvenv.cfg", "home = /usr/bin\n");
  dir.write("plain/a.py", "x = 1\n");
  EXPECT_TRUE(should_skip_directory("pyenv", dir.path()));
  EXPECT_FALSE(should_skip_directory("plain", dir.path()));
}

TEST(PathFilter, SkipsPathsThroughSkippedFolders) {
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
      {"build/classes/org/x/A.java", true},
      {"tailer/target/generated/A.java", true},
      {"src/main/java/org/x/build/Builder.java", false},
      {"src/main/java/org/x/build/__pycache__/m.pyc", true},
      {"", false},
  };
  for (const auto& [path, skip] : cases) {
    EXPECT_EQ(should_skip_path(path), skip) << path;
  }
}

TEST(FileEvents, EachTypeHasItsOwnName) {
  using quarno::files::FileEventType;
  const std::pair<FileEventType, const char*> cases[] = {{FileEventType::DELETED, "deleted"},
                                                          {FileEventType::CREATED, "created"},
                                                          {FileEventType::MODIFIED, "modified"},
                                                          {FileEventType::MOVED, "moved"}};
  for (const auto& [type, name] : cases) EXPECT_STREQ(quarno::files::to_string(type), name);
}

}  // namespace

/*
 * Checks which folders and paths the indexer skips and how file event types are named. A folder is
 * judged by its own name, by the folder that holds it, and by marker files inside or beside it: a
 * virtual environment's config or a package manager's vendoring files. A path is skipped when any
 * of its folders would be, or by its file extension. Vendoring is detected only while the
 * QUARNO_INDEX_VENDORED switch is unset, while fixed names such as node_modules stay skipped
 * either way.
 */
#include <gtest/gtest.h>

#include "quarno/files/file_events.h"
#include "quarno/files/path_filter.h"
#include "quarno/files/vendored_folders.h"
#include "index_fixture.h"
#include "support/test_support.h"

using quarno::files::should_skip_directory;
using quarno::files::should_skip_path;
namespace fs = std::filesystem;

namespace {

TEST(PathFilter, SkipsDirectoriesByName) {
  // Matching is case-sensitive and exact: "Node_modules" and "builds" are kept, while a name
  // ending in ".egg-info" is skipped.
  const std::pair<const char*, bool> cases[] = {
      {".git", true},         {".svn", true},          {"node_modules", true},
      {".venv", true},        {"venv", true},          {"__pycache__", true},
      {".mypy_cache", true},  {".pytest_cache", true}, {".tox", true},
      {"dist", true},         {"build", true},         {"target", true},
      {"pkg.egg-info", true}, {"src", false},          {"lib", false},
      {".github", false},     {"memory", false},       {"builds", false},
      {"Node_modules", false}, {"tests", false},
  };
  // "/repo" is neither a source package nor "memory", so only the name decides these cases. The
  // name is streamed into any failure message.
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
  // The pyvenv.cfg marker makes the folder a virtual environment whatever its name; "plain" holds
  // only a Python file and is kept.
  dir.write("pyenv/pyvenv.cfg", "home = /usr/bin\n");
  dir.write("plain/a.py", "x = 1\n");
  EXPECT_TRUE(should_skip_directory("pyenv", dir.path()));
  EXPECT_FALSE(should_skip_directory("plain", dir.path()));
}

// A folder is vendored only by its package manager's marker; the switch
// brings every one back.
TEST(PathFilter, VendoredFoldersFoundByTheirPackageManagersMarkers) {
  quarno::testing::TempDir dir;
  const fs::path root = dir.path();
  // Each vendored folder gets its manager's marker: Go's modules.txt inside it, composer.json
  // beside it for PHP, a Ruby bundle tree under vendor/bundle, and .cargo-checksum.json in each
  // Rust crate. "own" has no markers.
  dir.write("go/vendor/modules.txt", "# golang.org/x/net v0.1.0\n");
  dir.write("go/vendor/golang.org/x/net/http.go", "package net\n");
  dir.write("php/composer.json", "{}\n");
  dir.write("php/vendor/monolog/Logger.php", "<?php\n");
  dir.write("rb/vendor/bundle/ruby/3.2.0/gems/rack/lib/rack.rb", "module Rack; end\n");
  dir.write("rb/vendor/assets/app.js", "x\n");
  dir.write("rs/vendor/libc/.cargo-checksum.json", "{}\n");
  dir.write("rs/vendor/libc/src/lib.rs", "pub fn f() {}\n");
  dir.write("own/vendor/patched.go", "package vendor\n");
  dir.write("own/bundle/ruby/x.rb", "x = 1\n");
  // "rb/vendor" is kept though its "bundle" child is vendored, and "go/vendor/golang.org" is a
  // folder below a vendored one, not one itself.
  const std::pair<const char*, bool> cases[] = {
      {"go/vendor", true},    {"php/vendor", true}, {"rb/vendor/bundle", true},
      {"rb/vendor", false},   {"rs/vendor", true},  {"own/vendor", false},
      {"own/bundle", false},  {"go/vendor/golang.org", false},
  };
  for (const auto& [folder, vendored] : cases) {
    EXPECT_EQ(quarno::files::is_vendored_folder(root / folder), vendored) << folder;
    // should_skip_directory takes a name and the folder holding it, so "rb/vendor/bundle" becomes
    // the name "bundle" under root/"rb/vendor".
    fs::path parent = fs::path(folder).parent_path();
    EXPECT_EQ(should_skip_directory(fs::path(folder).filename().string(), root / parent), vendored) << folder;
  }
  // holds takes paths relative to root and answers true for files inside a vendored folder.
  quarno::files::VendoredFolders folders(root);
  EXPECT_TRUE(folders.holds("go/vendor/golang.org/x/net/http.go"));
  EXPECT_TRUE(folders.holds("rb/vendor/bundle/ruby/3.2.0/gems/rack/lib/rack.rb"));
  // "assets" sits in a vendor folder with no marker, so its file is kept.
  EXPECT_FALSE(folders.holds("rb/vendor/assets/app.js"));
  EXPECT_FALSE(folders.holds("own/vendor/patched.go"));
  EXPECT_FALSE(folders.holds("go/vendor"));  // the last part is a file's name

  // The guard sets the switch only for the rest of this test; with it set, vendoring markers are
  // ignored but fixed names are still skipped.
  const quarno::testing::EnvGuard indexed("QUARNO_INDEX_VENDORED", "1");
  EXPECT_FALSE(quarno::files::is_vendored_folder(root / "go/vendor"));
  EXPECT_FALSE(quarno::files::VendoredFolders(root).holds("php/vendor/monolog/Logger.php"));
  EXPECT_TRUE(should_skip_directory("node_modules", root));
}

// Relative and absolute paths are both accepted. The last part is treated as a file, so "dist"
// alone is kept, and "pkg/m.pyc" is skipped by extension. A "build" folder inside a Java source
// package is kept, yet a "__pycache__" below it still skips the path. The empty path is kept.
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
  // EXPECT_STREQ compares the text returned by to_string, not the pointer.
  const std::pair<FileEventType, const char*> cases[] = {{FileEventType::DELETED, "deleted"},
                                                          {FileEventType::CREATED, "created"},
                                                          {FileEventType::MODIFIED, "modified"},
                                                          {FileEventType::MOVED, "moved"}};
  for (const auto& [type, name] : cases) EXPECT_STREQ(quarno::files::to_string(type), name);
}

}  // namespace

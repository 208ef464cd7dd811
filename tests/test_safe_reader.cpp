// The working-tree reader: containment, links and the descriptor checks.

#include <gtest/gtest.h>

#include "quarno/common/errors.h"
#include "quarno/files/safe_reader.h"
#include "quarno/files/symlink_error.h"
#include "support/test_support.h"

using namespace quarno;
using namespace quarno::files;
using quarno::testing::TempDir;

namespace {

namespace fs = std::filesystem;

TEST(SafeReaderTest, LexicalRelativeComparesComponentsOnly) {
  EXPECT_EQ(lexical_relative("/r/a/b.py", "/r"), fs::path("a/b.py"));
  EXPECT_EQ(lexical_relative("/r/./a//b.py", "/r/"), fs::path("a/b.py"));
  EXPECT_EQ(lexical_relative("/r", "/r"), fs::path("."));
  EXPECT_EQ(lexical_relative("/r/../x", "/r"), fs::path("../x"));  // nothing folded
  EXPECT_FALSE(lexical_relative("/rx/a.py", "/r"));
  EXPECT_FALSE(lexical_relative("a.py", "/r"));
}

TEST(SafeReaderTest, ReadInRootRefusesEscapesAndReadsRelativePaths) {
  TempDir root, outside;
  root.write("src/a.py", "content");
  outside.write("secret.txt", "secret");
  fs::create_directory_symlink(outside.path(), root.path() / "out");

  EXPECT_EQ(read_file_in_root("src/a.py", root.path()).bytes, "content");
  EXPECT_EQ(check_within_root(root.path() / "src" / "a.py", root.path()), RootCheck::inside);
  EXPECT_EQ(check_within_root(root.path() / "nope" / "a.py", root.path()), RootCheck::unresolved);
  for (const fs::path& escape : {fs::path("out/secret.txt"), fs::path("src/../src/a.py"),
                                 outside.path() / "secret.txt"}) {
    EXPECT_THROW(read_file_in_root(escape, root.path()), PathTraversalError) << escape;
  }
  // The descriptor check alone also refuses a file reached through a link
  // leading out (as after a directory swapped between check and open).
  EXPECT_THROW(read_file_no_follow(root.path() / "out" / "secret.txt", root.path()),
               PathTraversalError);
  EXPECT_EQ(read_file_no_follow(root.path() / "out" / "secret.txt").bytes, "secret");
  // A missing file below a missing folder is an OS error, not a traversal.
  EXPECT_THROW(read_file_in_root("nope/a.py", root.path()), OSError);

  fs::create_symlink(root.path() / "src" / "a.py", root.path() / "src" / "l.py");
  try {
    read_file_in_root("src/l.py", root.path());
    FAIL();
  } catch (const SymlinkError& e) {
    EXPECT_EQ(std::string(e.what()), "Path is a symlink: " + (root.path() / "src" / "l.py").string());
  }
}

TEST(SafeReaderTest, TreeReaderStillRefusesADirectorySwappedForALinkAfterItsFirstRead) {
  TempDir root, outside;
  root.write("src/a.py", "inside");
  outside.write("a.py", "secret");
  const TreeReader reader(root.path());
  EXPECT_EQ(reader.read("src/a.py").bytes, "inside");
  // The folder is resolved once; what was opened is checked every time.
  fs::rename(root.path() / "src", root.path() / "old");
  fs::create_directory_symlink(outside.path(), root.path() / "src");
  EXPECT_THROW(reader.read("src/a.py"), PathTraversalError);
  EXPECT_THROW(reader.read("old/../src/a.py"), PathTraversalError);
  EXPECT_EQ(reader.read(root.path() / "old" / "a.py").bytes, "inside");
}

}  // namespace

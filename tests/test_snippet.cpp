// Source excerpts: line selection, the 30-line cap, line ends, invalid bytes,
// and which files may be read at all.

#include <gtest/gtest.h>

#include "quarno/files/snippet.h"
#include "support/test_support.h"

namespace quarno::testing {
namespace {

std::string lines(int from, int to, const char* end = "\n") {
  std::string out;
  for (int i = from; i <= to; ++i) out += "l" + std::to_string(i) + end;
  return out;
}

TEST(Snippet, SelectsAndTrimsLines) {
  const std::string hundred = lines(1, 100);
  struct Case {
    std::string text;
    long long start, end;
    std::string expected;
  };
  std::string cut = lines(10, 39);
  cut.pop_back();
  std::string thirty = lines(1, 30);
  thirty.pop_back();
  const std::vector<Case> cases = {
      {hundred, 10, 60, cut},                 // 51 lines capped to 30 from the start
      {hundred, 1, 30, thirty},               // exactly 30 lines is not cut
      {hundred, 0, 2, "l1\nl2"},              // a start below 1 reads from line 1
      {hundred, -5, 1, "l1"},
      {hundred, 5, 4, ""},                    // end before start
      {hundred, 150, 160, ""},                // past the end of the file
      {hundred, 99, 500, "l99\nl100"},        // end beyond the last line
      {"a\r\nb\rc\n", 1, 3, "a\nb\nc"},       // CR LF and lone CR become LF
      {"  x = 1\n\n\n", 1, 3, "  x = 1"},     // trailing blank lines dropped, indent kept
      {"\n \n\t\n", 1, 3, ""},                // only blank lines
      {"ok\xff\n", 1, 1, "ok\xEF\xBF\xBD"},   // invalid UTF-8 replaced
      {"last line without end", 1, 1, "last line without end"},
      {"a\xE2\x80\xA8" "b\nc\n", 1, 1, "a\xE2\x80\xA8" "b"},  // only LF splits lines
      {"", 1, 1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quarno::files::snippet_from_text(c.text, c.start, c.end), c.expected)
        << c.start << ".." << c.end;
  }
}

// What stands above a declaration's own line within its span.
TEST(Snippet, DeclarationHeadIsWhatPrecedesTheSignatureLine) {
  const std::string java =
      "class A {\n"
      "    @GetMapping(\"/a\")\r\n"
      "    // lists them\n"
      "    public List<A> list() {\n"
      "        return x;\n"
      "    }\n";
  const struct {
    long long start, end;
    std::string signature, expected;
  } cases[] = {
      {2, 6, "public List<A> list() {", "    @GetMapping(\"/a\")\n    // lists them"},
      {2, 6, "public List<A>...", "    @GetMapping(\"/a\")\n    // lists them"},  // a cut signature
      {4, 6, "public List<A> list() {", ""},  // the span begins on the declaration
      {2, 6, "public List<B> list() {", ""},  // the file changed since
      {2, 6, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quarno::files::declaration_head(java, c.start, c.end, c.signature), c.expected)
        << c.start << " " << c.signature;
  }
}

TEST(Snippet, ReadsOnlyRegularFilesInsideTheRoot) {
  TempDir dir;
  const auto root = dir.path() / "repo";
  dir.write("repo/a.py", "one\ntwo\n");
  dir.write("outside.py", "secret\n");
  std::filesystem::create_directories(root / "pkg");
  std::filesystem::create_symlink(dir.path() / "outside.py", root / "link.py");
  std::filesystem::create_directory_symlink(dir.path(), root / "up");

  EXPECT_EQ(quarno::files::read_snippet(root / "a.py", root, 1, 2), "one\ntwo");
  EXPECT_EQ(quarno::files::read_snippet(root / "missing.py", root, 1, 2), std::nullopt);
  EXPECT_EQ(quarno::files::read_snippet(root / "pkg", root, 1, 2), std::nullopt);
  EXPECT_EQ(quarno::files::read_snippet(root / "link.py", root, 1, 2), std::nullopt);
  EXPECT_EQ(quarno::files::read_snippet(root / "../outside.py", root, 1, 2), std::nullopt);
  EXPECT_EQ(quarno::files::read_snippet(root / "up/outside.py", root, 1, 2), std::nullopt);
  EXPECT_EQ(quarno::files::read_snippet(dir.path() / "outside.py", root, 1, 2), std::nullopt);
}

}  // namespace
}  // namespace quarno::testing

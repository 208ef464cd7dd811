// The pass-through query tools (imports, text search, type hierarchy, related
// files, similar symbols) through the tool server, on a small repository that
// is really indexed from disk.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "index_fixture.h"
#include "quarno/common/errors.h"
#include "quarno/server/tool_server.h"
#include "quarno/tools/code_search.h"
#include "support/tool_calls.h"

namespace quarno::testing {
namespace {

// The repository written in SetUp gives each tool a case: an internal import and an external one,
// a three-level class chain, two loaders of the same shape beside a differently shaped function, a
// TypeScript class whose bases are not indexed, a test of User, and notes with "greet" in lower
// and upper case.
class PassthroughTools : public IndexFixture, public CallsTools {
 protected:
  void SetUp() override {
    IndexFixture::SetUp();
    write("pyproject.toml", "[project]\nname = \"demo\"\n");
    write("src/models/base.py",
          "class Base:\n"
          "    def save(self):\n"
          "        return True\n");
    write("src/models/user.py",
          "from src.models.base import Base\n"
          "import os\n"
          "\n"
          "\n"
          "class User(Base):\n"
          "    def greet(self, name):\n"
          "        return 'Hello ' + name\n"
          "\n"
          "\n"
          "class Admin(User, metaclass=Meta):\n"
          "    def grant(self):\n"
          "        return os.getcwd()\n"
          "\n"
          "\n"
          "def load_user(user_id, session):\n"
          "    return session.get(user_id)\n"
          "\n"
          "\n"
          "def load_order(order_id, session):\n"
          "    return session.get(order_id)\n"
          "\n"
          "\n"
          "def render_page(template):\n"
          "    return template\n");
    write("src/models/widget.ts",
          "export class Widget extends Component implements Drawable {\n"
          "  draw(): void {}\n"
          "}\n");
    write("tests/test_user.py",
          "from src.models.user import User\n"
          "\n"
          "\n"
          "def test_greet():\n"
          "    assert User().greet('x') == 'Hello x'\n");
    write("docs/notes.md", "Remember to greet users.\nGREET loudly.\n");
    // The repository is indexed before the server is built over the store and root.
    indexer->full_index();
    server = std::make_unique<server::ToolServer>(*store, root);
  }

};

TEST_F(PassthroughTools, FileImportsSeparateInternalFromExternal) {
  const Json imports = call("get_file_imports", {{"path", "src/models/user.py"}});
  // The internal import is resolved to its fqn and file; os is external and kept with its line, 2.
  EXPECT_EQ(column(imports["internal"], "fqn"), std::vector<std::string>{"src.models.base.Base"});
  EXPECT_EQ(imports["internal"][0]["file"], "src/models/base.py");
  EXPECT_EQ(imports["imported_files"], Json::array({"src/models/base.py"}));
  EXPECT_EQ(column(imports["external"], "name"), std::vector<std::string>{"os"});
  EXPECT_EQ(imports["external"][0]["line"], 2);

  // A leading "./" still names the same file; without resolving, no file key and no imported_files
  // list appear.
  const Json names_only =
      call("get_file_imports", {{"path", "./src/models/user.py"}, {"resolve_internal", false}});
  EXPECT_FALSE(names_only["internal"][0].contains("file"));
  EXPECT_FALSE(names_only.contains("imported_files"));

  // A path that climbs out of the root is not found, and the answer still carries an empty
  // internal list.
  const Json missing = call("get_file_imports", {{"path", "../etc/passwd"}});
  EXPECT_EQ(missing["error"], "File not found: ../etc/passwd");
  EXPECT_TRUE(missing["internal"].empty());
}

TEST_F(PassthroughTools, SearchCodeLiteralRegexFiltersAndPaging) {
  const Json literal = call("search_code", {{"query", "greet"}});
  EXPECT_EQ(column(literal["matches"], "file"),
            (std::vector<std::string>{"docs/notes.md", "src/models/user.py", "tests/test_user.py",
                                      "tests/test_user.py"}));
  EXPECT_EQ(literal["matches"][1]["line"], 6);
  EXPECT_EQ(literal["matches"][1]["column"], 9);
  EXPECT_EQ(literal["matches"][1]["text"], "    def greet(self, name):");
  EXPECT_EQ(literal["matches"][1]["context_before"], Json::array({"", "class User(Base):"}));
  EXPECT_EQ(literal["matches"][1]["context_after"].size(), 2u);

  const Json folded = call("search_code", {{"query", "greet"}, {"case_sensitive", false}, {"context_lines", 0}});
  EXPECT_EQ(folded["total_count"], 5);  // "GREET loudly" too
  EXPECT_TRUE(folded["matches"][0]["context_before"].empty());

  const Json source_only = call("search_code", {{"query", "greet"}, {"source_only", true}});
  // The notes file is dropped, leaving the three matches in Python files.
  EXPECT_EQ(source_only["total_count"], 3);

  const Json regex = call("search_code", {{"query", R"(def \w+_(user|order)\()"}, {"is_regex", true},
                                          {"file_pattern", "src/**/*.py"}});
  // Only the definitions of load_user and load_order match; the pattern and glob leave out
  // render_page and the test file.
  EXPECT_EQ(regex["total_count"], 2);
  // A literal query is never read as a pattern.
  EXPECT_EQ(call("search_code", {{"query", "greet(self"}})["total_count"], 1);

  const Json page = call("search_code", {{"query", "return"}, {"limit", 2}, {"offset", 1}});
  EXPECT_EQ(page["matches"].size(), 2u);
  EXPECT_EQ(page["total_count"], 6);
  EXPECT_TRUE(page["has_more"]);
  EXPECT_EQ(page["offset"], 1);

  EXPECT_TRUE(call("search_code", {{"query", "(unclosed"}, {"is_regex", true}})["error"]
                  .get<std::string>()
                  .starts_with("Invalid regex"));
  EXPECT_EQ(call("search_code", {{"query", "x"}, {"component", "nope"}})["error"], "Component not found: nope");
  // A long regex is refused before it costs anything; a long literal is fine.
  EXPECT_THROW(call("search_code", {{"query", std::string(30000, '.')}, {"is_regex", true}}),
               quarno::ValueError);
  EXPECT_EQ(call("search_code", {{"query", std::string(30000, '.')}})["total_count"], 0);
}

// Anchors hold at each line's ends, whatever the line ends are.
TEST_F(PassthroughTools, SearchCodeRegexAnchorsHoldPerLine) {
  // The CRLF file is indexed with the rest, so the anchors below are checked on \r\n lines too.
  write("src/crlf.py", "def crlf_one():\r\n    pass\r\ndef crlf_two():\r\n    pass\r\n");
  indexer->full_index();
  const struct {
    const char* pattern;
    // The $ anchor holds before a \r, so "():$" matches both crlf definitions as well as
    // test_greet.
    std::vector<std::string> lines;  // file:line of every match
  } cases[] = {
      {"^def ", {"src/crlf.py:1", "src/crlf.py:3", "src/models/user.py:15", "src/models/user.py:19",
                 "src/models/user.py:23", "tests/test_user.py:4"}},
      {"^\\s+return template$", {"src/models/user.py:24"}},
      {"\\(\\):$", {"src/crlf.py:1", "src/crlf.py:3", "tests/test_user.py:4"}},
      {"(?i)^GREET", {"docs/notes.md:2"}},
      // The text's own ends are each line's own too.
      {"\\Aclass \\w+:\\z", {"src/models/base.py:1"}},
      {"^$", {"src/models/user.py:3", "src/models/user.py:4", "src/models/user.py:8",
              "src/models/user.py:9", "src/models/user.py:13", "src/models/user.py:14",
              "src/models/user.py:17", "src/models/user.py:18", "src/models/user.py:21",
              "src/models/user.py:22", "tests/test_user.py:2", "tests/test_user.py:3"}},
  };
  for (const auto& c : cases) {
    // A limit of 200 returns every match, so the listed lines equal the total count.
    const Json found = call("search_code", {{"query", c.pattern}, {"is_regex", true}, {"limit", 200}});
    std::vector<std::string> lines;
    for (const auto& match : found["matches"]) {
      lines.push_back(match["file"].get<std::string>() + ":" + std::to_string(match["line"].get<int>()));
    }
    EXPECT_EQ(lines, c.lines) << c.pattern;
    EXPECT_EQ(found["total_count"], c.lines.size()) << c.pattern;
  }
}

TEST_F(PassthroughTools, SearchCodeLimits) {
  // Files the store lists without indexing them (text is searched as it is).
  const auto add = [&](const std::string& path, const std::string& text) {
    write(path, text);
    store->insert_file(models::File(std::nullopt, path, "text", std::string(64, 'a')));
  };
  const auto repeat = [](const std::string& unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += unit;
    return out;
  };

  // Counting stops at 10000 matches, mid-file: the page is still right and
  // the total is flagged as a lower bound.
  std::string many;
  // Each of the 10050 lines holds one match, so a match's line number is its position in the
  // count.
  for (int i = 1; i <= 10050; ++i) many += "needle " + std::to_string(i) + "\n";
  add("data/hits.txt", many);
  add("data/later.txt", "needle after the cap\n");
  struct Page {
    std::int64_t offset, limit;
    std::size_t size;
  };
  for (const Page& page : {Page{0, 5, 5}, Page{9995, 10, 5}, Page{10000, 10, 0}}) {
    const Json found = call("search_code", {{"query", "needle"}, {"offset", page.offset}, {"limit", page.limit}});
    EXPECT_EQ(found["total_count"], 10000) << page.offset;
    EXPECT_EQ(found["total_is_lower_bound"], true) << page.offset;
    EXPECT_EQ(found["has_more"], true) << page.offset;
    ASSERT_EQ(found["matches"].size(), page.size) << page.offset;
    for (std::size_t i = 0; i < page.size; ++i) {
      EXPECT_EQ(found["matches"][i]["file"], "data/hits.txt");
      EXPECT_EQ(found["matches"][i]["line"], page.offset + static_cast<std::int64_t>(i) + 1);
    }
  }
  const Json few = call("search_code", {{"query", "needle 9999"}});
  EXPECT_EQ(few["total_count"], 1);
  EXPECT_FALSE(few.contains("total_is_lower_bound"));

  // Lines longer than 500 code points are cut in answers, context included.
  const std::string e = "\xc3\xa9";  // two bytes, one code point
  // "cut" plus 498 é is 501 code points and is cut to its first 500 plus "..."; "whole" plus 495 é
  // is exactly 500 and is kept; the 600-x line appears only as context for ctx-mark.
  add("data/long.txt", "cut" + repeat(e, 498) + "\n" + "whole" + repeat(e, 495) + "\n" +
                           repeat("x", 600) + "\n" + "ctx-mark\n");
  const std::vector<std::pair<std::string, std::string>> lines = {
      {"cut", "cut" + repeat(e, 497) + "..."},
      {"whole", "whole" + repeat(e, 495)},
      {"ctx-mark", "ctx-mark"},
  };
  for (const auto& [query, text] : lines) {
    const Json found = call("search_code", {{"query", query}, {"file_pattern", "data/long.txt"}, {"context_lines", 1}});
    ASSERT_EQ(found["matches"].size(), 1u) << query;
    EXPECT_EQ(found["matches"][0]["text"], text) << query;
  }
  const Json context = call("search_code", {{"query", "ctx-mark"}, {"file_pattern", "data/long.txt"}, {"context_lines", 1}});
  // Context lines are cut the same way: 500 x's and "...".
  EXPECT_EQ(context["matches"][0]["context_before"], Json::array({repeat("x", 500) + "..."}));
}

// Threads read many files one after another: each file is searched as
// itself, never with what a longer one read before it left behind.
TEST_F(PassthroughTools, SearchCodeSeesEachFileAlone) {
  for (int i = 0; i < 64; ++i) {
    const std::string name = "data/f" + std::to_string(100 + i) + ".txt";
    // Even-numbered files have a 4000-byte line before "needle" and odd ones are short, so stale
    // bytes from a long file would show up in the short file read after it.
    std::string text = i % 2 ? "short\n" : std::string(4000, 'x') + "\nneedle\n";
    // i % 8 == 3 only picks odd files (3, 11, ... 59), eight of them, so the 32 even files keep
    // their needle.
    if (i % 8 == 3) text = "bad \xff byte\n";
    write(name, text);
    store->insert_file(models::File(std::nullopt, name, "text", std::string(64, 'a')));
  }
  const Json found = call("search_code", {{"query", "needle"}, {"limit", 100}});
  EXPECT_EQ(found["total_count"], 32);
  for (const auto& match : found["matches"]) {
    // The name is "data/f" followed by three digits, so characters 6 to 8 give 100 plus the file
    // index.
    const int number = std::stoi(match["file"].get<std::string>().substr(6, 3)) - 100;
    EXPECT_EQ(number % 2, 0) << match["file"];
  }
  // Each of the eight files with the invalid byte matches the replacement character once.
  EXPECT_EQ(call("search_code", {{"query", "\xef\xbf\xbd"}})["total_count"], 8) << "invalid bytes read as U+FFFD";
}

TEST_F(PassthroughTools, SearchCodeReadsAgainAFileChangedSinceItWasKept) {
  // What is kept of a file, by a search or ahead of any (after an index
  // run), holds only while the file is the same: a rewrite to the same size
  // with its modification time set back, and a file that turned binary, are
  // searched as they are now.
  for (const bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "kept ahead" : "kept by a search");
    const std::string folder = ahead ? "ahead" : "searched";
    // Each round writes its own folder so the glob keeps its search to one file.
    const fs::path file = write(folder + "/kept.txt", "alpha beta\n");
    store->insert_file(models::File(std::nullopt, folder + "/kept.txt", "text", std::string(64, 'a')));
    const auto keep_ahead = [&] {
      if (ahead) tools::prepare_search_filters(*store, *server->repo_root);
    };
    const auto search = [&](const std::string& query) {
      return call("search_code", {{"query", query}, {"file_pattern", folder + "/*"}});
    };
    keep_ahead();
    EXPECT_EQ(search("gamma")["total_count"], 0);
    EXPECT_EQ(search("alpha")["total_count"], 1);

    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    // "gamma beta\n" is 11 bytes like "alpha beta\n", and resetting the times below leaves size
    // and modification time as before, so only the content tells the change.
    write(folder + "/kept.txt", "gamma beta\n");
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(search("gamma")["total_count"], 1);
    EXPECT_EQ(search("alpha")["total_count"], 0);

    // The explicit length keeps the NUL byte, which makes the file binary: it is skipped and
    // counted in files_skipped.
    write(folder + "/kept.txt", std::string("gamma\0beta\n", 11));
    keep_ahead();
    const Json binary = search("gamma");
    EXPECT_EQ(binary["total_count"], 0);
    EXPECT_EQ(binary["files_skipped"], 1);
  }
}

TEST_F(PassthroughTools, SearchCodeRegexMemoryLimit) {
  // A pattern whose program fits the automaton's memory cap, one within the
  // length cap whose program does not, refused before any file is read, and
  // one over the length cap, refused as bad input.
  const auto dots = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += ".{1000}";
    return out;
  };
  struct Case {
    std::string pattern;
    bool refused;
  };
  for (const Case& c : {Case{dots(20), false}, Case{dots(140), true}}) {
    const Json found =
        call("search_code", {{"query", c.pattern}, {"is_regex", true}, {"file_pattern", "docs/*.md"}});
    EXPECT_EQ(found.contains("error"), c.refused) << found.value("error", "");
    if (c.refused) {
      EXPECT_TRUE(found["error"].get<std::string>().starts_with("Invalid regex: pattern too large"))
          << found["error"];
      // The too-large pattern is refused before any file is read, so files_searched is 0.
      EXPECT_EQ(found["files_searched"], 0);
    } else {
      // The accepted pattern searches the one markdown file and finds nothing, since no line is
      // 20000 characters long.
      EXPECT_EQ(found["files_searched"], 1);
      EXPECT_EQ(found["total_count"], 0);
    }
  }
  try {
    call("search_code", {{"query", dots(150)}, {"is_regex", true}});
    ADD_FAILURE() << "a pattern over the length cap was accepted";
  } catch (const ValueError& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with("Regex too long")) << error.what();
  }
}

TEST_F(PassthroughTools, SearchCodeReadsOnlyRegularFilesInsideTheRoot) {
  const auto outside = temp.path() / "secret.py";
  std::ofstream(outside) << "API_KEY = 'greet-secret'\n";
  // A link inside the root points at a file outside it, and a second row names the outside file by
  // "..".
  fs::create_symlink(outside, root / "src/linked.py");
  for (const char* path : {"src/linked.py", "../secret.py"}) {
    store->insert_file(models::File(std::nullopt, path, "python", std::string(64, 'a')));
  }
  const Json found = call("search_code", {{"query", "greet"}});
  for (const auto& match : found["matches"]) {
    EXPECT_EQ(match["text"].get<std::string>().find("secret"), std::string::npos);
  }
  // Both rows are skipped, and no match shows the outside file's text.
  EXPECT_EQ(found["files_skipped"], 2);

  // A server built without a repository root answers with an error instead of searching.
  server::ToolServer rootless(*store);
  EXPECT_EQ(rootless.dispatch_tool("search_code", {{"query", "greet"}})["error"],
            "Repository root not configured");
}

TEST_F(PassthroughTools, TypeHierarchyBothWays) {
  const Json up = call("get_type_hierarchy", {{"fqn", "src.models.user.Admin"}, {"direction", "ancestors"}});
  EXPECT_FALSE(up.contains("descendants"));
  // Ancestors run nearest first: User at depth 1, Base at depth 2 with User as its subtype; the
  // metaclass keyword is not a base.
  EXPECT_EQ(column(up["ancestors"], "fqn"),
            (std::vector<std::string>{"src.models.user.User", "src.models.base.Base"}));
  EXPECT_EQ(up["ancestors"][1]["depth"], 2);
  EXPECT_EQ(up["ancestors"][1]["subtype"], "src.models.user.User");

  // With no direction given, both lists are present; Base has no ancestors.
  const Json down = call("get_type_hierarchy", {{"fqn", "src.models.base.Base"}});
  EXPECT_EQ(column(down["descendants"], "fqn"),
            (std::vector<std::string>{"src.models.user.User", "src.models.user.Admin"}));
  EXPECT_EQ(down["descendants"][1]["supertype"], "src.models.user.User");
  EXPECT_TRUE(down["ancestors"].empty());

  // Depth 1 keeps only the direct subclass User.
  const Json shallow = call("get_type_hierarchy", {{"fqn", "src.models.base.Base"}, {"depth", 1}});
  EXPECT_EQ(shallow["descendants"].size(), 1u);

  // Bases the index does not hold are named, not dropped.
  const Json ts = call("get_type_hierarchy", {{"fqn", "src.models.widget.Widget"}});
  EXPECT_EQ(column(ts["ancestors"], "name"), (std::vector<std::string>{"Component", "Drawable"}));
  EXPECT_TRUE(ts["ancestors"][0]["external"]);

  EXPECT_EQ(call("get_type_hierarchy", {{"fqn", "nope"}})["error"], "Symbol not found: nope");
  // A function has no type hierarchy, so the answer is an error.
  EXPECT_TRUE(call("get_type_hierarchy", {{"fqn", "src.models.user.load_user"}}).contains("error"));
  // An unknown direction and a depth of 11 are bad arguments and throw instead of answering.
  EXPECT_THROW(call("get_type_hierarchy", {{"fqn", "x"}, {"direction", "up"}}), ValueError);
  EXPECT_THROW(call("get_type_hierarchy", {{"fqn", "x"}, {"depth", 11}}), ValueError);
}

TEST_F(PassthroughTools, RelatedFilesByImportsTestsConfigAndDirectory) {
  const Json related = call("get_related_files", {{"path", "src/models/user.py"}});
  std::map<std::string, std::string> relation;
  // One relationship per path, the last one listed winning if a path appeared twice.
  for (const auto& entry : related["related_files"]) relation[entry["path"]] = entry["relationship"];
  EXPECT_EQ(relation["src/models/base.py"], "imports");
  EXPECT_EQ(relation["tests/test_user.py"], "test");
  EXPECT_EQ(relation["pyproject.toml"], "config");
  EXPECT_EQ(relation["src/models/widget.ts"], "same_directory");
  // The file itself is never among its related files.
  EXPECT_FALSE(relation.count("src/models/user.py"));
  EXPECT_EQ(related["related_files"][0]["path"], "tests/test_user.py");  // strongest first

  const Json config_only =
      call("get_related_files", {{"path", "src/models/user.py"}, {"relationship_types", {"config"}}});
  EXPECT_EQ(column(config_only["related_files"], "path"), std::vector<std::string>{"pyproject.toml"});

  const Json from_test = call("get_related_files", {{"path", "tests/test_user.py"}, {"relationship_types", {"test"}}});
  // Seen from the test file, the code it tests is labelled tested_code.
  EXPECT_EQ(column(from_test["related_files"], "relationship"), std::vector<std::string>{"tested_code"});

  EXPECT_TRUE(call("get_related_files", {{"path", "src/models/user.py"}, {"relationship_types", {"friends"}}})
                  .contains("error"));
  EXPECT_EQ(call("get_related_files", {{"path", "nope.py"}})["error"], "File not found: nope.py");
}

// Agents pass absolute paths: one inside the root (also through a link to
// it) names the file its relative path names, in every tool that takes a
// path; one outside finds nothing.
TEST_F(PassthroughTools, AbsolutePathsInsideTheRootAreTheirRelativePaths) {
  // A directory link to the root gives a second absolute spelling of every path inside it.
  const fs::path alias = temp.path() / "alias";
  fs::create_directory_symlink(root, alias);
  // An understanding is stored first so recall_understanding has something to return for the file.
  call("store_understanding", {{"scope", "file"}, {"target", "src/models/user.py"}, {"purpose", "users"},
                               {"importance", "high"}});
  const struct {
    const char* tool;
    const char* key;  // the argument that names a path
    const char* relative;
    Json others;
  } cases[] = {
      {"get_file_imports", "path", "src/models/user.py", Json::object()},
      {"get_related_files", "path", "src/models/user.py", Json::object()},
      {"get_tests_for", "path", "src/models/user.py", Json::object()},
      {"get_code_for_test", "path", "tests/test_user.py", Json::object()},
      {"list_files", "path", "src/models", Json::object()},
      {"get_definition", "context_file", "tests/test_user.py", {{"name", "User"}}},
      {"recall_understanding", "target", "src/models/user.py", Json::object()},
  };
  const auto ask = [&](const auto& c, const std::string& path) {
    Json arguments = c.others;
    arguments[c.key] = path;
    Json answer = call(c.tool, arguments);
    // How often and when it was recalled is no part of what is compared.
    answer.erase("accessed_at");
    answer.erase("access_count");
    return answer;
  };
  for (const auto& c : cases) {
    const Json expected = ask(c, c.relative);
    EXPECT_EQ(ask(c, (root / c.relative).string()), expected) << c.tool;
    EXPECT_EQ(ask(c, (alias / c.relative).string()), expected) << c.tool;
    EXPECT_EQ(ask(c, "file://" + (root / c.relative).string()), expected) << c.tool;
    // Beside the root, and climbing out of it, is outside.
    EXPECT_NE(ask(c, (root.string() + "-other/") + c.relative), expected) << c.tool;
    EXPECT_NE(ask(c, (root / ".." / "repo-x" / c.relative).string()), expected) << c.tool;
  }

  // The outline keeps the client's own text for the file.
  const std::string absolute = (root / "src/models/user.py").string();
  const Json outline = call("get_file_symbols", {{"path", absolute}});
  // The outline echoes the path as the client wrote it, while its symbols match those found
  // through the relative path.
  EXPECT_EQ(outline["path"], absolute);
  EXPECT_EQ(outline["symbols"], call("get_file_symbols", {{"path", "src/models/user.py"}})["symbols"]);
  EXPECT_EQ(call("get_file_symbols", {{"path", "/etc/passwd"}})["error"], "File not found");
}

TEST_F(PassthroughTools, FindSimilarRanksByNameSignatureAndSize) {
  const Json similar = call("find_similar", {{"fqn", "src.models.user.load_user"}});
  ASSERT_FALSE(similar["similar"].empty());
  // load_order has the same shape as load_user and ranks first; render_page falls below the
  // default threshold.
  EXPECT_EQ(similar["similar"][0]["fqn"], "src.models.user.load_order");
  const auto fqns = column(similar["similar"], "fqn");
  EXPECT_EQ(std::count(fqns.begin(), fqns.end(), "src.models.user.render_page"), 0);
  EXPECT_GE(similar["similar"][0]["similarity"].get<double>(), 0.5);

  // A threshold of 0 admits every candidate, so limit 1 cuts the list and flags it as truncated.
  const Json all = call("find_similar", {{"fqn", "src.models.user.load_user"}, {"similarity_threshold", 0.0}, {"limit", 1}});
  EXPECT_EQ(all["similar"].size(), 1u);
  EXPECT_TRUE(all["truncated"]);
  // No candidate reaches a similarity of 1.0.
  EXPECT_TRUE(call("find_similar", {{"fqn", "src.models.user.load_user"}, {"similarity_threshold", 1.0}})["similar"].empty());
  EXPECT_EQ(call("find_similar", {{"fqn", "nope"}})["error"], "Symbol not found: nope");
  // A limit of 51 and a missing fqn are bad arguments and throw.
  EXPECT_THROW(call("find_similar", {{"fqn", "x"}, {"limit", 51}}), ValueError);
  EXPECT_THROW(call("find_similar", Json::object()), ValueError);

  // After a run, the symbols are those of the tree as it is: one gone, one
  // renamed, one new that is closer than any.
  write("src/models/user.py",
        "def load_user(user_id, session):\n"
        "    return session.get(user_id)\n"
        "\n"
        "\n"
        "def fetch_order(order_id, session):\n"
        "    return session.get(order_id)\n");
  write("src/models/loading.py",
        "def load_user_row(user_id, session):\n"
        "    return session.get(user_id)\n");
  // The delta run drops User, Admin, load_order and render_page, turns load_order into fetch_order
  // and adds load_user_row.
  indexer->delta_index();
  const Json after = call("find_similar", {{"fqn", "src.models.user.load_user"}, {"similarity_threshold", 0.0}});
  // At threshold 0 every remaining symbol is listed, the new near-twin first.
  EXPECT_EQ(column(after["similar"], "fqn"),
            (std::vector<std::string>{"src.models.loading.load_user_row", "src.models.user.fetch_order",
                                      "src.models.base.Base.save", "tests.test_user.test_greet",
                                      "src.models.widget.Widget.draw"}));

  // Edits kept apart by run: a signature changed in place, a file gone, a
  // file new. The answers are then those of the same tree indexed afresh.
  const auto answers = [&] {
    Json out = Json::array();
    for (const char* fqn : {"src.models.user.load_user", "src.models.user.fetch_order", "src.models.base.Base.save",
                            "src.models.jobs.load_job"}) {
      out.push_back(call("find_similar", {{"fqn", fqn}, {"similarity_threshold", 0.0}}));
    }
    return out;
  };
  write("src/models/user.py",
        "def load_user(user_id, session, cache):\n"
        "    return session.get(user_id)\n"
        "\n"
        "\n"
        "def fetch_order(order_id, session):\n"
        "    return session.get(order_id)\n");
  touch_later(root / "src/models/user.py");
  // Each change gets its own delta run: the signature edit, the removal of loading.py, then the
  // new jobs.py.
  indexer->delta_index();
  fs::remove(root / "src/models/loading.py");
  indexer->delta_index();
  write("src/models/jobs.py",
        "def load_job(job_id, session, cache):\n"
        "    return session.get(job_id)\n");
  indexer->delta_index();
  const Json edited = answers();
  // A new store indexed in one full run gives the reference; the answers after the delta runs must
  // equal it.
  open_store("fresh.db");
  indexer->full_index();
  server = std::make_unique<server::ToolServer>(*store, root);
  EXPECT_EQ(answers(), edited);
  // load_job now shares load_user's three parameters and ranks first.
  EXPECT_EQ(edited[0]["similar"][0]["fqn"], "src.models.jobs.load_job");
}

}  // namespace
}  // namespace quarno::testing

/*
 * Tests for the record types File, Understanding, Symbol and Edge: each checks that construction
 * validates its fields in a fixed order with exact error texts, and that from_row turns a database
 * row, a vector of variants where monostate stands for NULL, into a record. value_error_of turns a
 * thrown ValueError into its message, with "" meaning the input was accepted, so each case table
 * compares messages directly. Further checks cover the language, scope and importance
 * vocabularies, to_dict's keys and date formatting, equality and hashing, and the order in which
 * from_row converts its columns.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>

#include "quarno/common/errors.h"
#include "quarno/models/component.h"
#include "quarno/models/file.h"
#include "quarno/models/understanding.h"
#include "quarno/models/symbol.h"

using quarno::DateTime;
using quarno::Json;
using quarno::models::File;
using quarno::models::Row;
using quarno::models::Understanding;

namespace {

// Sixty-four characters pass the length check on content_hash; the contents themselves are not
// checked.
const std::string kHash(64, 'a');

// Runs fn and returns the text of the ValueError it throws ("" when none).
std::string value_error_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const quarno::ValueError& e) {
    return e.what();
  }
  return "";
}

// ---- File ----

TEST(FileRecord, BuildChecksPathThenHashLength) {
  const std::string hex64 = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef";
  const std::string not_hex64(64, 'z');
  struct Case {
    std::string path, hash, error;
  };
  // The path is checked before the hash, as the last case shows; only a leading '/' or '\' makes a
  // path absolute, so empty, drive-letter and ".." paths pass, and a 64-character hash that is not
  // hex passes too.
  const Case cases[] = {
      {"src/app.py", hex64, ""},
      {"", kHash, ""},
      {"C:\\src\\app.py", kHash, ""},
      {"../outside.py", kHash, ""},
      {"src/app.py", not_hex64, ""},
      {"/src/app.py", kHash, "Path must be relative, got: /src/app.py"},
      {"\\src\\app.py", kHash, "Path must be relative, got: \\src\\app.py"},
      {"src/app.py", std::string(63, 'a'), "content_hash must be 64 characters (SHA256 hex), got 63"},
      {"src/app.py", std::string(65, 'a'), "content_hash must be 64 characters (SHA256 hex), got 65"},
      // Counted in characters, not bytes: 64 two-byte letters pass.
      {"a.py", [] { std::string s; for (int i = 0; i < 64; ++i) s += "\xc3\xa9"; return s; }(), ""},
      {"/abs.py", "short", "Path must be relative, got: /abs.py"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value_error_of([&] { File(1, c.path, "python", c.hash); }), c.error) << c.path;
  }
}

TEST(FileRecord, LanguageVocabulary) {
  // Exactly 26 languages, from "typescript" first to "markdown" last; membership is case-sensitive
  // and the empty word is not a language.
  EXPECT_EQ(quarno::models::VALID_LANGUAGES().size(), 26u);
  EXPECT_EQ(quarno::models::VALID_LANGUAGES().front(), "typescript");
  EXPECT_EQ(quarno::models::VALID_LANGUAGES().back(), "markdown");
  EXPECT_TRUE(quarno::models::is_valid_language("tsx"));
  EXPECT_TRUE(quarno::models::is_valid_language("gitattributes"));
  EXPECT_FALSE(quarno::models::is_valid_language("TSX"));
  EXPECT_FALSE(quarno::models::is_valid_language(""));
  EXPECT_FALSE(quarno::models::is_valid_language("cobol"));
  // The record keeps any word; only the test above checks the vocabulary.
  EXPECT_EQ(File(std::nullopt, "a.cob", "cobol", kHash).language(), "cobol");
}

TEST(FileRecord, FromRowConvertsOnlyTheDateColumn) {
  // Columns in order: id, path, language, content hash, file mtime, component id, indexed_at.
  const Row row{std::int64_t{7}, std::string("src/a.py"), std::string("cobol"), kHash, 12.5,
                std::int64_t{3}, std::string("2024-03-05T14:07:09.000123")};
  const File f = File::from_row(row);
  EXPECT_EQ(f.id(), 7);
  EXPECT_EQ(f.path(), "src/a.py");
  EXPECT_EQ(f.language(), "cobol");
  EXPECT_EQ(f.file_mtime(), 12.5);
  EXPECT_EQ(f.component_id(), 3);
  ASSERT_TRUE(f.indexed_at().has_value());
  // The microseconds of the date text survive the round trip through isoformat.
  EXPECT_EQ(f.indexed_at()->isoformat(), "2024-03-05T14:07:09.000123");

  const Row nulls{std::int64_t{1}, std::string("a.py"), std::string("python"), kHash,
                  std::monostate{}, std::monostate{}, std::monostate{}};
  const File g = File::from_row(nulls);
  EXPECT_FALSE(g.file_mtime() || g.component_id() || g.indexed_at());

  DateTime when = DateTime::parse("2024-01-01T00:00:00+00:00");
  Row with_dt = nulls;
  // A DateTime already in the date column is kept as it is, not parsed again.
  with_dt[6] = when;
  EXPECT_EQ(File::from_row(with_dt).indexed_at(), when);
}

TEST(FileRecord, FromRowFailures) {
  Row row{std::int64_t{1}, std::string("a.py"), std::string("python"), kHash,
          std::monostate{}, std::monostate{}, std::monostate{}};
  // Six and eight columns both fail with the count named in the message.
  Row six(row.begin(), row.end() - 1);
  Row eight = row;
  eight.push_back(std::monostate{});
  EXPECT_EQ(value_error_of([&] { File::from_row(six); }),
            "File.from_row requires exactly 7 elements, got 6");
  EXPECT_EQ(value_error_of([&] { File::from_row(eight); }),
            "File.from_row requires exactly 7 elements, got 8");
  Row bad_date = row;
  // Only the fact of an error is checked for a bad date, not its text.
  bad_date[6] = std::string("not a date");
  EXPECT_NE(value_error_of([&] { File::from_row(bad_date); }), "");
  Row absolute = row;
  // from_row builds through the constructor, so the path rule applies to rows too.
  absolute[1] = std::string("/etc/passwd");
  EXPECT_EQ(value_error_of([&] { File::from_row(absolute); }),
            "Path must be relative, got: /etc/passwd");
}

TEST(FileRecord, EqualityAndHashCoverAllFields) {
  const File a(1, "a.py", "python", kHash, 1.5, 2);
  const File b(1, "a.py", "python", kHash, 1.5, 2);
  // c differs from a only in the component id.
  const File c(1, "a.py", "python", kHash, 1.5, 3);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // a and b are equal and hash alike, so the set holds two records.
  std::unordered_set<File> set{a, b, c};
  EXPECT_EQ(set.size(), 2u);
}

// ---- Understanding ----

Json understanding(const Json& importance = "high") {
  // A minimal valid understanding; the importance can be any Json, so the tests can pass null,
  // numbers and arrays as well as words.
  return Json{{"purpose", "parses things"}, {"importance", importance}};
}

// The allowed sets, written the way the error messages print them, members in this order.
const char* kScopeSet = "frozenset({'file', 'class', 'module', 'project'})";
const char* kImportanceSet = "frozenset({'critical', 'high', 'medium', 'low'})";

TEST(UnderstandingRecord, BuildChecksInOrder) {
  struct Case {
    std::string scope, target;
    Json understanding;
    std::string error;
  };
  // Checks run in order: scope (case-sensitive, reported even when target and understanding are
  // also bad), non-empty target (spaces only are accepted), understanding is an object, has
  // "purpose" (null is fine) and "importance", then importance is one of the set; a null
  // importance prints as None and other values print as JSON.
  const Case cases[] = {
      {"file", "src/a.py", understanding(), ""},
      {"project", "   ", understanding("critical"), ""},
      {"class", "A", Json{{"purpose", nullptr}, {"importance", "low"}, {"extra", 1}}, ""},
      {"area", "x", understanding(), std::string("Invalid scope: area. Must be one of ") + kScopeSet},
      {"File", "x", understanding(), std::string("Invalid scope: File. Must be one of ") + kScopeSet},
      {"", "", Json::array(), std::string("Invalid scope: . Must be one of ") + kScopeSet},
      {"file", "", Json::array(), "target_path cannot be empty"},
      {"file", "x", Json::array({1}), "understanding must be a dictionary"},
      {"file", "x", Json::object(), "understanding must contain 'purpose' field"},
      {"file", "x", Json{{"purpose", "p"}}, "understanding must contain 'importance' field"},
      {"file", "x", understanding("High"),
       std::string("Invalid importance: High. Must be one of ") + kImportanceSet},
      {"file", "x", understanding(nullptr),
       std::string("Invalid importance: None. Must be one of ") + kImportanceSet},
      {"file", "x", understanding(3), std::string("Invalid importance: 3. Must be one of ") + kImportanceSet},
      {"file", "x", understanding(Json::array({"high"})),
       std::string("Invalid importance: [\"high\"]. Must be one of ") + kImportanceSet},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value_error_of([&] { Understanding(std::nullopt, c.scope, c.target, c.understanding); }),
              c.error)
        << c.scope << " / " << c.target;
  }
  EXPECT_TRUE(quarno::models::is_valid_scope("module"));
  EXPECT_FALSE(quarno::models::is_valid_scope("Module"));
  EXPECT_TRUE(quarno::models::is_valid_importance("medium"));
  EXPECT_FALSE(quarno::models::is_valid_importance("urgent"));
}

TEST(UnderstandingRecord, ToDictHasNineKeysInOrder) {
  const Understanding s(std::nullopt, "file", "src/a.py", understanding());
  const Json d = s.to_dict();
  // The compact dump separates with ", " and ": "; the defaults are null id, hash and dates, an
  // access count of 0 and fresh true.
  EXPECT_EQ(quarno::dumps_compact(d),
            "{\"id\": null, \"scope\": \"file\", \"target_path\": \"src/a.py\", "
            "\"understanding\": {\"purpose\": \"parses things\", \"importance\": \"high\"}, "
            "\"source_hash\": null, \"created_at\": null, \"accessed_at\": null, "
            "\"access_count\": 0, \"fresh\": true}");

  const Understanding t(5, "module", "pkg", understanding(), "abc",
                 DateTime::parse("2024-03-05T14:07:09"),
                 DateTime::parse("2024-03-05T14:07:09.5Z"), -2, false);
  const Json e = t.to_dict();
  EXPECT_EQ(e["id"], 5);
  // A date without a zone is written without one; "Z" becomes "+00:00" and .5 seconds is written
  // to six digits.
  EXPECT_EQ(e["created_at"], "2024-03-05T14:07:09");
  EXPECT_EQ(e["accessed_at"], "2024-03-05T14:07:09.500000+00:00");
  // A negative access count is kept as given, not refused.
  EXPECT_EQ(e["access_count"], -2);
  EXPECT_EQ(e["fresh"], false);
}

Row understanding_row() {
  // Columns: id, scope, target, understanding as JSON text, source hash, created_at with a space
  // separator, accessed_at NULL, and access count.
  return Row{std::int64_t{9},
             std::string("file"),
             std::string("src/a.py"),
             std::string("{\"purpose\": \"p\", \"importance\": \"low\", \"n\": 1.0}"),
             std::string("hash"),
             std::string("2024-03-05 14:07:09"),
             std::monostate{},
             std::int64_t{4}};
}

TEST(UnderstandingRecord, FromRowConvertsDatesAndJson) {
  const Understanding s = Understanding::from_row(understanding_row());
  EXPECT_EQ(s.id(), 9);
  EXPECT_EQ(s.understanding()["importance"], "low");
  EXPECT_EQ(s.created_at(), DateTime::parse("2024-03-05T14:07:09"));
  EXPECT_FALSE(s.accessed_at().has_value());
  EXPECT_EQ(s.access_count(), 4);
  EXPECT_TRUE(s.fresh());
  // The second argument of from_row sets fresh, which defaults to true.
  EXPECT_FALSE(Understanding::from_row(understanding_row(), false).fresh());
  // Every text to_dict writes parses back to the same record.
  const Json d = s.to_dict();
  Row again = understanding_row();
  // to_dict writes created_at with a 'T' separator; read back it gives a record equal to the one
  // built from the space form.
  again[5] = d["created_at"].get<std::string>();
  EXPECT_EQ(Understanding::from_row(again), s);

  Row decoded = understanding_row();
  // The understanding column may already hold a Json object, which is used without parsing.
  decoded[3] = Json{{"purpose", "q"}, {"importance", "medium"}};
  EXPECT_EQ(Understanding::from_row(decoded).understanding()["purpose"], "q");
}

TEST(UnderstandingRecord, FromRowFailures) {
  Row seven = understanding_row();
  seven.pop_back();
  Row nine = understanding_row();
  nine.push_back(std::monostate{});
  EXPECT_EQ(value_error_of([&] { Understanding::from_row(seven); }),
            "Understanding.from_row requires exactly 8 elements, got 7");
  EXPECT_EQ(value_error_of([&] { Understanding::from_row(nine); }),
            "Understanding.from_row requires exactly 8 elements, got 9");

  Row array_text = understanding_row();
  array_text[3] = std::string("[1, 2]");
  // Text that parses to an array fails the dictionary check, a ValueError, while text that does
  // not parse throws DecodeError.
  EXPECT_EQ(value_error_of([&] { Understanding::from_row(array_text); }),
            "understanding must be a dictionary");

  Row not_json = understanding_row();
  not_json[3] = std::string("{not json");
  EXPECT_THROW(Understanding::from_row(not_json), quarno::DecodeError);

  // The created_at column is converted first, then accessed_at, then the JSON.
  Row all_bad = not_json;
  all_bad[5] = std::string("bad created");
  all_bad[6] = std::string("bad accessed");
  // With every column bad, the message shows which column is converted first; clearing created_at
  // then exposes accessed_at, and only after both would the JSON fail.
  EXPECT_EQ(value_error_of([&] { Understanding::from_row(all_bad); }),
            "Invalid isoformat string: 'bad created'");
  all_bad[5] = std::monostate{};
  EXPECT_EQ(value_error_of([&] { Understanding::from_row(all_bad); }),
            "Invalid isoformat string: 'bad accessed'");
}

// ---- records passed between layers ----

TEST(Records, SymbolRefusals) {
  using quarno::models::Symbol;
  struct Case {
    std::int64_t file_id;
    const char* name;
    const char* kind;
    const char* fqn;
    int start, end;
    const char* error;  // "" when accepted
  };
  // Each refused case breaks one rule: a file id of 0 and a start line equal to the end line are
  // accepted, start_line must be at least 1, and a file id below zero is refused.
  const Case cases[] = {
      {0, "a.py", "file", "src/a.py", 1, 1, ""},
      {3, "f", "function", "m.f", 2, 9, ""},
      {3, "f", "function", "m.f", 9, 9, ""},
      {3, "", "function", "m.f", 2, 9, "Symbol name cannot be empty"},
      {3, "f", "", "m.f", 2, 9, "Symbol kind cannot be empty"},
      {3, "f", "function", "", 2, 9, "Symbol fqn cannot be empty"},
      {3, "f", "function", "m.f", 0, 9, "Symbol start_line must be >= 1, got 0"},
      {3, "f", "function", "m.f", 5, 4, "Symbol end_line (4) cannot be before start_line (5)"},
      {-1, "f", "function", "m.f", 1, 1, "Symbol file_id cannot be negative, got -1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value_error_of([&] {
                Symbol(std::nullopt, c.file_id, c.name, c.kind, c.fqn, c.start, c.end, std::nullopt,
                       false, std::nullopt);
              }),
              c.error)
        << c.name << " " << c.kind << " " << c.fqn << " " << c.start << "-" << c.end;
  }
}

TEST(Records, EdgeKinds) {
  using quarno::models::Edge;
  // Edge keeps the kind it was given; the four kinds are the only ones accepted.
  for (const char* kind : {"call", "import", "type", "reference"}) {
    EXPECT_EQ(Edge(std::nullopt, 1, 2, kind).kind, kind);
  }
  // A plural, the empty word and a capitalised kind are all refused with the same message shape.
  for (const char* kind : {"calls", "", "Call"}) {
    EXPECT_EQ(value_error_of([&] { Edge(std::nullopt, 1, 2, kind); }),
              std::string("Edge kind must be 'call', 'import', 'type' or 'reference', got '") + kind + "'");
  }
}

}  // namespace

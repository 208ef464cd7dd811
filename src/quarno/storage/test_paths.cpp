/*
 * Decides which repository paths are tests from one list of GLOB patterns, checked in C++ through
 * sqlite3_strglob and also rendered as an SQL condition, so both agree on any path. It also splits
 * a path into stem and extension and strips a test prefix or suffix from the stem. test_subject
 * uses this to return the name of the file a test is named after, or an empty string for a package
 * entry.
 */
#include "quarno/storage/test_paths.h"

#include <sqlite3.h>

#include <array>
#include <optional>
#include <utility>

namespace quarno::storage {

namespace {

// "*" in a GLOB also spans "/", so every directory rule has a top-level twin.
constexpr std::array<const char*, 20> kTestPathGlobs = {
    "test/*",   "*/test/*",   "tests/*",     "*/tests/*",   "__tests__/*",   "*/__tests__/*",
    "spec/*",   "*/spec/*",   "test_*",      "*/test_*",    "*_test.*",      "*_tests.*",
    "*_spec.*", "*.test.*",   "*.spec.*",    "*Test.*",     "*Tests.*",      "*TestCase.*",
    "conftest.py", "*/conftest.py"};

// What a test file's stem ends with after the name of what it tests.
constexpr std::array<std::string_view, 8> kTestSuffixes = {"_tests", "_test", "_spec", ".test",
                                                           ".spec",  "Tests", "TestCase", "Test"};

// Everything after the last "/", or the whole path when it has none: "a/b/c.py" -> "c.py".
std::string_view base_name(std::string_view path) {
  const auto cut = path.find_last_of('/');
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool strip_suffix(std::string& text, std::string_view suffix) {
  // A suffix that is the whole text is not stripped, so a stem that is only "Test" or "_spec"
  // yields no subject; "UserTest" with "Test" -> "User".
  if (text.size() <= suffix.size() || !text.ends_with(suffix)) return false;
  text.erase(text.size() - suffix.size());
  return true;
}

// The stem without its test affix, or none when it carries none.
std::optional<std::string> without_test_affix(std::string stem) {
  // The prefix wins over the suffixes and only one affix is removed: "test_api_test" ->
  // "api_test".
  if (stem.starts_with("test_") && stem.size() > 5) return stem.substr(5);
  for (std::string_view suffix : kTestSuffixes) {
    if (strip_suffix(stem, suffix)) return stem;
  }
  return std::nullopt;
}

}  // namespace

bool is_test_path(std::string_view path) {
  const std::string text(path);
  for (const char* glob : kTestPathGlobs) {
    // sqlite3_strglob returns 0 on a match, and GLOB is case-sensitive, so "Tests/x.py" matches
    // none of the directory rules.
    if (sqlite3_strglob(glob, text.c_str()) == 0) return true;
  }
  return false;
}

std::string test_path_sql(std::string_view column) {
  std::string sql = "(";
  for (std::size_t i = 0; i < kTestPathGlobs.size(); ++i) {
    if (i > 0) sql += " OR ";
    // The patterns go into single quotes as they stand; none of them contains a quote.
    sql += std::string(column) + " GLOB '" + kTestPathGlobs[i] + "'";
  }
  return sql + ")";
}

std::string path_stem(std::string_view path) {
  const std::string_view name = base_name(path);
  const auto dot = name.find_last_of('.');
  // A leading dot alone is no extension: ".env" keeps ".env" as its stem, and path_extension gives
  // "" for it.
  return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

std::string path_extension(std::string_view path) {
  const std::string_view name = base_name(path);
  const auto dot = name.find_last_of('.');
  return dot == std::string_view::npos || dot == 0 ? std::string() : std::string(name.substr(dot));
}

// Looks at the file name only: "tests/helpers.py" is a test path but is not named like a test.
bool named_like_test(std::string_view path) { return without_test_affix(path_stem(path)).has_value(); }

std::string test_subject(std::string_view test_path) {
  std::string stem = path_stem(test_path);
  if (auto subject = without_test_affix(stem)) return *subject;
  // A test folder's package entry is named after no source file:
  // tests/__init__.py does not cover every __init__.py.
  for (std::string_view shared : {"__init__", "__main__", "index", "mod"}) {
    // Reached only when the stem has no test affix, so "test_index.js" still gives "index".
    if (stem == shared) return {};
  }
  return stem;
}

std::string escape_glob(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Inside brackets a GLOB metacharacter matches itself: "a*b" -> "a[*]b".
    if (c == '*' || c == '?' || c == '[') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace quarno::storage

#include "quarno/storage/test_paths.h"

#include <sqlite3.h>

#include <array>
#include <set>
#include <utility>

#include "quarno/storage/database.h"

namespace quarno::storage {

namespace {

// "*" in a GLOB also spans "/", so every directory rule has a top-level twin.
constexpr std::array<const char*, 19> kTestPathGlobs = {
    "test/*",   "*/test/*",   "tests/*",     "*/tests/*",   "__tests__/*",   "*/__tests__/*",
    "spec/*",   "*/spec/*",   "test_*",      "*/test_*",    "*_test.*",      "*_tests.*",
    "*_spec.*", "*.test.*",   "*.spec.*",    "*Test.*",     "*Tests.*",      "conftest.py",
    "*/conftest.py"};

std::string_view base_name(std::string_view path) {
  const auto cut = path.find_last_of('/');
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool strip_suffix(std::string& text, std::string_view suffix) {
  if (text.size() <= suffix.size() || !text.ends_with(suffix)) return false;
  text.erase(text.size() - suffix.size());
  return true;
}

}  // namespace

bool is_test_path(std::string_view path) {
  const std::string text(path);
  for (const char* glob : kTestPathGlobs) {
    if (sqlite3_strglob(glob, text.c_str()) == 0) return true;
  }
  return false;
}

std::string test_path_sql(std::string_view column) {
  std::string sql = "(";
  for (std::size_t i = 0; i < kTestPathGlobs.size(); ++i) {
    if (i > 0) sql += " OR ";
    sql += std::string(column) + " GLOB '" + kTestPathGlobs[i] + "'";
  }
  return sql + ")";
}

std::string path_stem(std::string_view path) {
  const std::string_view name = base_name(path);
  const auto dot = name.find_last_of('.');
  return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

std::string path_extension(std::string_view path) {
  const std::string_view name = base_name(path);
  const auto dot = name.find_last_of('.');
  return dot == std::string_view::npos || dot == 0 ? std::string() : std::string(name.substr(dot));
}

std::string test_subject(std::string_view test_path) {
  std::string stem = path_stem(test_path);
  if (stem.starts_with("test_") && stem.size() > 5) return stem.substr(5);
  for (std::string_view suffix : {"_tests", "_test", "_spec", ".test", ".spec", "Tests", "Test"}) {
    if (strip_suffix(stem, suffix)) return stem;
  }
  // A test folder's package entry is named after no source file:
  // tests/__init__.py does not cover every __init__.py.
  for (std::string_view shared : {"__init__", "__main__", "index", "mod"}) {
    if (stem == shared) return {};
  }
  return stem;
}

std::vector<std::string> tests_named_after(Database& db, const std::vector<std::string>& source_paths) {
  std::vector<std::string> tests;
  if (source_paths.empty()) return tests;
  std::set<std::pair<std::string, std::string>> subjects;
  for (const auto& path : source_paths) subjects.emplace(path_stem(path), path_extension(path));
  const std::set<std::string> sources(source_paths.begin(), source_paths.end());
  Statement st = db.prepare("SELECT path FROM files WHERE " + test_path_sql("path") + " ORDER BY path");
  while (st.step()) {
    std::string path = st.text(0);
    if (sources.count(path)) continue;
    if (subjects.count({test_subject(path), path_extension(path)})) tests.push_back(std::move(path));
  }
  return tests;
}

std::string escape_glob(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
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

#pragma once
// Which indexed files are tests, and which source file a test is named after.
// One rule serves the SQL filters and the checks made in C++.

#include <optional>
#include <string>
#include <string_view>

namespace quarno::storage {

// Repository-relative path (with "/") of a test: under a test directory
// (test, tests, __tests__, spec) or named like one (test_x, x_test, x_tests,
// x_spec, x.test.*, x.spec.*, XTest, XTests, XTestCase, conftest.py). Not
// every one holds a test: see runnable_tests in test_evidence.h.
bool is_test_path(std::string_view path);

// Named like a test of something (test_x, x_test, x.spec.ts, XTestCase...):
// such a file holds tests by the frameworks' own rules, wherever it lives.
bool named_like_test(std::string_view path);

// "(<column> GLOB '...' OR ...)": true for the same paths as is_test_path.
std::string test_path_sql(std::string_view column);

// The base name (without extension) of the file a test is named after:
// "test_models" -> "models", "api.spec" -> "api", "UserTest" -> "User",
// "UserTestCase" -> "User"; the test's own stem when it carries no test
// affix (a file under tests/), but none ("") for a test folder's package
// entry (__init__.py, index.js).
std::string test_subject(std::string_view test_path);

// Base name without its last extension, and the last extension with its dot.
std::string path_stem(std::string_view path);
std::string path_extension(std::string_view path);

// `text` matched literally inside a GLOB pattern.
std::string escape_glob(std::string_view text);

}  // namespace quarno::storage

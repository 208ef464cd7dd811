#pragma once
// Tests named for what a change's lines name. Tests are often named for a
// feature rather than a file (test/retry.ts, test_lock.py, FileUtilsCopyTest):
// a change whose code lines read `enforceRetryRules` or write
// `redirectCodes` is about retries or redirects, and the test named so is
// the one its author would run first, though many tests link to the changed
// file alike.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quarno::tools {

// The word stems of each changed code line (added or removed; comment lines
// are prose, not code) of `paths` between the commit `base` and the working
// tree, each line's stems sorted and unique. None where root is no work
// tree's top (no .git in it), when git cannot answer, or for a change too
// wide to be about one thing. Kept between calls while the changed files
// and the refs naming `base` stay as they were.
std::vector<std::vector<std::string>> changed_line_stems(const std::filesystem::path& root,
                                                         const std::string& base,
                                                         const std::vector<std::string>& paths);

// The stems of the words a test is named with, its test affix taken off
// ("test/parse-link-header.ts" -> pars, link, header); words shorter than
// three letters ("io", "v2") say too little to count.
std::vector<std::string> test_name_stems(std::string_view test_path);

// Whether one changed line holds every stem (none: false).
bool names_all(const std::vector<std::vector<std::string>>& lines, const std::vector<std::string>& stems);

}  // namespace quarno::tools

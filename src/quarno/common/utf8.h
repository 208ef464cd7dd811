#pragma once
// UTF-8 text helpers. Texts are std::string holding UTF-8; lengths are
// counted in code points.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quarno::utf8 {

// Returns the bytes unchanged when they are valid UTF-8; throws DecodeError otherwise.
std::string decode_strict(std::string_view bytes);
bool is_valid(std::string_view bytes);
// Replaces each maximal invalid subpart with U+FFFD.
std::string decode_replace(std::string_view bytes);

// Number of code points of valid UTF-8 text.
std::size_t length(std::string_view text);
// The first n code points.
std::string take(std::string_view text, std::size_t n);
// The same without a copy: reads only as far as the n-th code point.
std::string_view prefix(std::string_view text, std::size_t n);
// At most max_bytes of the text, ending on a code point boundary.
std::string_view cut(std::string_view text, std::size_t max_bytes);
std::vector<char32_t> to_code_points(std::string_view text);
// The same, but each byte of an invalid subpart becomes U+DC80..U+DCFF (the
// byte's value in the low eight bits), as Python's surrogateescape reads a
// name that is not UTF-8: no two byte strings give the same code points.
std::vector<char32_t> to_code_points_escaping(std::string_view bytes);
std::string from_code_points(const std::vector<char32_t>& cps);
void append_code_point(std::string& out, char32_t cp);

// Unicode White_Space plus the separators U+001C..U+001F.
bool is_space(char32_t cp);
std::string strip(std::string_view text);
// strip() without a copy; reads only the white space at both ends.
std::string_view strip_view(std::string_view text);
std::string lstrip(std::string_view text);
std::string rstrip(std::string_view text);
// Splits at runs of white space; empty pieces are dropped.
std::vector<std::string> split_whitespace(std::string_view text);
// Splits at every occurrence of sep, keeping empty pieces; an empty sep is a
// ValueError.
std::vector<std::string> split(std::string_view text, std::string_view sep);
std::string lower(std::string_view text);
// Lowercases A-Z only: for comparing ASCII names (extensions, keywords) byte-wise.
std::string ascii_lower(std::string_view text);  // Unicode-aware for Latin scripts, ASCII otherwise
bool has_upper_no_lower(std::string_view text);  // at least one cased upper letter, no lower/title

}  // namespace quarno::utf8

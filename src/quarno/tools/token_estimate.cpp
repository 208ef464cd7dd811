#include "quarno/tools/token_estimate.h"

#include <algorithm>
#include <array>
#include <string>

namespace quarno::tools {

namespace {

// Costs are in hundredths of a token. A run of letters costs by its length
// and by what stands before it: after a space it is most often a whole word
// of prose, bare or after a mark (a dot, a quote, an underscore) it is more
// often a part of a name, which splits into more tokens. Measured on answers
// of four repositories and on their code and documents; the figures hold
// about 6% over the mean, so that the repositories richest in rare names
// (mathematics, long identifiers) are still not under-counted.
constexpr std::array<int, 16> kBareWord = {0, 106, 106, 127, 117, 117, 127, 127, 138, 170, 180, 201, 201, 201, 233, 244};
constexpr std::array<int, 16> kSpacedWord = {0, 106, 106, 106, 106, 117, 117, 117, 127, 127, 127, 127, 138, 148, 159, 170};
constexpr std::array<int, 16> kMarkedWord = {0, 106, 117, 138, 138, 148, 170, 170, 180, 212, 212, 244, 244, 265, 265, 318};
// Letters that start a new name rather than a part of one (after a mark
// such as a query's "=", an e-mail's "@", a link's "/", or opening a string
// inside a text: "\"dulwich") are more often a rare name: user and package
// names split into more tokens than words of code.
constexpr std::array<int, 16> kSeparatedWord = {0, 106, 138, 159, 170, 180, 201, 212, 223, 244, 254, 286, 286, 297, 318, 339};
// Longer runs are rare words or no words: about one token in five letters.
constexpr int kLongWordPerLetter = 21;
constexpr int kPiece = 100;
// Spaces merge into one token up to long runs.
constexpr std::size_t kSpacesPerToken = 24;

bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_line_end(unsigned char c) { return c == '\n' || c == '\r'; }
bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || is_line_end(c); }
bool is_ascii(unsigned char c) { return c < 0x80; }
bool is_mark(unsigned char c) { return is_ascii(c) && !is_letter(c) && !is_digit(c) && !is_space(c); }
bool starts_name(unsigned char c) { return c == '=' || c == '@' || c == '+' || c == '#' || c == '?' || c == ':'; }

// Whether the backslash before `at` starts an escape ("\n", not the escaped
// backslash "\\"): an odd run of backslashes ends there.
bool after_escape(std::string_view text, std::size_t at) {
  std::size_t backslashes = 0;
  while (backslashes < at && text[at - 1 - backslashes] == '\\') ++backslashes;
  return backslashes % 2 == 1;
}

int word_cost(const std::array<int, 16>& table, std::size_t letters) {
  return letters < table.size() ? table[letters] : static_cast<int>(letters) * kLongWordPerLetter;
}

int marks_cost(std::size_t length) {
  if (length <= 2) return kPiece;
  if (length == 3) return 120;
  if (length == 4) return 150;
  return static_cast<int>(kPiece * (length + 1) / 3);
}

// One word of the tokenizers' split: capitals then small letters
// ("getFileName" is get, File, Name; "HTTPServer" one piece).
std::size_t word_end(std::string_view text, std::size_t at) {
  while (at < text.size() && is_upper(static_cast<unsigned char>(text[at]))) ++at;
  while (at < text.size() && is_lower(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

}  // namespace

std::int64_t estimate_tokens(std::string_view text) {
  std::int64_t hundredths = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  // Within a link ("https://host/user/repo") a path's parts are names too.
  bool in_link = false;
  while (i < n) {
    const unsigned char c = at(i);
    if (!is_ascii(c)) {
      // A code point beyond ASCII is a token or more of its own; answers
      // carry none (they are escaped), other texts few.
      ++i;
      while (i < n && (at(i) & 0xC0) == 0x80) ++i;
      hundredths += kPiece;
      continue;
    }
    // Letters, after at most one space or mark.
    const std::size_t letters = (!is_letter(c) && !is_digit(c) && !is_line_end(c)) ? i + 1 : i;
    if (letters < n && is_letter(at(letters))) {
      const std::size_t end = word_end(text, letters);
      if (c == ' ') in_link = false;
      const bool opens_string = letters == i && i >= 2 && at(i - 1) == '"' && after_escape(text, i - 1);
      const bool separated = letters != i && (starts_name(c) || (in_link && c == '/'));
      const auto& table = opens_string || separated ? kSeparatedWord
                          : letters == i            ? kBareWord
                          : c == ' '                ? kSpacedWord
                                                    : kMarkedWord;
      hundredths += word_cost(table, end - letters);
      // An escape's letter ("\nreturn" in a JSON string, after the word's own
      // mark or at the end of a run of marks) is a token apart from the word.
      if (end - letters > 1 && after_escape(text, letters)) hundredths += kPiece;
      i = end;
      continue;
    }
    if (is_digit(c)) {
      const std::size_t end = std::min(n, i + 3);
      while (i < end && is_digit(at(i))) ++i;
      hundredths += kPiece;
      continue;
    }
    // Marks, after at most one space, with the line ends that follow them.
    const std::size_t marks = c == ' ' ? i + 1 : i;
    if (marks < n && is_mark(at(marks))) {
      std::size_t end = marks;
      while (end < n && is_mark(at(end))) ++end;
      while (end < n && (is_line_end(at(end)) || at(end) == '/')) ++end;
      hundredths += marks_cost(end - i);
      const std::string_view run = text.substr(i, end - i);
      if (run.find("://") != std::string_view::npos) {
        in_link = true;
      } else if (run.find_first_of(" \"'()[]<>`,;{}\\") != std::string_view::npos) {
        in_link = false;
      }
      // The backslash of an escape after several marks seldom merges with
      // them: `)\",\` before an `n` is `)\`, `",` and `\`.
      if (end - i >= 4 && end < n && after_escape(text, end)) hundredths += kPiece;
      i = end;
      continue;
    }
    // Spaces: up to the last line end they are one piece; otherwise the last
    // space goes with what follows.
    std::size_t end = i;
    std::size_t after_line_end = 0;
    while (end < n && is_space(at(end))) {
      if (is_line_end(at(end))) after_line_end = end + 1;
      ++end;
    }
    if (after_line_end != 0) {
      end = after_line_end;
    } else if (end < n && end - i > 1) {
      --end;
    }
    hundredths += kPiece * static_cast<std::int64_t>(1 + (end - i) / kSpacesPerToken);
    in_link = false;
    i = end;
  }
  return std::max<std::int64_t>(1, (hundredths + 99) / 100);
}

std::int64_t element_tokens(const Json& element, int depth) {
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  const std::string body = dumps_indent2(element);
  std::string text = indent;
  text.reserve(body.size() + body.size() / 8 + 4);
  for (const char c : body) {
    text += c;
    if (c == '\n') text += indent;
  }
  text += ",\n";
  return estimate_tokens(text);
}

std::int64_t frame_tokens(Json answer) {
  std::int64_t stand_ins = 0;
  for (auto& [key, value] : answer.items()) {
    if (!value.is_array() || !value.empty()) continue;
    // One item opens the list; its own cost is taken off again.
    value = Json::array({""});
    stand_ins += element_tokens("", kAnswerItemDepth);
  }
  return estimate_tokens(dumps_indent2(answer)) - stand_ins;
}

std::int64_t count_answer_tokens(Json& answer) {
  // A longer number costs a token more at most, so this settles at once.
  for (int round = 0; round < 3; ++round) {
    const std::int64_t tokens = estimate_tokens(dumps_indent2(answer));
    if (answer["tokens_used"] == tokens) break;
    answer["tokens_used"] = tokens;
  }
  return answer["tokens_used"].get<std::int64_t>();
}

}  // namespace quarno::tools

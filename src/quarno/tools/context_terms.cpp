/*
 * Turns a task text, such as a commit message, into TaskTerms. read_task splits the text into
 * lines and reads the first one's conventional prefix as a higher-weighted scope. It skips trailer
 * and reference lines after the first, and feeds the rest to one Reader. The Reader tokenizes each
 * line and sorts tokens into file names, identifiers and stemmed words with their abbreviation
 * partners. Only the first line may set the asks_for flags. The Reader's seen sets live across all
 * lines, so each stem, identifier name and file enters once, and the first sighting's weight
 * stands. word_match and best_word_match later grade a name's stems against these words.
 */
#include "quarno/tools/context_terms.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_map>
#include <unordered_set>

#include "quarno/common/utf8.h"
#include "quarno/engines/languages.h"

namespace quarno::tools {

namespace {

// Words that say nothing about where in the code to look: English function
// words and the verbs every task and commit message is made of.
constexpr std::string_view kFillerWords[] = {
    "the",   "and",    "but",     "nor",      "not",      "for",     "from",    "with",   "without",
    "into",  "onto",   "over",    "under",    "about",    "above",   "below",   "after",  "before",
    "between", "through", "during", "via",    "per",      "are",     "was",     "were",   "been",
    "being", "does",   "did",     "done",     "doing",    "have",    "has",     "had",    "having",
    "can",   "could",  "should",  "would",    "will",     "shall",   "may",     "might",  "must",
    "this",  "that",   "these",   "those",    "its",      "they",    "them",    "their",  "there",
    "here",  "then",   "than",    "such",     "too",      "very",    "also",    "just",   "only",
    "even",  "still",  "already", "again",    "when",     "where",   "which",   "what",   "who",
    "whom",  "whose",  "why",     "how",      "else",     "while",   "until",   "unless", "because",
    "since", "though", "although", "both",    "each",     "every",   "all",     "any",    "some",
    "many",  "much",   "more",    "most",     "other",    "others",  "another", "same",   "own",
    "new",   "our",    "your",    "you",      "one",      "ones",    "fix",     "fixes",  "fixed",
    "fixing", "add",   "adds",    "added",    "adding",   "allow",   "allows",  "allowed", "make",
    "makes", "made",   "use",     "uses",     "used",     "using",   "improve", "improves",
    "improved", "update", "updates", "updated", "change", "changes", "changed", "implement",
    "implemented", "ensure", "properly", "correctly", "issue", "issues", "bug", "bugs",
    "problem", "problems", "work", "works",   "working",  "way",     "thing",   "things",
    "something", "instead", "now", "need",    "needs",    "want",    "like",    "get",    "set",
    "code",  "yet",    "able",     "sure",     "out",     "off",     "don",    "doesn",
    "isn",   "won",    "let",     "lets",    "remove",  "removes", "removed", "removing", "delete",
    "deletes", "deleted", "deleting", "dead",  "unused",  "unnecessary",
};

// Abbreviations and the words they stand for, matched both ways.
constexpr std::pair<std::string_view, std::string_view> kAbbreviations[] = {
    {"arg", "argument"},     {"attr", "attribute"},      {"auth", "authentication"},
    {"auth", "authorization"}, {"async", "asynchronous"}, {"buf", "buffer"},
    {"calc", "calculate"},   {"cb", "callback"},         {"cfg", "config"},
    {"cfg", "configuration"}, {"char", "character"},     {"cmd", "command"},
    {"col", "column"},       {"conf", "config"},         {"conf", "configuration"},
    {"config", "configuration"}, {"conn", "connection"}, {"ctx", "context"},
    {"db", "database"},      {"decl", "declaration"},    {"def", "definition"},
    {"dep", "dependency"},   {"desc", "description"},    {"dest", "destination"},
    {"dict", "dictionary"},  {"dir", "directory"},       {"doc", "document"},
    {"doc", "documentation"}, {"dst", "destination"},    {"elem", "element"},
    {"env", "environment"},  {"err", "error"},           {"eval", "evaluate"},
    {"exc", "exception"},    {"exec", "execute"},        {"expr", "expression"},
    {"ext", "extension"},    {"fmt", "format"},          {"fn", "function"},
    {"func", "function"},    {"gen", "generate"},        {"hdr", "header"},
    {"idx", "index"},        {"img", "image"},           {"impl", "implementation"},
    {"info", "information"}, {"init", "initialize"},     {"iter", "iterator"},
    {"len", "length"},       {"lib", "library"},         {"max", "maximum"},
    {"mgr", "manager"},      {"min", "minimum"},         {"msg", "message"},
    {"num", "number"},       {"obj", "object"},          {"opt", "option"},
    {"param", "parameter"},  {"pkg", "package"},         {"pos", "position"},
    {"prev", "previous"},    {"proc", "process"},        {"prop", "property"},
    {"ref", "reference"},    {"regex", "regexp"},        {"repo", "repository"},
    {"req", "request"},      {"res", "response"},        {"resp", "response"},
    {"ret", "return"},       {"sig", "signature"},       {"spec", "specification"},
    {"src", "source"},       {"str", "string"},          {"sym", "symbol"},
    {"sync", "synchronize"}, {"temp", "temporary"},      {"tmp", "temporary"},
    {"txt", "text"},         {"util", "utility"},        {"val", "value"},
    {"var", "variable"},     {"ver", "version"},
};

// Stems that ask for tests, for documentation, or for configuration files
// and CI rather than source.
constexpr std::string_view kTestStems[] = {"test", "spec", "fixtur", "mock"};
// Entries here are compared with stems, not raw words, so they are written as word_stem leaves
// them: "readme" becomes "readm" and "makefile" becomes "makefil", since a final 'e' is dropped
// from five or more letters.
constexpr std::string_view kDocStems[] = {"doc", "docs", "document", "readm", "readme", "changelog",
                                          "docstr"};
constexpr std::string_view kConfigStems[] = {"ci",   "workflow", "lint",       "eslint",  "tslint",
                                             "yaml", "yml",      "toml",       "docker",  "dockerfil",
                                             "makefil"};

// Lines of a commit message that carry no task: trailers and references.
constexpr std::string_view kTrailers[] = {"co-authored-by:", "signed-off-by:", "reviewed-by:",
                                          "fixes #", "closes #", "see #", "refs #", "fixes:",
                                          "closes:", "resolves #"};

// The kinds of change a commit subject may begin with ("fix(locker): ...").
// They are no words of the task, but some say which files it is about.
constexpr std::string_view kChangeKinds[] = {"fix",  "feat",  "feature", "chore", "refactor", "perf",
                                             "style", "revert", "bugfix", "hotfix", "docs",   "doc",
                                             "test", "tests", "ci",     "build"};

// Caps only plain words. Identifiers and file names are unbounded. Once twenty stems are in, later
// words are dropped, and these are mostly body words of lower weight.
constexpr std::size_t kMaxWords = 20;
// Weight for non-trailer lines after the first, against 1.0 for the first line and kScopeWeight
// for its scope.
constexpr double kBodyWeight = 0.5;
// A subject's scope ("locker: ...", "fix(provider): ...") names the part of
// the code the task is about.
constexpr double kScopeWeight = 1.5;

// An exact, case-sensitive linear search. Callers pass a word already lower-cased or stemmed.
template <std::size_t N>
bool listed(const std::string_view (&list)[N], std::string_view word) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Bytes of 0x80 and above count as name characters, so the UTF-8 sequences of non-ASCII letters
// stay inside one token.
bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool is_vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

// Built once on first use. Each pair is stored both ways under its stems, and a key may gather
// several partners: "cfg" gets the stems of both "config" and "configuration".
const std::unordered_map<std::string, std::vector<std::string>>& abbreviation_partners() {
  static const auto table = [] {
    std::unordered_map<std::string, std::vector<std::string>> partners;
    for (const auto& [shorter, longer] : kAbbreviations) {
      const std::string a = word_stem(shorter);
      const std::string b = word_stem(longer);
      partners[a].push_back(b);
      partners[b].push_back(a);
    }
    return partners;
  }();
  return table;
}

// Whether a new word of an identifier begins at `i`: "parseHttp" at "H",
// "HTTPServer" at "S", but not the plural of an acronym ("URLs", "IDs").
bool word_begins_at(std::string_view token, std::size_t i) {
  if (i == 0 || !is_upper(token[i])) return false;
  const char prev = token[i - 1];
  if (is_lower(prev) || is_digit(prev)) return true;
  if (!is_upper(prev) || i + 1 >= token.size() || !is_lower(token[i + 1])) return false;
  // "URLs" at 'L': the previous 'R' is upper and the next 's' ends the token, so this is a plural
  // and "URLs" stays one word. "HTTPServer" at 'S' has 'e' after it and splits.
  const bool plural = token[i + 1] == 's' && (i + 2 == token.size() || !is_lower(token[i + 2]));
  return !plural;
}

// An identifier by its shape: snake_case, camelCase, HTTPServer, SCREAMING_CASE,
// or letters run into digits ("http2", "pep508").
bool looks_like_identifier(std::string_view token) {
  bool letters = false;
  bool digits = false;
  for (std::size_t i = 0; i < token.size(); ++i) {
    const char c = token[i];
    // An underscore counts only inside the token, so "_private" or "name_" alone does not qualify.
    if (c == '_' && i > 0 && i + 1 < token.size()) return true;
    if (word_begins_at(token, i)) return true;
    letters |= std::isalpha(static_cast<unsigned char>(c)) != 0;
    digits |= is_digit(c);
  }
  // Letters run into digits qualify only when a letter comes first: "http2" yes, "2fa" no. A plain
  // capitalized word like "Parser" never qualifies.
  return letters && digits && !is_digit(token.front());
}

bool starts_like_name(std::string_view part) {
  return !part.empty() && !is_digit(part.front());
}

// "got.mergeOptions" -> parts; empty when a part is no name (a version, "e.g").
std::vector<std::string_view> dotted_parts(std::string_view token) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Looping up to the token's size also yields the empty part after a trailing dot. That part
  // fails starts_like_name, so "foo." gives nothing. A token with no dot gives one part, and a
  // single-letter token gives none because of the all-one-letter rule.
  while (start <= token.size()) {
    const std::size_t dot = std::min(token.find('.', start), token.size());
    parts.push_back(token.substr(start, dot - start));
    start = dot + 1;
  }
  for (const auto part : parts) {
    if (!starts_like_name(part)) return {};
  }
  // Abbreviations written with dots ("e.g", "i.e") are no names.
  if (std::all_of(parts.begin(), parts.end(), [](std::string_view p) { return p.size() == 1; })) return {};
  return parts;
}

// Uses the last dot, which must be neither the first nor the last character. ".gitignore" is
// therefore no file name. The whole lower-cased token must be recognized by
// engines::detect_language.
bool is_file_name(std::string_view token) {
  const auto dot = token.rfind('.');
  return dot != std::string_view::npos && dot > 0 && dot + 1 < token.size() &&
         engines::detect_language(utf8::ascii_lower(token)).has_value();
}

// Collects terms for one task across all its lines. in_first_line is cleared by read_task after
// the first non-blank line, and the seen sets keep repeats out of terms.
struct Reader {
  TaskTerms terms;
  bool in_first_line = true;
  std::unordered_set<std::string> seen_words;
  std::unordered_set<std::string> seen_identifiers;
  std::unordered_set<std::string> seen_files;

  void add_word(const std::string& word, double weight) {
    std::string stem = word_stem(word);
    // What the task asks for is said in its first line; the lines after it
    // tell how (a commit's "add test" asks for no test code).
    if (in_first_line) {
      // The flags are tested before the filters below, so a word that is then dropped still
      // counts. "ci" has two letters and is no abbreviation key, so it never becomes a word, but
      // it still sets asks_for_config.
      terms.asks_for_tests |= listed(kTestStems, stem);
      terms.asks_for_docs |= listed(kDocStems, stem);
      terms.asks_for_config |= listed(kConfigStems, stem);
    }
    // The short-word exemption looks up the word itself, so a two-letter key such as "db" or "cb"
    // survives the three-character minimum. The filler check also uses the raw word, which is why
    // the filler list spells out each inflection.
    const bool known_short = abbreviation_partners().contains(word);
    if ((utf8::length(word) < 3 && !known_short) || listed(kFillerWords, word)) return;
    if (std::all_of(word.begin(), word.end(), [](char c) { return is_digit(c); })) return;
    // With the cap reached, the stem is not even marked as seen. Otherwise the first sighting of a
    // stem wins, with its weight.
    if (terms.words.size() >= kMaxWords || !seen_words.insert(stem).second) return;
    TaskWord task_word{stem, {}, weight};
    if (const auto it = abbreviation_partners().find(stem); it != abbreviation_partners().end()) {
      task_word.partners = it->second;
    }
    terms.words.push_back(std::move(task_word));
  }

  void add_words_of(std::string_view token, double weight) {
    for (const auto& word : identifier_words(token)) add_word(word, weight);
  }

  void add_identifier(std::string_view token, bool marked, double weight) {
    // A file name is recorded once, lower-cased, but its base name's words are added on every
    // sighting. add_word dedupes those itself.
    if (is_file_name(token)) {
      std::string file = utf8::ascii_lower(token);
      if (seen_files.insert(file).second) {
        const auto language = engines::detect_language(file);
        // A non-code language named in the first line sets asks_for_docs for markdown and
        // asks_for_config for any other.
        if (language && !engines::CODE_LANGUAGES().contains(*language) && in_first_line) {
          if (*language == "markdown") {
            terms.asks_for_docs = true;
          } else {
            terms.asks_for_config = true;
          }
        }
        terms.file_names.push_back(std::move(file));
      }
      add_words_of(token.substr(0, token.rfind('.')), weight);
      return;
    }
    const auto parts = dotted_parts(token);
    if (parts.empty()) {
      add_words_of(token, weight);
      return;
    }
    const std::string_view name = parts.back();
    // The last dotted part becomes an identifier when the task marks it, qualifies it with dots,
    // or it is shaped like one. "got.mergeOptions" gives the name "mergeOptions" with qualifiers
    // {"got"}.
    if (marked || parts.size() > 1 || looks_like_identifier(name)) {
      TaskIdentifier identifier{std::string(name), {}, marked, weight};
      for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        for (auto& word : identifier_words(parts[i])) identifier.qualifiers.push_back(std::move(word));
      }
      // Dedupe is by the last part only, so "a.parse" after "b.parse" is dropped and the first
      // one's qualifiers stay. A later marked mention still raises marked on the kept entry.
      if (seen_identifiers.insert(identifier.name).second) {
        terms.identifiers.push_back(std::move(identifier));
      } else if (marked) {
        for (auto& known : terms.identifiers) known.marked |= known.name == name;
      }
    }
    // The words of every part are added too, so identifiers also feed the plain-word matching.
    for (const auto part : parts) add_words_of(part, weight);
  }

  // Tokens of one line: runs of name characters and inner dots; a run
  // followed by "(" is written as a call, one between backticks as a name.
  void read_line(std::string_view line, double weight) {
    bool in_code = false;
    std::size_t i = 0;
    while (i < line.size()) {
      const char c = line[i];
      // The code flag is local to the line, so an unclosed backtick marks names only to the line's
      // end.
      if (c == '`') {
        in_code = !in_code;
        ++i;
        continue;
      }
      if (!is_name_char(c)) {
        ++i;
        continue;
      }
      const std::size_t begin = i;
      // A dot joins the run only when a name character follows it. The period ending "see
      // config.yaml." is left out, and a hyphen always splits the run.
      while (i < line.size() && (is_name_char(line[i]) ||
                                 (line[i] == '.' && i + 1 < line.size() && is_name_char(line[i + 1])))) {
        ++i;
      }
      const std::string_view token = line.substr(begin, i - begin);
      // Links and addresses are no words of the task.
      if (line.substr(i).starts_with("://") || (i < line.size() && line[i] == '@')) {
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        continue;
      }
      // marked is in_code || called, so "count()" and "`count`" both count as surely a name.
      const bool called = i < line.size() && line[i] == '(';
      add_identifier(token, in_code || called, weight);
    }
  }
};

// "#123", "owner/repo#123", "GH-123" or an address: a pointer elsewhere,
// no word of the task.
bool is_reference(std::string_view piece) {
  // Trailing ",.);" and leading "(" are trimmed first so that "#12," and "(#12)" are still
  // recognized.
  while (!piece.empty() && (piece.back() == ',' || piece.back() == '.' || piece.back() == ')' || piece.back() == ';')) {
    piece.remove_suffix(1);
  }
  while (!piece.empty() && piece.front() == '(') piece.remove_prefix(1);
  if (piece.find("://") != std::string_view::npos) return true;
  auto digits_after = [&](std::size_t at) {
    return at < piece.size() && std::all_of(piece.begin() + static_cast<std::ptrdiff_t>(at), piece.end(),
                                            [](char c) { return is_digit(c); });
  };
  const auto hash = piece.find('#');
  // Anything may precede the '#' ("owner/repo#123"), but at least one digit and only digits must
  // follow it. A bare "#" is no reference.
  if (hash != std::string_view::npos) return digits_after(hash + 1);
  const std::string lower = utf8::ascii_lower(piece);
  return lower.starts_with("gh-") && digits_after(3);
}

// A line of references, perhaps after one word ("Resolves: #12, #13",
// "Closes #4", "Related: https://...").
bool only_references(std::string_view line) {
  std::vector<std::string_view> pieces;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    const std::size_t begin = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > begin) pieces.push_back(line.substr(begin, i - begin));
  }
  // The first piece may be one word that is no reference, such as "Closes" or "Resolves:". At
  // least one piece must follow it, so a lone "Thanks" is not a reference line. A lone "#12" is.
  std::size_t first = 0;
  if (!pieces.empty() && !is_reference(pieces.front())) first = 1;
  if (first >= pieces.size()) return false;
  return std::all_of(pieces.begin() + static_cast<std::ptrdiff_t>(first), pieces.end(),
                     [](std::string_view p) { return p == "and" || p == "&" || is_reference(p); });
}

// The line is stripped and lower-cased before the prefix test, so "Signed-off-by:" matches.
// read_task applies this only to lines after the first.
bool is_trailer(std::string_view line) {
  const std::string lower = utf8::ascii_lower(utf8::strip_view(line));
  return std::any_of(std::begin(kTrailers), std::end(kTrailers),
                     [&](std::string_view t) { return lower.starts_with(t); }) ||
         only_references(lower);
}

}  // namespace

// Trace of "parseHTTPRequest_v2": "parse" is flushed at 'H' (after lower 'e'), "http" at 'R'
// (upper before, lower after), "request" at '_', and "v2" at the end.
std::vector<std::string> identifier_words(std::string_view token) {
  std::vector<std::string> words;
  std::string current;
  bool ascii = true;
  auto flush = [&] {
    if (!current.empty()) {
      if (ascii) {
        for (char& c : current) c = is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
        words.push_back(std::move(current));
      } else {
        words.push_back(utf8::lower(current));
      }
    }
    current.clear();
    ascii = true;
  };
  for (std::size_t i = 0; i < token.size(); ++i) {
    const char c = token[i];
    // '/' also splits here, so a path such as "src/locker" yields "src" and "locker".
    if (c == '_' || c == '-' || c == '.' || c == '$' || c == '/') {
      flush();
      continue;
    }
    // word_begins_at sees the whole token, so a case change right after a separator is no new
    // split. The separator has already flushed.
    if (!current.empty() && word_begins_at(token, i)) flush();
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    current.push_back(c);
  }
  flush();
  return words;
}

std::string word_stem(std::string_view word) {
  std::string s(word);
  // Stems of three letters or fewer, and words holding anything but a-z (digits, capitals,
  // non-ASCII), come back unchanged.
  if (s.size() <= 3 || std::any_of(s.begin(), s.end(), [](char c) { return !is_lower(c); })) return s;
  // Plurals.
  if (ends_with(s, "ies") && s.size() > 4) {
    s.replace(s.size() - 3, 3, "y");
  } else if (ends_with(s, "sses")) {
    s.resize(s.size() - 2);
  } else if (ends_with(s, "s") && !ends_with(s, "ss") && !ends_with(s, "us") && !ends_with(s, "is")) {
    s.pop_back();
  }
  // One derivational or verb ending, longest first, leaving at least four letters.
  static constexpr std::string_view kEndings[] = {"ization", "isation", "ations", "ation", "ments",
                                                  "ment",    "ness",    "ency",   "ence",  "ancy",
                                                  "ance",    "able",    "ible",   "ings",  "ing",
                                                  "ize",     "ise",     "ity",    "ion",   "ate",
                                                  "ers",     "er",      "ed",     "ly"};
  // The first matching ending in list order is taken, with longer forms listed before their own
  // suffixes ("ations" before "ation", "ings" before "ing"). At least four letters must remain:
  // "running" becomes "runn", then "run".
  for (const auto ending : kEndings) {
    if (ends_with(s, ending) && s.size() >= ending.size() + 4) {
      s.resize(s.size() - ending.size());
      const bool inflection = ending == "ing" || ending == "ings" || ending == "ed" || ending == "er" ||
                              ending == "ers";
      // "running" -> "run", but "install" keeps its "ll".
      const std::size_t n = s.size();
      if (inflection && n >= 4 && s[n - 1] == s[n - 2] && !is_vowel(s[n - 1]) && s[n - 1] != 'l' &&
          s[n - 1] != 's' && s[n - 1] != 'z') {
        s.pop_back();
      }
      break;
    }
  }
  // Trailing 'e' comes off at five or more letters: "release" and "releases" both become "releas".
  if (s.size() >= 5 && s.back() == 'e') s.pop_back();
  // A consonant and 'y' end in 'i', so that "policy" and "policies" (by way of "policy") meet as
  // "polici".
  if (s.size() >= 4 && s.back() == 'y' && !is_vowel(s[s.size() - 2])) s.back() = 'i';
  return s;
}

double word_match(const TaskWord& word, std::string_view stem) {
  if (stem.empty()) return 0;
  if (stem == word.stem) return 1;
  if (std::find(word.partners.begin(), word.partners.end(), stem) != word.partners.end()) return 1;
  const std::string_view a = word.stem;
  const std::string_view shorter = a.size() <= stem.size() ? a : stem;
  const std::string_view longer = a.size() <= stem.size() ? stem : a;
  // "config" against "configur" gives 0.75, since the shorter has six letters. Stems under four
  // letters need an exact or partner match.
  if (shorter.size() >= 4 && longer.starts_with(shorter)) return 0.75;
  std::size_t common = 0;
  while (common < shorter.size() && shorter[common] == longer[common]) ++common;
  // Needs at least five shared letters and at least 80% of the shorter. For "connex" and
  // "connect": five shared, 5*5=25 >= 6*4=24, giving 0.5. A seven-letter shorter needs six shared.
  if (common >= 5 && common * 5 >= shorter.size() * 4) return 0.5;
  return 0;
}

double best_word_match(const TaskWord& word, const std::vector<std::string>& stems) {
  double best = 0;
  for (std::size_t i = 0; i < stems.size() && best < 1; ++i) {
    best = std::max(best, word_match(word, stems[i]));
    // Two neighbouring stems whose lengths sum to the task stem's, and which start and end it,
    // count as a full match. The loop stops once 1 is reached.
    if (i + 1 < stems.size() && word.stem.size() == stems[i].size() + stems[i + 1].size() &&
        word.stem.starts_with(stems[i]) && word.stem.ends_with(stems[i + 1])) {
      best = 1;
    }
  }
  return best;
}

// Reads a conventional prefix of the first line ("kind(scope): ", "scope: ")
// and returns the rest of the line.
std::string_view read_prefix(std::string_view line, Reader& reader) {
  // Only the first ": " is considered. A line starting with it, or lacking it, is returned
  // unchanged.
  const std::size_t colon = line.find(": ");
  if (colon == std::string_view::npos || colon == 0) return line;
  std::string_view head = utf8::strip_view(line.substr(0, colon));
  if (head.ends_with('!')) head.remove_suffix(1);
  std::string_view scope;
  if (const auto open = head.find('('); open != std::string_view::npos && head.ends_with(')')) {
    scope = head.substr(open + 1, head.size() - open - 2);
    head = head.substr(0, open);
  }
  // The head must be a single run of name characters, '-', '.' or '/'. "Note that x: y" has spaces
  // and is read whole. So is "a(b: c", since '(' fails the test.
  const bool one_word = !head.empty() && std::all_of(head.begin(), head.end(), [](char c) {
    return is_name_char(c) || c == '-' || c == '.' || c == '/';
  });
  if (!one_word) return line;
  const std::string kind = utf8::ascii_lower(head);
  if (listed(kChangeKinds, kind)) {
    reader.terms.asks_for_docs |= kind == "docs" || kind == "doc";
    reader.terms.asks_for_tests |= kind == "test" || kind == "tests";
    reader.terms.asks_for_config |= kind == "ci" || kind == "build";
  } else if (scope.empty()) {
    scope = head;
  }
  // The scope is read before the rest of the line, so its words claim their stems at 1.5 before
  // the same words recur in the subject at 1.0.
  reader.read_line(scope, kScopeWeight);
  return line.substr(colon + 2);
}

TaskTerms read_task(std::string_view task) {
  Reader reader;
  std::size_t start = 0;
  // Using <= keeps the segment after the last newline, and a final empty segment is skipped below.
  while (start <= task.size()) {
    const std::size_t end = std::min(task.find('\n', start), task.size());
    const std::string_view line = task.substr(start, end - start);
    start = end + 1;
    // Blank lines leave in_first_line set, so the first non-blank line is the one read as the
    // subject and prefix.
    if (utf8::strip_view(line).empty()) continue;
    // The first line is never tested as a trailer, so a subject made only of references is still
    // read.
    if (reader.in_first_line) {
      reader.read_line(read_prefix(line, reader), 1.0);
    } else if (!is_trailer(line)) {
      reader.read_line(line, kBodyWeight);
    }
    reader.in_first_line = false;
  }
  return std::move(reader.terms);
}

}  // namespace quarno::tools

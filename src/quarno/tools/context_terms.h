#pragma once
// What a task says, read for the context builder: the identifiers it writes
// (matched exactly), the file names it gives, its plain words (matched by
// stem against the words of names, paths, signatures and doc comments), and
// whether it asks about tests, documentation or configuration rather than
// source. Commit-message furniture (trailers, issue numbers, links) is no
// part of a task.

#include <string>
#include <string_view>
#include <vector>

namespace quarno::tools {

// "parseHTTPRequest_v2" -> parse, http, request, v2: lower-cased, split at
// "_", "-", "." and "$" and where the case changes.
std::vector<std::string> identifier_words(std::string_view identifier);

// The stem of a lower-case word: plural, verb and common derivational
// endings taken off ("publishing", "publisher" -> "publish"; "releases",
// "release" -> "releas"), so word forms meet.
std::string word_stem(std::string_view word);

struct TaskWord {
  std::string stem;
  // Stems of the words it abbreviates or is abbreviated from ("info" and
  // "information", "repo" and "repository").
  std::vector<std::string> partners;
  // 1 in the task's first line, less further down (the body elaborates).
  double weight = 1;
};

struct TaskIdentifier {
  std::string name;  // as written, the last part of a dotted name
  // The words of the parts before it: "got.mergeOptions" -> {"got"}.
  std::vector<std::string> qualifiers;
  // In backticks or written as a call ("count()"): surely a name.
  bool marked = false;
  double weight = 1;  // as a word's, by where the task writes it
};

struct TaskTerms {
  std::vector<TaskIdentifier> identifiers;
  std::vector<std::string> file_names;  // lower-cased: "package.json"
  std::vector<TaskWord> words;
  bool asks_for_tests = false;
  bool asks_for_docs = false;
  bool asks_for_config = false;

  bool empty() const { return identifiers.empty() && file_names.empty() && words.empty(); }
};

TaskTerms read_task(std::string_view task);

// How well a task word matches a word of a name given by its stem: 1 for the
// same stem or an abbreviation partner, 0.75 when one stem begins the other,
// 0.5 for a long shared beginning, 0 otherwise.
double word_match(const TaskWord& word, std::string_view stem);

// The best match of a task word among stems, also trying two neighbouring
// stems run together ("pypi" meets "py" "pi").
double best_word_match(const TaskWord& word, const std::vector<std::string>& stems);

}  // namespace quarno::tools

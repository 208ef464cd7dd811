#pragma once
// Which test files exercise a set of files, and by what evidence: a test
// named for a file; the links of a test's symbols into a file's symbols
// (imports, which the links follow through re-exports and barrels to the
// defining file, and uses: calls, references, types); calls and mentions of
// names that only a few symbols carry, the file's functions and classes and
// their members among them (a test reads a field of an object whose type
// nothing told by its name alone); and the tests reached
// through the files that link to a file, nearest first. The recommended
// tests, the tests of a file and the tests a change to a symbol affects all
// read this one evidence, so they agree.

#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quarno::storage {

class Database;

// Of the given files, those that hold a test: named like a test (test_x.py,
// XTest.java, x.spec.ts; conftest.py and an abstract test class, which runs
// only through the classes extending it, are none), or, under a test folder,
// defining a function or method named test*, calling a test framework's
// test, it, describe or suite, importing JUnit's Test annotation or a type
// test's assertion (expectTypeOf, expectType, assertType), or being a Rust
// integration test. Fixture apps, helpers and package entries under a
// tests folder hold none: they are no tests to run.
std::unordered_set<std::int64_t> runnable_tests(Database& db, const std::vector<std::int64_t>& file_ids);

// A name that more symbols carry says too little of which one a call means.
inline constexpr int kMaxNameOwners = 5;

// Calls and references in test files of the names among `names` that at
// most kMaxNameOwners symbols carry: the calls a test makes on a receiver
// whose type nothing told. (test file id, test path, name, first line).
struct NameUse {
  std::int64_t file_id = 0;
  std::string path;
  std::string name;
  std::int64_t line = 0;
  int owners = 1;  // the symbols carrying the name, up to kMaxNameOwners
};
std::vector<NameUse> tests_calling_names(Database& db, const std::vector<std::string>& names);

struct TestTarget {
  std::int64_t file_id = 0;  // 0: not indexed, so only tests named for it tie to it
  std::string path;
};

// A symbol of a target that a test links to, at the line of its first link.
struct LinkedSymbol {
  std::string fqn;
  std::string name;
  std::int64_t line = 0;
  int owners = 1;  // for a call by name: the symbols carrying the name
};

// What ties one test straight to one target.
struct DirectTie {
  std::size_t target = 0;  // index into the targets
  bool named = false;      // the test is named for the target
  int mirrored = 0;        // folder names the two paths end with alike
  std::vector<LinkedSymbol> used;            // called, referenced or named as a type
  std::vector<LinkedSymbol> imported;        // imported and not used
  std::vector<LinkedSymbol> called_by_name;  // called by a name few symbols carry
  // The symbols it links to, each weighing less the more tests link to it
  // (1 / sqrt(tests)): a symbol every test touches tells little of which
  // test is about it. An import alone weighs half a use; a call by name, a
  // use shared among the symbols carrying the name.
  double strength = 0.0;
};

struct TestEvidence {
  std::int64_t file_id = 0;       // the test's
  std::vector<DirectTie> direct;  // ordered by target
  // Targets reached only through other files, each with its distance (the
  // links on the shortest way, 2 and more), nearest first.
  std::vector<std::pair<std::size_t, int>> reached;
  // The files on the nearest way that the test links to.
  std::vector<std::int64_t> reached_via;

  int nearest() const { return reached.empty() ? 0 : reached.front().second; }
};

// Every test tied to one of the targets, by path. through_other_files adds
// the tests of the files linking to a target, to any distance: links of any
// kind, tests named for a file on the way, and the tests under a conftest.py
// on the way.
std::map<std::string, TestEvidence> find_test_evidence(Database& db, const std::vector<TestTarget>& targets,
                                                       bool through_other_files);

// A symbol that a change reaches, in `depth` call hops (the changed one at 0).
struct ReachedSymbol {
  std::string fqn;
  std::string name;
  std::int64_t depth = 0;
};

// The tests a change to the reached symbols affects, nearest first: those
// linking to a symbol of depth d (calls, imports, any link) come before the
// tests that call its name on an unknown receiver, and both before those of
// depth d + 1; the tests named for `file`, the changed symbol's file, come
// right after the changed symbol's own users.
std::vector<std::string> tests_affected_by(Database& db, const TestTarget& file,
                                           const std::vector<ReachedSymbol>& reached);

// How strongly a test's evidence ties it to the targets, 0 to 0.99: named
// for a target it links to, or whose folders it mirrors (0.94 and up), then
// linked by symbols (0.70 to 0.89, by the strength of its ties), then named
// only (0.6),
// then reached through other files (0.5 at distance 2, less farther). Each
// further target tied adds 0.01, up to 0.04.
double evidence_score(const TestEvidence& evidence);

}  // namespace quarno::storage

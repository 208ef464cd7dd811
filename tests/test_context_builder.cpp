// Reading a task, and the context packs built from it: what ranks first,
// what the budget holds, and what the pack says of the index.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "lookup_fixture.h"
#include "quarno/indexing/indexer.h"
#include "quarno/tools/context_builder.h"
#include "quarno/tools/context_terms.h"
#include "quarno/tools/token_estimate.h"

namespace quarno::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> stems(const tools::TaskTerms& terms) {
  std::vector<std::string> out;
  for (const auto& word : terms.words) out.push_back(word.stem);
  return out;
}

std::vector<std::string> fqns(const tools::ContextPack& pack) {
  std::vector<std::string> out;
  for (const auto& symbol : pack.symbols) out.push_back(symbol.at("fqn").get<std::string>());
  return out;
}

std::ptrdiff_t place(const std::vector<std::string>& list, const std::string& fqn) {
  const auto it = std::find(list.begin(), list.end(), fqn);
  return it == list.end() ? -1 : it - list.begin();
}

TEST(ReadTask, WordsMeetTheirOtherForms) {
  const std::vector<std::vector<std::string>> same_stem = {
      {"publish", "publishing", "publisher", "published"},
      {"release", "releases", "releasing"},
      {"dump", "dumps", "dumping"},
      {"lock", "locking", "locker", "locks"},
      {"dependency", "dependencies"},
      {"run", "running"},
      {"install", "installer", "installing"},
  };
  for (const auto& forms : same_stem) {
    for (const auto& form : forms) EXPECT_EQ(tools::word_stem(form), tools::word_stem(forms[0])) << form;
  }
  const auto task = [](std::string_view text) { return tools::read_task(text).words.at(0); };
  EXPECT_EQ(tools::word_match(task("info"), tools::word_stem("information")), 1.0) << "an abbreviation";
  EXPECT_EQ(tools::word_match(task("config"), tools::word_stem("configuration")), 1.0);
  EXPECT_GT(tools::word_match(task("json"), tools::word_stem("jsonify")), 0) << "one begins the other";
  EXPECT_EQ(tools::word_match(task("lock"), tools::word_stem("block")), 0);
  EXPECT_EQ(tools::identifier_words("parseHTTPRequest_v2"),
            (std::vector<std::string>{"parse", "http", "request", "v2"}));
  EXPECT_EQ(tools::identifier_words("URLs"), (std::vector<std::string>{"urls"})) << "an acronym's plural";
}

TEST(ReadTask, FindsIdentifiersFilesAndWhatTheTaskAsksFor) {
  struct Case {
    std::string task;
    std::vector<std::string> identifiers;  // name, "*" when marked
    std::vector<std::string> words;
    std::vector<std::string> files;
    std::string asks;  // t(ests), d(ocs), c(onfig)
  };
  const std::vector<Case> cases = {
      {"fix authentication bug in login flow", {}, {"authentic", "login", "flow"}, {}, ""},
      {"Fix `got.mergeOptions()` regression", {"mergeOptions*"}, {"got", "merg", "option", "regress"}, {}, ""},
      {"count() method for multiple primary keys", {"count*"}, {"count", "method", "multipl", "primari", "key"},
       {}, ""},
      {"Handle user_registration in parseHTTPRequest", {"user_registration", "parseHTTPRequest"},
       {"handl", "user", "registr", "pars", "http", "request"}, {}, ""},
      {"Bump the driver in package.json and the CI workflow", {}, {"bump", "driv", "packag", "workflow"},
       {"package.json"}, "c"},
      {"docs: explain the retry option", {}, {"explain", "retri", "option"}, {}, "d"},
      {"fix(locker): keep empty files\n\nAdd a test.\n\nCo-authored-by: Jane Roe <jane@example.com>", {},
       {"lock", "keep", "empti", "file", "test"}, {}, ""},
      {"run pip isolated\n\nResolves: #6521\nRelated: org/repo#12, https://example.com/x\nCloses GH-7 and #8\n"
       "Resolves the config problem",
       {}, {"run", "pip", "isolat", "resolv", "config"}, {}, ""},
      {"Support URLs and IDs, e.g. in v1.2", {}, {"support", "url", "ids"}, {}, ""},
      {"the a an to of 42", {}, {}, {}, ""},
      {"Remove dead session code and unused helpers", {}, {"sess", "help"}, {}, ""},
  };
  for (const auto& c : cases) {
    const tools::TaskTerms terms = tools::read_task(c.task);
    std::vector<std::string> identifiers;
    for (const auto& id : terms.identifiers) identifiers.push_back(id.name + (id.marked ? "*" : ""));
    EXPECT_EQ(identifiers, c.identifiers) << c.task;
    EXPECT_EQ(stems(terms), c.words) << c.task;
    EXPECT_EQ(terms.file_names, c.files) << c.task;
    std::string asks;
    if (terms.asks_for_tests) asks += "t";
    if (terms.asks_for_docs) asks += "d";
    if (terms.asks_for_config) asks += "c";
    EXPECT_EQ(asks, c.asks) << c.task;
  }
  const auto scoped = tools::read_task("fix(locker): keep empty files\n\nAdd a test.");
  EXPECT_GT(scoped.words[0].weight, scoped.words[1].weight) << "a scope names the part of the code";
  EXPECT_LT(scoped.words[4].weight, scoped.words[1].weight) << "the body says less than the subject";
}

TEST(ContextBuilder, PacksBestMatchesWithinBudget) {
  LookupFixture fx;
  tools::ContextBuilder builder(fx.repo);
  for (const std::int64_t budget : {200, 800, 4000}) {
    const auto pack = builder.build_context_pack("user store lookups", budget);
    EXPECT_LE(pack.tokens_used, budget);
    ASSERT_FALSE(pack.symbols.empty()) << budget;
    EXPECT_EQ(pack.symbols.front().at("fqn"), "src.services.user_store.UserStore");
    std::set<std::string> files(pack.files.begin(), pack.files.end());
    EXPECT_EQ(files.size(), pack.files.size()) << "files are distinct";
  }

  const auto tests_last = fqns(builder.build_context_pack("login", 4000));
  ASSERT_FALSE(tests_last.empty());
  // The method, headed by its class.
  EXPECT_EQ(tests_last.front(), "src.services.auth.AuthService");
  EXPECT_EQ(tests_last.at(1), "src.services.auth.AuthService.login");
  EXPECT_GT(place(tests_last, "src.tests.test_auth.test_login"), 0) << "test code ranks below the code it tests";

  const auto classes =
      builder.build_context_pack("user", 4000, std::nullopt, false, std::nullopt,
                                 std::vector<std::string>{"function"});
  EXPECT_EQ(classes.symbols.front().at("kind"), "function");

  const auto api_only = builder.build_context_pack("user", 4000, "api");
  ASSERT_FALSE(api_only.symbols.empty());
  for (const auto& s : api_only.symbols) {
    EXPECT_TRUE(s.at("file").get<std::string>().starts_with("src/api/")) << s.at("file");
  }
  const auto none = builder.build_context_pack("quantum entanglement", 800);
  EXPECT_TRUE(none.symbols.empty());
  EXPECT_EQ(none.tokens_used, tools::estimate_tokens(dumps_indent2(tools::pack_answer(none))))
      << "an answer without symbols still costs its text";
  EXPECT_FALSE(none.recommendations.empty());

  builder.set_indexing_status(true, 40);
  EXPECT_TRUE(builder.build_context_pack("user", 800).indexing_in_progress);
}

// A small Python package with a test, docs and a manifest, indexed by the
// real indexer: the faults each case shows are named beside it.
class ContextPacks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir();
    fs::copy(fs::path(QUARNO_SOURCE_DIR) / "tests/fixtures/context-repo", dir->path() / "repo",
             fs::copy_options::recursive);
    repo = new storage::Repository((dir->path() / "index.db").string());
    indexing::Indexer indexer(*repo, dir->path() / "repo", dir->path() / "errors.jsonl");
    indexer.full_index();
  }
  static void TearDownTestSuite() {
    delete repo;
    delete dir;
  }

  static TempDir* dir;
  static storage::Repository* repo;
};

TempDir* ContextPacks::dir = nullptr;
storage::Repository* ContextPacks::repo = nullptr;

TEST_F(ContextPacks, RanksTheCodeTheTaskIsAbout) {
  struct Case {
    std::string task;
    std::vector<std::string> first;    // the pack's first symbol is one of these
    std::vector<std::string> near;     // in the pack's first five (a class heads its method)
    std::vector<std::string> after;    // ranked below the first
  };
  const std::vector<Case> cases = {
      // Source before the test, the docs heading and the manifest key that
      // name the same words.
      {"Fix loading of the driver", {"pkg.drivers.DriverLoader.load_driver", "pkg.drivers.DriverLoader"}, {},
       {"tests.test_drivers.test_load_driver", "docs.drivers.Loading a driver",
        "package.dependencies.driver-loader"}},
      // ... unless the task names the file.
      {"Bump the driver-loader version in package.json", {"package.dependencies.driver-loader"}, {}, {}},
      // Word forms: "dumping" is what `dumps` does.
      {"unicode json dumping", {"pkg.json_output.dumps"}, {}, {}},
      // A step along the links: what the named method calls and its override.
      {"`is_hermitian` is wrong for matrices", {"pkg.matrices.MatrixBase", "pkg.matrices.MatrixBase.is_hermitian"},
       {"pkg.matrices.MatrixBase._eval_is_matrix_hermitian", "pkg.matrices.BlockMatrix.is_hermitian"}, {}},
      // Of many namesakes the best connected stands for the rest.
      {"evalf loses precision", {"pkg.numbers.evalf"}, {}, {}},
      // A function whose name holds none of the words, but whose code uses
      // a name that does (a call no link resolves: two classes define it).
      {"The adapter is not mounted", {"pkg.transport.Session", "pkg.transport.Session.mount"},
       {"pkg.transport.start"}, {}},
      // Words the code writes, not names: a comment and a log message, a
      // member it sets.
      {"Skip bad (empty) releases", {"pkg.releases.Mirror.search", "pkg.releases.Mirror"}, {}, {}},
      {"attempts made are not cleared", {"pkg.releases.Client.reset", "pkg.releases.Client"}, {}, {}},
      // A class holds the words its methods write: spread over two of them,
      // they meet in it, past a function that writes a few of them at once.
      {"socket never connects after the hostname changes", {"pkg.dialing.Dialer"}, {}, {}},
  };
  tools::ContextBuilder builder(*repo);
  for (const auto& c : cases) {
    const auto pack = builder.build_context_pack(c.task, 800);
    const auto got = fqns(pack);
    ASSERT_FALSE(got.empty()) << c.task;
    EXPECT_NE(place(c.first, got.front()), -1) << c.task << ": " << got.front();
    for (const auto& fqn : c.near) {
      const auto at = place(got, fqn);
      EXPECT_TRUE(at > 0 && at < 5) << c.task << ": " << fqn << " at " << at;
    }
    // Below every source symbol of the same words, when in the pack at all.
    for (const auto& fqn : c.after) {
      const auto at = place(got, fqn);
      EXPECT_TRUE(at == -1 || at >= 3) << c.task << ": " << fqn << " at " << at;
    }
  }
  const auto evalfs = fqns(builder.build_context_pack("evalf loses precision", 800));
  const auto methods = std::count_if(evalfs.begin(), evalfs.begin() + std::min<std::ptrdiff_t>(5, evalfs.size()),
                                     [](const std::string& fqn) { return fqn.ends_with(".evalf") && fqn != "pkg.numbers.evalf"; });
  EXPECT_LE(methods, 1) << "namesakes do not fill the top of the pack";
}

// Ids follow the order in which files happen to be parsed: an index that
// reached the same tree another way gives the same packs.
TEST_F(ContextPacks, GivesTheSamePackForTheSameTreeWhateverItsIds) {
  TempDir other;
  const fs::path tree = other.path() / "repo";
  fs::copy(dir->path() / "repo", tree, fs::copy_options::recursive);
  storage::Repository again((other.path() / "index.db").string());
  indexing::Indexer indexer(again, tree, other.path() / "errors.jsonl");
  indexer.full_index();
  // Each file written anew, the last path first, then put back.
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(tree)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.rbegin(), files.rend());
  for (const auto& file : files) {
    std::ifstream in(file);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::ofstream(file) << "\n";
    indexer.delta_index();
    std::ofstream(file) << content;
    indexer.delta_index();
  }
  tools::ContextBuilder first(*repo);
  tools::ContextBuilder second(again);
  // Files whose paths match alike ("pkg"), and code that many call alike.
  for (const char* task : {"a small change to pkg", "pkg", "evalf", "the release mirror client"}) {
    for (const std::int64_t budget : {800, 4000}) {
      EXPECT_EQ(fqns(first.build_context_pack(task, budget)), fqns(second.build_context_pack(task, budget)))
          << task << " at " << budget;
    }
  }
}

TEST_F(ContextPacks, SpendsTheBudgetOnSymbolsWithTheirSignatures) {
  tools::ContextBuilder builder(*repo);
  for (const std::int64_t budget : {200, 300, 800}) {
    const auto pack = builder.build_context_pack("`is_hermitian` is wrong for matrices", budget);
    EXPECT_LE(pack.tokens_used, budget);
    ASSERT_FALSE(pack.symbols.empty()) << budget;
    EXPECT_TRUE(pack.symbols.front().at("signature").is_string());
    std::set<std::string> files(pack.files.begin(), pack.files.end());
    EXPECT_EQ(files.size(), pack.files.size()) << "files are listed once";
  }
}

TEST_F(ContextPacks, SaysWhetherTheIndexItReadIsComplete) {
  tools::ContextBuilder builder(*repo);
  auto says_in_progress = [&] {
    const auto pack = builder.build_context_pack("driver", 800);
    const bool said = std::any_of(pack.recommendations.begin(), pack.recommendations.end(),
                                  [](const std::string& r) { return r.starts_with("Indexing is in progress"); });
    EXPECT_EQ(said, pack.indexing_in_progress);
    return pack.indexing_in_progress;
  };
  EXPECT_FALSE(says_in_progress());
  // A run that checks a complete index for changes reads a complete index.
  builder.set_indexing_status(true, 0);
  EXPECT_FALSE(says_in_progress());
  // Once it writes, what a pack reads may lack part of the code.
  repo->set_run_state("running", "delta");
  EXPECT_TRUE(says_in_progress());
  repo->set_run_state("complete", "delta");
  builder.set_indexing_status(false, 100);
  EXPECT_FALSE(says_in_progress());
}

}  // namespace
}  // namespace quarno::testing

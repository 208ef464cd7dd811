// The names the lookup tools take for a symbol, and the kind "method" of
// search_symbols, on a package in a src/ folder indexed by the real indexer.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "index_fixture.h"
#include "quarno/common/errors.h"
#include "quarno/server/tool_server.h"
#include "support/tool_calls.h"

namespace quarno::testing {
namespace {

// Two classes each define invoke, so the bare name invoke fits two symbols. Command.main nests a
// function inner, which is not written in a class body. run is a module-level function that sits
// beside the six task methods added in SetUp.
const char* kCore = R"(class Context:
    def invoke(self, callback):
        return callback()


class Command:
    def invoke(self, ctx):
        return ctx.invoke(self.callback)

    def main(self, args=None):
        def inner(text):
            return text
        return self.invoke(inner)


def run():
    return Command().main()
)";

// SetUp builds this fresh for each test: it writes a package under src/, indexes it with the real
// indexer, and only then builds the server over the finished store.
class SymbolNames : public IndexFixture, public CallsTools {
 protected:
  void SetUp() override {
    IndexFixture::SetUp();
    write("src/click/__init__.py", "def echo(message):\n    return message\n");
    write("src/click/core.py", kCore);
    write("src/click/types.py", "def convert_type(ty, default=None):\n    return ty\n");
    std::string tasks;
    // Each of these six classes has a run method. Together with core.run that makes seven symbols
    // named run, more than the five candidates a not-found message lists before "(and more)".
    for (const char* name : {"A", "B", "C", "D", "E", "F"}) {
      tasks += std::string("class ") + name + ":\n    def run(self):\n        return 1\n\n\n";
    }
    write("src/click/tasks.py", tasks);
    indexer->full_index();
    server = std::make_unique<server::ToolServer>(*store, root);
  }

  // The qualified name get_symbol answers for `name`, or its message.
  std::string symbol_of(const std::string& name) {
    // A found answer carries the resolved fqn and a miss carries the message, so one table of
    // strings checks both outcomes.
    const Json answer = call("get_symbol", {{"fqn", name}});
    return answer.at("found") ? answer.at("fqn").get<std::string>() : answer.at("message").get<std::string>();
  }
};

TEST_F(SymbolNames, LookupsTakeThePathFormAndTheEndOfAQualifiedName) {
  const std::string invoke = "src.click.core.Command.invoke";
  // This follows "Symbol not found: <name>" when the name fits more than one symbol, and the
  // candidates come after it, separated by commas.
  const std::string two = "; it names several symbols, give one of them as fqn: ";
  // Path forms put :: between the file and the names, allow a leading ./, and may mix :: with
  // dots. The import form drops src. A tail of a qualified name must begin at a dot, so
  // ommand.invoke and Command. match nothing. A path limits the lookup to that file, so types.py
  // and nope.py find no Command.invoke.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {invoke, invoke},
      {"src/click/core.py::Command::invoke", invoke},
      {"./src/click/core.py::Command.invoke", invoke},
      {"src/click/core.py::run", "src.click.core.run"},
      {"click.core.Command.invoke", invoke},
      {"Command.invoke", invoke},
      {"core::Command::invoke", invoke},
      {"click.types.convert_type", "src.click.types.convert_type"},
      {"convert_type", "src.click.types.convert_type"},
      // A package's own module is no part of its import name.
      {"click.echo", "src.click.__init__.echo"},
      {"invoke", "Symbol not found: invoke" + two + "src.click.core.Command.invoke, src.click.core.Context.invoke"},
      {"src/click/core.py::invoke",
       "Symbol not found: src/click/core.py::invoke" + two + "src.click.core.Command.invoke, src.click.core.Context.invoke"},
      {"run", "Symbol not found: run" + two +
                  "src.click.core.run, src.click.tasks.A.run, src.click.tasks.B.run, src.click.tasks.C.run, "
                  "src.click.tasks.D.run (and more)"},
      // Names end at a dot; a path names the file it is given for.
      {"ommand.invoke", "Symbol not found: ommand.invoke"},
      {"src/click/types.py::Command::invoke", "Symbol not found: src/click/types.py::Command::invoke"},
      {"src/click/nope.py::Command::invoke", "Symbol not found: src/click/nope.py::Command::invoke"},
      {"Command.", "Symbol not found: Command."},
      {"", "Symbol not found: "},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(symbol_of(name), expected) << name;
}

// Every lookup tool resolves the same short and path forms as get_symbol. For an ambiguous name,
// four tools answer with an error field, while analyze_impact throws.
TEST_F(SymbolNames, EveryLookupToolTakesTheNamesAndNamesTheCandidates) {
  // This gives an empty string when the answer has no error key, so a resolved answer fails the
  // starts_with check below instead of throwing from at().
  const auto error_of = [](const Json& answer) {
    return answer.contains("error") ? answer.at("error").get<std::string>() : std::string();
  };
  EXPECT_EQ(call("get_callers", {{"fqn", "Command.invoke"}}).at("callers")[0].at("fqn"),
            "src.click.core.Command.main");
  EXPECT_EQ(call("get_references", {{"fqn", "click.core.Command.main"}}).at("references")[0].at("caller_symbol").at("fqn"),
            "src.click.core.run");
  EXPECT_EQ(call("analyze_impact", {{"fqn", "src/click/core.py::Command::main"}}).at("fqn"),
            "src.click.core.Command.main");
  EXPECT_EQ(call("get_type_hierarchy", {{"fqn", "click.core.Command"}}).at("fqn"), "src.click.core.Command");
  EXPECT_EQ(call("find_similar", {{"fqn", "Context.invoke"}, {"similarity_threshold", 0.1}}).at("fqn"),
            "src.click.core.Context.invoke");
  const std::string candidates = "src.click.core.Command.invoke, src.click.core.Context.invoke";
  for (const char* tool : {"get_callers", "get_references", "get_type_hierarchy", "find_similar"}) {
    const std::string error = error_of(call(tool, {{"fqn", "invoke"}}));
    EXPECT_TRUE(error.starts_with("Symbol not found: invoke;") && error.ends_with(candidates)) << tool << ": " << error;
  }
  try {
    call("analyze_impact", {{"fqn", "invoke"}});
    ADD_FAILURE() << "analyze_impact found a symbol for a name of two";
  } catch (const ValueError& error) {
    EXPECT_TRUE(std::string(error.what()).ends_with(candidates)) << error.what();
  }
}

TEST_F(SymbolNames, MethodKindFindsFunctionsWrittenInAClassBody) {
  // A query shorter than a trigram is matched by name patterns, a longer one
  // through the search index: the kind applies on both paths.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      // Not the function nested in a method, nor the module's own functions.
      {"in", {"src.click.core.Command.invoke", "src.click.core.Command.main", "src.click.core.Context.invoke"}},
      {"nvok", {"src.click.core.Command.invoke", "src.click.core.Context.invoke"}},
  };
  // Worked: "in" matches invoke and main, and also inner, which the kind drops because it is
  // nested in main. "nvok" matches only the two invoke methods.
  for (const auto& [query, expected] : cases) {
    const Json found = call("search_symbols", {{"query", query}, {"kind", "method"}, {"limit", 100}});
    std::vector<std::string> methods;
    for (const auto& hit : found.at("symbols")) {
      methods.push_back(hit.at("fqn").get<std::string>());
      EXPECT_EQ(hit.at("kind"), "function") << "the stored kind stays";
    }
    std::sort(methods.begin(), methods.end());
    EXPECT_EQ(methods, expected) << query;
    // total_count equals the number of methods, so the count is taken after the kind filter.
    EXPECT_EQ(found.at("total_count"), expected.size()) << query;
  }
  const Json functions = call("search_symbols", {{"query", "run"}, {"kind", "function"}, {"limit", 100}});
  // Seven: core.run plus the six task methods, since the kind function still takes in methods.
  EXPECT_EQ(functions.at("total_count"), 7) << "a method is still a function";
}

}  // namespace
}  // namespace quarno::testing

// Task keywords and the token budget of context packs.

#include <gtest/gtest.h>

#include "lookup_fixture.h"
#include "quarno/tools/context_builder.h"

namespace quarno::testing {
namespace {

TEST(TaskKeywords, SplitsIdentifiersAndDropsFiller) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"fix authentication bug in login flow", {"authentication", "login", "flow"}},
      {"add validation to user_registration",
       {"validation", "user_registration", "user", "registration"}},
      {"How does parseHTTPRequest work?", {"parsehttprequest", "parse", "http", "request"}},
      {"the a an to of 42", {}},
      {"Login LOGIN login", {"login"}},
      {"", {}},
  };
  for (const auto& [task, expected] : cases) EXPECT_EQ(tools::task_keywords(task), expected) << task;
  EXPECT_EQ(tools::task_keywords("alpha beta gamma delta epsilon zeta theta iota kappa lambda omega")
                .size(),
            10u);
}

TEST(ContextBuilder, PacksBestMatchesWithinBudget) {
  LookupFixture fx;
  tools::ContextBuilder builder(fx.repo);
  for (const std::int64_t budget : {100, 200, 800, 4000}) {
    const auto pack = builder.build_context_pack("user store lookups", budget);
    EXPECT_LE(pack.tokens_used, budget);
    ASSERT_FALSE(pack.symbols.empty()) << budget;
    EXPECT_EQ(pack.symbols.front().at("fqn"), "src.services.user_store.UserStore");
    std::set<std::string> files(pack.files.begin(), pack.files.end());
    EXPECT_EQ(files.size(), pack.files.size()) << "files are distinct";
  }

  const auto tests_last = builder.build_context_pack("login", 4000);
  ASSERT_EQ(tests_last.symbols.size(), 2u);
  EXPECT_EQ(tests_last.symbols[1].at("fqn"), "src.tests.test_auth.test_login")
      << "test code ranks below the code it tests";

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
  EXPECT_EQ(none.tokens_used, 0);
  EXPECT_FALSE(none.recommendations.empty());

  builder.set_indexing_status(true, 40);
  EXPECT_TRUE(builder.build_context_pack("user", 800).indexing_in_progress);
}

}  // namespace
}  // namespace quarno::testing

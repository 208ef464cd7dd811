// Duplicate code: the body normaliser, and get_duplicate_code through the tool
// server on a really indexed repository.

#include <gtest/gtest.h>

#include "index_fixture.h"
#include "quarno/common/errors.h"
#include "quarno/server/tool_server.h"
#include "quarno/tools/duplicate_code.h"
#include "support/tool_calls.h"

namespace quarno::testing {
namespace {

std::string joined(const std::vector<std::string>& tokens) {
  std::string out;
  for (const auto& t : tokens) out += (out.empty() ? "" : " ") + t;
  return out;
}

TEST(NormalisedTokens, NamesLiteralsAndCommentsAreSetAside) {
  struct Case {
    const char* text;
    bool hash_comments;
    const char* tokens;
  };
  const Case cases[] = {
      {"total = price * 3  # tax", true, "I = I * N"},
      {"if (x > 0.5) { return \"a\\\"b\"; } // done", false, "if ( I > N ) { return S ; }"},
      {"/* block\n comment */ let y = 'c';", false, "let I = S ;"},
      {"#include <x>", false, "# I < I >"},
      {"s = '''doc\nstring''' + `t`", true, "I = S + S"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(joined(tools::normalised_tokens(c.text, c.hash_comments)), c.tokens) << c.text;
  }
}

// Two copies of one routine under other names, a third near copy, one
// unrelated routine, and a copy in a test file.
constexpr const char* kRoutine =
    "def {name}({a}, {b}):\n"
    "    {r} = []\n"
    "    for item in {a}:\n"
    "        if item.size > {b}:\n"
    "            {r}.append(item.name.upper())\n"
    "        else:\n"
    "            {r}.append('small')\n"
    "    return sorted({r})\n";

std::string routine(const std::string& name, const std::string& a, const std::string& b,
                    const std::string& r) {
  std::string text = kRoutine;
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"{name}", name}, {"{a}", a}, {"{b}", b}, {"{r}", r}}) {
    for (auto pos = text.find(key); pos != std::string::npos; pos = text.find(key, pos + value.size())) {
      text.replace(pos, key.size(), value);
    }
  }
  return text;
}

class DuplicateCode : public IndexFixture, public CallsTools {
 protected:
  void SetUp() override {
    IndexFixture::SetUp();
    write("src/orders.py", routine("big_orders", "orders", "limit", "out") + "\n\n" +
                               "def unrelated(path):\n"
                               "    with open(path) as handle:\n"
                               "        text = handle.read()\n"
                               "    lines = text.splitlines()\n"
                               "    return len(lines), text.count('x')\n");
    write("src/users.py", routine("big_users", "users", "cap", "result"));
    write("src/items.py",
          routine("big_items", "items", "floor", "found") + "\n\n" +
              "def tiny(a):\n    return a\n");
    write("tests/test_orders.py", routine("check_orders", "xs", "n", "acc"));
    indexer->full_index();
    server = std::make_unique<server::ToolServer>(*store, root);
  }

  static std::vector<std::string> fqns(const Json& group) {
    std::vector<std::string> out;
    for (const auto& m : group["members"]) out.push_back(m["fqn"]);
    return out;
  }
};

TEST_F(DuplicateCode, CopiesUnderOtherNamesFormOneGroup) {
  const Json result = call("get_duplicate_code", Json::object());
  ASSERT_EQ(result["duplicate_groups"].size(), 1u);
  const Json& group = result["duplicate_groups"][0];
  EXPECT_EQ(fqns(group), (std::vector<std::string>{"src.items.big_items", "src.orders.big_orders",
                                                  "src.users.big_users", "tests.test_orders.check_orders"}));
  EXPECT_EQ(group["avg_similarity"], 1.0);
  EXPECT_EQ(group["member_count"], 4);
  EXPECT_EQ(group["members"][0],
            (Json{{"fqn", "src.items.big_items"}, {"name", "big_items"}, {"kind", "function"},
                  {"file", "src/items.py"}, {"lines", 8}}));
  EXPECT_EQ(result["total_count"], 1);
  EXPECT_FALSE(result["has_more"]);

  const Json source = call("get_duplicate_code", {{"source_only", true}});
  EXPECT_EQ(source["duplicate_groups"][0]["member_count"], 3);
  EXPECT_FALSE(result.contains("total_is_lower_bound"));
  EXPECT_FALSE(result.contains("hint"));
}

TEST_F(DuplicateCode, ASearchCutShortByItsBudgetSaysSo) {
  // Copies enough that comparing them all passes the search's work budget:
  // no group is found, and the answer says that its counts are a lower bound.
  std::string copies;
  for (int i = 0; i < 2100; ++i) copies += routine("copy_" + std::to_string(i), "xs", "n", "acc") + "\n\n";
  write("src/copies.py", copies);
  indexer->full_index();
  const Json cut = call("get_duplicate_code", Json::object());
  EXPECT_EQ(cut["truncated"], true);
  EXPECT_EQ(cut["total_is_lower_bound"], true);
  EXPECT_NE(cut.value("hint", "").find("work budget"), std::string::npos) << cut.dump();
}

TEST_F(DuplicateCode, ThresholdLinesKindsAndPaging) {
  // A near copy: one more statement in the loop.
  write("src/near.py",
        "def near(values, edge):\n"
        "    kept = []\n"
        "    for item in values:\n"
        "        if item.size > edge:\n"
        "            kept.append(item.name.upper())\n"
        "            kept.append(item.name.lower())\n"
        "        else:\n"
        "            kept.append('small')\n"
        "    return sorted(kept)\n");
  indexer->full_index();
  const auto count_members = [&](const Json& arguments) {
    const Json r = call("get_duplicate_code", arguments);
    return r["duplicate_groups"].empty() ? 0 : r["duplicate_groups"][0]["member_count"].get<int>();
  };
  EXPECT_EQ(count_members({{"similarity_threshold", 0.7}}), 5);
  EXPECT_EQ(count_members({{"similarity_threshold", 1.0}}), 4);
  EXPECT_EQ(count_members({{"min_lines", 9}}), 0);  // only the near copy is that long
  EXPECT_EQ(count_members({{"kinds", {"class"}}}), 0);

  const Json beyond = call("get_duplicate_code", {{"offset", 5}});
  EXPECT_TRUE(beyond["duplicate_groups"].empty());
  EXPECT_EQ(beyond["total_count"], 1);
  EXPECT_EQ(beyond["offset"], 5);
}

// big_users at the lines it was indexed at, no longer a copy.
constexpr const char* kUsersRewritten =
    "def big_users(users, cap):\n"
    "    total = 0\n"
    "    while total < cap:\n"
    "        total += len(users) * 2\n"
    "        print(total, 'of', cap)\n"
    "    with open('log.txt', 'w') as handle:\n"
    "        handle.write(str(total))\n"
    "    return {'users': users, 'total': total}\n";

TEST_F(DuplicateCode, AFileChangedSinceTheLastSearchIsReadAgain) {
  ASSERT_EQ(call("get_duplicate_code", Json::object())["duplicate_groups"][0]["member_count"], 4);
  // Same lines as indexed, other code: only the file itself can tell.
  write("src/users.py", kUsersRewritten);
  EXPECT_EQ(call("get_duplicate_code", Json::object())["duplicate_groups"][0]["member_count"], 3);
}

TEST_F(DuplicateCode, AfterAnIndexRunTheAnswerIsThatOfTheTreeAsItIsNow) {
  const Json first = call("get_duplicate_code", Json::object());
  const auto first_group = [&] { return fqns(call("get_duplicate_code", Json::object())["duplicate_groups"][0]); };

  // A line added below the routine: the file is indexed again, every body
  // as it was.
  write("src/users.py", routine("big_users", "users", "cap", "result") + "# end\n");
  indexer->delta_index();
  EXPECT_EQ(call("get_duplicate_code", Json::object()), first);

  // A body changed at the lines it had, then a new copy: each run's answer
  // is made from the bodies as they are.
  write("src/users.py", kUsersRewritten);
  indexer->delta_index();
  EXPECT_EQ(first_group(), (std::vector<std::string>{"src.items.big_items", "src.orders.big_orders",
                                                     "tests.test_orders.check_orders"}));
  write("src/more.py", "\n\n" + routine("big_more", "more", "top", "kept"));
  indexer->delta_index();
  EXPECT_EQ(first_group(), (std::vector<std::string>{"src.items.big_items", "src.more.big_more",
                                                     "src.orders.big_orders", "tests.test_orders.check_orders"}));

  // A file gone and a body cut short, each in a run of its own: every kind
  // of search then answers as on the same tree indexed afresh.
  fs::remove(root / "src/items.py");
  indexer->delta_index();
  write("src/orders.py", "def big_orders(orders, limit):\n    return [o for o in orders if o.size > limit]\n");
  touch_later(root / "src/orders.py");
  indexer->delta_index();
  const auto answers = [&] {
    Json out = Json::array();
    for (const Json& arguments :
         {Json::object(), Json{{"similarity_threshold", 0.0}, {"min_lines", 2}}, Json{{"source_only", true}},
          Json{{"kinds", {"function", "class"}}, {"similarity_threshold", 0.3}}}) {
      out.push_back(call("get_duplicate_code", arguments));
    }
    return out;
  };
  const Json edited = answers();
  open_store("fresh.db");
  indexer->full_index();
  server = std::make_unique<server::ToolServer>(*store, root);
  EXPECT_EQ(answers(), edited);
  EXPECT_EQ(fqns(edited[0]["duplicate_groups"][0]),
            (std::vector<std::string>{"src.more.big_more", "tests.test_orders.check_orders"}));
}

TEST_F(DuplicateCode, AServerStartedAgainAnswersFromTheSearchItsStoreKept) {
  const Json arguments = Json::object();
  const Json first = call("get_duplicate_code", arguments);
  std::string asked;
  std::string search;
  {
    auto st = store->db().query("SELECT arguments, search FROM duplicate_searches ORDER BY rowid DESC LIMIT 1");
    ASSERT_TRUE(st.step());
    asked = st.text(0);
    search = st.blob(1);
  }
  // Other searches take its place in memory, as a new server has none: the
  // one the store kept is then the answer, marked here to tell it apart.
  for (int lines = 6; lines < 14; ++lines) call("get_duplicate_code", {{"min_lines", lines}});
  search.back() = 1;  // its last byte: stopped at the work budget
  store->db().execute("INSERT OR REPLACE INTO duplicate_searches (arguments, search) VALUES (?, ?)", asked, search);
  const Json kept = call("get_duplicate_code", arguments);
  EXPECT_EQ(kept["duplicate_groups"], first["duplicate_groups"]);
  EXPECT_EQ(kept["total_is_lower_bound"], true);

  // A body changed since is read again, and the search made anew.
  for (int lines = 6; lines < 14; ++lines) call("get_duplicate_code", {{"min_lines", lines}});
  store->db().execute("INSERT OR REPLACE INTO duplicate_searches (arguments, search) VALUES (?, ?)", asked, search);
  write("src/users.py", kUsersRewritten);
  const Json anew = call("get_duplicate_code", arguments);
  EXPECT_FALSE(anew.contains("total_is_lower_bound"));
  EXPECT_EQ(fqns(anew["duplicate_groups"][0]), (std::vector<std::string>{"src.items.big_items", "src.orders.big_orders",
                                                                          "tests.test_orders.check_orders"}));
}

TEST_F(DuplicateCode, RefusedRequestsAndMissingContext) {
  for (const Json& bad : {Json{{"similarity_threshold", 1.01}}, Json{{"min_lines", 0}},
                          Json{{"min_lines", 101}}, Json{{"limit", 201}}, Json{{"offset", -1}}}) {
    EXPECT_THROW(call("get_duplicate_code", bad), ValueError) << bad.dump();
  }
  // The bounds themselves are accepted and take effect: no routine here is
  // 100 lines long, and a threshold of 0 still groups the four copies.
  const Json longest = call("get_duplicate_code", {{"similarity_threshold", 0.0}, {"min_lines", 100}, {"limit", 200}});
  EXPECT_EQ(longest["duplicate_groups"], Json::array());
  EXPECT_EQ(longest["total_count"], 0);
  const Json loosest = call("get_duplicate_code", {{"similarity_threshold", 0.0}, {"limit", 200}});
  ASSERT_FALSE(loosest["duplicate_groups"].empty());
  EXPECT_GE(loosest["duplicate_groups"][0]["member_count"].get<int>(), 4);

  try {
    call("get_duplicate_code", {{"component", "nope"}});
    ADD_FAILURE() << "unknown component accepted";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Component not found: nope");
  }
  server::ToolServer rootless(*store);
  EXPECT_THROW(rootless.dispatch_tool("get_duplicate_code", Json::object()), ValueError);
}

TEST_F(DuplicateCode, BodiesAreReadOnlyThroughTheSafeReader) {
  // The stored file is now a link to a copy outside the root: it is not read.
  const auto outside = temp.path() / "copy.py";
  std::ofstream(outside) << routine("big_users", "users", "cap", "result");
  fs::remove(root / "src/users.py");
  fs::create_symlink(outside, root / "src/users.py");
  const Json result = call("get_duplicate_code", Json::object());
  const auto members = fqns(result["duplicate_groups"][0]);
  EXPECT_EQ(std::count(members.begin(), members.end(), "src.users.big_users"), 0);
  EXPECT_EQ(members.size(), 3u);
}

}  // namespace
}  // namespace quarno::testing

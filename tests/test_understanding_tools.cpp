// The understanding tools end to end through the tool server: storing,
// recalling (with freshness against the index), statistics and invalidation
// of the agent's cached understandings.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "quarno/common/errors.h"
#include "quarno/models/file.h"
#include "quarno/server/tool_server.h"
#include "quarno/storage/repository.h"
#include "quarno/storage/writer_lock.h"
#include "support/test_support.h"
#include "support/tool_calls.h"

namespace {

using quarno::Json;
using quarno::server::ToolServer;

// Builds a 64-character hash from one repeated character, so tests simulate a source change by
// re-indexing a path with a different character.
std::string hash_of(char c) { return std::string(64, c); }

// Each test gets its own temporary directory and a fresh index.db inside it, so stored
// understandings never leak between tests.
struct UnderstandingTools : ::testing::Test, quarno::testing::CallsTools {
  UnderstandingTools()
      : repository(quarno::storage::create_repository((dir.path() / "index.db").string())) {
    // The server holds a reference to the repository and uses the temporary directory as its root,
    // which is why the destructor resets it before the repository goes away.
    server = std::make_unique<ToolServer>(*repository, dir.path());
  }
  // The server goes before the store it reads.
  ~UnderstandingTools() override { server.reset(); }

  // The answer text the client would see.
  std::string answer(const std::string& tool, const Json& arguments) {
    // Returns the raw text of the first content item, so a test can compare the exact string a
    // client receives, including error payloads.
    return server->call_tool(tool, arguments).content.at(0).text;
  }
  // The purpose is built from the target exactly as passed, so storing "./src/auth/oauth.py" keeps
  // "Purpose of ./src/auth/oauth.py" even though the stored target itself is normalized to
  // "src/auth/oauth.py".
  Json store(const std::string& scope, const std::string& target, const std::string& importance = "high",
             Json extra = Json::object()) {
    Json arguments{{"scope", scope}, {"target", target}, {"purpose", "Purpose of " + target},
                   {"importance", importance}};
    // Extra keys are added, or overwrite the defaults, so one call can also change scope,
    // importance or purpose.
    for (auto& [key, value] : extra.items()) arguments[key] = value;
    return call("store_understanding", arguments);
  }
  // Inserts the path, or updates it under its existing id. Re-indexing a path therefore changes
  // only its hash, which is what freshness checks compare against.
  void index_file(const std::string& path, char hash) {
    const auto existing = repository->get_file_by_path(path);
    if (existing) {
      repository->update_file(quarno::models::File(existing->id(), path, "python", hash_of(hash)));
    } else {
      repository->insert_file(quarno::models::File(std::nullopt, path, "python", hash_of(hash)));
    }
  }
  // Counts rows straight from the table, bypassing the tools, so tests can prove that a refused
  // request wrote nothing.
  std::int64_t row_count() {
    auto st = repository->db().prepare("SELECT COUNT(*) FROM understandings");
    st.step();
    return st.int64(0);
  }

  // Declared before the repository, so the directory is created first and destroyed last, after
  // the database file inside it is closed.
  quarno::testing::TempDir dir;
  std::unique_ptr<quarno::storage::Repository> repository;
};

// Only purpose and importance are given, so the recalled understanding holds exactly those two
// keys. Each recall raises access_count by one, and the value returned already includes that
// recall: 1, then 2.
TEST_F(UnderstandingTools, StoreThenRecallCountsAccessesAndKeepsOnlyGivenFields) {
  const Json stored = store("file", "./src/auth/oauth.py");
  EXPECT_EQ(stored["stored"], true);
  EXPECT_EQ(stored["scope"], "file");
  EXPECT_EQ(stored["target"], "src/auth/oauth.py");
  EXPECT_TRUE(stored["id"].is_number_integer());

  for (int access = 1; access <= 2; ++access) {
    const Json recalled = call("recall_understanding", Json{{"target", "src/auth/oauth.py"}});
    EXPECT_EQ(recalled["found"], true);
    EXPECT_EQ(recalled["scope"], "file");
    EXPECT_EQ(recalled["fresh"], true);
    EXPECT_EQ(recalled["access_count"], access);
    EXPECT_EQ(recalled["understanding"],
              (Json{{"purpose", "Purpose of ./src/auth/oauth.py"}, {"importance", "high"}}));
    EXPECT_TRUE(recalled["cached_at"].is_string());
    EXPECT_FALSE(recalled.contains("related_understanding"));
  }

  // An unknown target is reported as not found with a hint, rather than as an error.
  const Json missing = call("recall_understanding", Json{{"target", "src/other.py"}});
  EXPECT_EQ(missing["found"], false);
  EXPECT_EQ(missing["target"], "src/other.py");
  EXPECT_NE(missing["suggestion"].get<std::string>().find("store_understanding"), std::string::npos);
}

// The second store replaces the whole entry: "patterns" was never given and stays absent. The id
// and the access count carry over, so the one earlier recall plus this recall gives 2.
TEST_F(UnderstandingTools, StoringAgainReplacesTheEntryAndKeepsItsIdAndAccesses) {
  const Json first = store("class", "src/a.py::A", "low", Json{{"key_points", Json::array()}});
  call("recall_understanding", Json{{"target", "src/a.py::A"}});
  const std::vector<std::string> ten(10, "point");
  const Json second = store("class", "src/a.py::A", "critical",
                            Json{{"key_points", ten}, {"gotchas", {"g"}}, {"analysis", "deep"}});
  EXPECT_EQ(first["id"], second["id"]);
  EXPECT_EQ(row_count(), 1);
  const Json recalled = call("recall_understanding", Json{{"target", "src/a.py::A"}});
  EXPECT_EQ(recalled["access_count"], 2);
  EXPECT_EQ(recalled["understanding"]["importance"], "critical");
  EXPECT_EQ(recalled["understanding"]["key_points"], Json(ten));
  EXPECT_EQ(recalled["understanding"]["analysis"], "deep");
  EXPECT_FALSE(recalled["understanding"].contains("patterns"));
}

// Each broken pair spoils one key of an otherwise valid request. Every variant must raise
// ValueError and leave the table empty.
TEST_F(UnderstandingTools, InvalidRequestsAreRefusedBeforeAnythingIsStored) {
  const Json base{{"scope", "file"}, {"target", "a.py"}, {"purpose", "p"}, {"importance", "high"}};
  const std::vector<std::pair<std::string, Json>> broken = {
      {"scope", "all"}, {"importance", "urgent"}, {"key_points", "not a list"},
      {"analysis", 5},  {"target", nullptr}};
  for (const auto& [key, value] : broken) {
    Json arguments = base;
    arguments[key] = value;
    EXPECT_THROW(call("store_understanding", arguments), quarno::ValueError) << key;
  }
  Json no_purpose = base;
  no_purpose.erase("purpose");
  EXPECT_THROW(call("store_understanding", no_purpose), quarno::ValueError);
  EXPECT_THROW(call("recall_understanding", Json{{"target", "a.py"}, {"include_related", nullptr}}),
               quarno::ValueError);
  EXPECT_THROW(call("invalidate_understanding", Json{{"target", "a.py"}, {"scope", "project"}}),
               quarno::ValueError);
  EXPECT_EQ(row_count(), 0);

  // An empty target passes validation but is no entry.
  Json empty = base;
  // An empty string passes type validation but is refused in the result payload with "stored":
  // false, rather than by an exception.
  empty["target"] = "";
  EXPECT_EQ(call("store_understanding", empty),
            (Json{{"stored", false}, {"error", "target_path cannot be empty"}}));
  EXPECT_EQ(row_count(), 0);

  // Arguments that are not an object are an internal error, never a store.
  for (const char* tool : {"store_understanding", "recall_understanding", "get_understanding_stats",
                           "invalidate_understanding"}) {
    // Array arguments for any of the four tools come back as this exact generic error string
    // naming the tool.
    EXPECT_EQ(answer(tool, Json::array()),
              R"({"error": "An internal error occurred", "tool": ")" + std::string(tool) + "\"}");
  }
}

// A file entry follows its own hash, a class entry follows its file, a module follows the files
// under it, and the project follows every file. A target with no indexed file has nothing to
// compare against and is reported fresh.
TEST_F(UnderstandingTools, FreshnessFollowsTheIndexedSource) {
  index_file("src/auth/oauth.py", 'a');
  index_file("src/auth/tokens.py", 'b');
  store("file", "src/auth/oauth.py");
  store("class", "src/auth/oauth.py::Client");
  store("module", "src/auth");
  store("project", "project");
  store("file", "src/not_indexed.py");

  auto fresh = [&](const std::string& target) {
    return call("recall_understanding", Json{{"target", target}})["fresh"].get<bool>();
  };
  for (const char* target : {"src/auth/oauth.py", "src/auth/oauth.py::Client", "src/auth", "project",
                             "src/not_indexed.py"}) {
    EXPECT_TRUE(fresh(target)) << target;
  }

  index_file("src/auth/tokens.py", 'c');  // the module and the project changed
  // tokens.py is not oauth.py, so the file entry for oauth.py stays fresh.
  EXPECT_TRUE(fresh("src/auth/oauth.py"));
  EXPECT_FALSE(fresh("src/auth"));
  EXPECT_FALSE(fresh("project"));

  // Changing oauth.py makes the class stored under it stale, and the recall carries a warning that
  // mentions the change.
  index_file("src/auth/oauth.py", 'd');
  const Json stale = call("recall_understanding", Json{{"target", "src/auth/oauth.py::Client"}});
  EXPECT_EQ(stale["fresh"], false);
  EXPECT_NE(stale["warning"].get<std::string>().find("changed"), std::string::npos);

  // Storing again makes it fresh.
  store("class", "src/auth/oauth.py::Client");
  EXPECT_TRUE(fresh("src/auth/oauth.py::Client"));
}

// The expected list holds the explicit related_to target, the enclosing module and the class
// inside the file, in exactly that order. It excludes the target itself and src/unrelated.py.
TEST_F(UnderstandingTools, RecallWithRelatedListsTheEntriesAroundTheTarget) {
  store("file", "src/auth/oauth.py", "high", Json{{"related_to", {"src/db/session.py"}}});
  store("class", "src/auth/oauth.py::Client");
  store("module", "src/auth");
  store("file", "src/db/session.py");
  store("file", "src/unrelated.py");

  const Json recalled =
      call("recall_understanding", Json{{"target", "src/auth/oauth.py"}, {"include_related", true}});
  std::vector<std::string> related;
  for (const auto& entry : recalled["related_understanding"]) {
    related.push_back(entry["scope"].get<std::string>() + ":" + entry["target"].get<std::string>());
    EXPECT_TRUE(entry.contains("purpose"));
  }
  EXPECT_EQ(related, (std::vector<std::string>{"file:src/db/session.py", "module:src/auth",
                                               "class:src/auth/oauth.py::Client"}));
}

// Five entries in three scopes. Only src/a.py is indexed, so only the entries that depend on it
// can later go stale.
TEST_F(UnderstandingTools, StatsCountPageAndFilterEntries) {
  index_file("src/a.py", 'a');
  store("file", "src/a.py", "low");
  store("file", "src/B.py", "critical");
  store("file", "lib/c.py", "medium");
  store("class", "src/a.py::A", "high");
  store("module", "src", "high");

  const Json all = call("get_understanding_stats", Json::object());
  EXPECT_EQ(all["total"], 5);
  EXPECT_EQ(all["by_scope"]["file"]["count"], 3);
  EXPECT_EQ(all["by_scope"]["class"]["count"], 1);
  EXPECT_FALSE(all["by_scope"].contains("project"));
  EXPECT_EQ(all["has_more"], false);
  EXPECT_FALSE(all.contains("hint"));
  // Sorted by importance within the listing.
  const Json& files = all["by_scope"]["file"]["entries"];
  EXPECT_EQ(files[0]["target"], "src/B.py");
  EXPECT_EQ(files[2]["target"], "src/a.py");

  // Offset 1 plus limit 2 reaches only the third of 5 entries, so has_more and truncated are true.
  // The hint still reports the full total of 5.
  const Json page = call("get_understanding_stats", Json{{"limit", 2}, {"offset", 1}});
  EXPECT_EQ(page["total"], 5);
  EXPECT_EQ(page["has_more"], true);
  EXPECT_EQ(page["truncated"], true);
  EXPECT_EQ(page["hint"], "Showing 2 of 5 entries. Use offset/limit to paginate.");

  auto targets = [&](const Json& arguments) {
    std::vector<std::string> out;
    const Json result = call("get_understanding_stats", arguments);
    for (const auto& [scope, group] : result["by_scope"].items()) {
      for (const auto& entry : group["entries"]) out.push_back(entry["target"].get<std::string>());
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  using Targets = std::vector<std::string>;
  // Filtering is case-insensitive by default, so "b.py" matches "src/B.py". With case_insensitive
  // false it matches nothing.
  EXPECT_EQ(targets(Json{{"filter", "b.py"}}), (Targets{"src/B.py"}));
  EXPECT_EQ(targets(Json{{"filter", "b.py"}, {"case_insensitive", false}}), Targets{});
  EXPECT_EQ(targets(Json{{"filter", "src/*.py"}}), (Targets{"src/B.py", "src/a.py"}));
  EXPECT_EQ(targets(Json{{"scope", "class"}}), (Targets{"src/a.py::A"}));
  // Keys spelled otherwise (scope_filter, filter_pattern) are not read.
  EXPECT_EQ(targets(Json{{"scope_filter", "class"}, {"filter_pattern", "zzz"}}).size(), 5u);
  // Null values behave as if the keys were absent, so all five entries are returned.
  EXPECT_EQ(targets(Json{{"limit", nullptr}, {"include_fresh", nullptr}}).size(), 5u);
  // Only src/a.py has a source hash to compare, and it changes.
  index_file("src/a.py", 'b');
  EXPECT_EQ(targets(Json{{"include_fresh", false}}), (Targets{"src", "src/a.py", "src/a.py::A"}));

  // Wrong types, negative or fractional numbers, and unknown sort or scope names are all rejected
  // with ValueError.
  for (const Json& arguments : {Json{{"limit", "5"}}, Json{{"limit", -1}}, Json{{"limit", 2.5}},
                                Json{{"offset", -1}}, Json{{"sort_by", "size"}}, Json{{"scope", "everything"}},
                                Json{{"include_fresh", "yes"}}, Json{{"filter", 3}}}) {
    EXPECT_THROW(call("get_understanding_stats", arguments), quarno::ValueError) << arguments.dump();
  }
}

TEST_F(UnderstandingTools, StatsSortOrders) {
  // Stored a, c, B; recalled a, a, B: every order, and the store order,
  // differ from one another.
  const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
  store("file", "src/a.py", "high");
  pause();
  store("file", "lib/c.py", "critical");
  pause();
  store("file", "src/B.py", "low");
  for (const char* target : {"src/a.py", "src/a.py", "src/B.py"}) {
    pause();
    call("recall_understanding", Json{{"target", target}});
  }
  using Targets = std::vector<std::string>;
  // Worked orders: by importance, critical c, high a, low B. By recent, the reverse of store
  // order: B, c, a. By accessed, the last recall first: B, a, then c, which was never recalled. By
  // access_count: a=2, B=1, c=0. By target, byte order puts "B" before "a".
  const std::vector<std::pair<Json, Targets>> cases = {
      {Json::object(), {"lib/c.py", "src/a.py", "src/B.py"}},  // importance
      {Json{{"sort_by", "importance"}}, {"lib/c.py", "src/a.py", "src/B.py"}},
      {Json{{"sort_by", "recent"}}, {"src/B.py", "lib/c.py", "src/a.py"}},
      {Json{{"sort_by", "accessed"}}, {"src/B.py", "src/a.py", "lib/c.py"}},
      {Json{{"sort_by", "access_count"}}, {"src/a.py", "src/B.py", "lib/c.py"}},
      {Json{{"sort_by", "target"}}, {"lib/c.py", "src/B.py", "src/a.py"}},
  };
  for (const auto& [arguments, expected] : cases) {
    const Json result = call("get_understanding_stats", arguments);
    Targets targets;
    for (const auto& entry : result["by_scope"]["file"]["entries"]) targets.push_back(entry["target"]);
    EXPECT_EQ(targets, expected) << arguments.dump();
    // The order holds across pages too.
    Json second = arguments;
    second["limit"] = 1;
    second["offset"] = 1;
    EXPECT_EQ(call("get_understanding_stats", second)["by_scope"]["file"]["entries"][0]["target"],
              expected[1])
        << arguments.dump();
  }
}

TEST_F(UnderstandingTools, InvalidateDropsWhatTheScopeAndTargetCover) {
  // Invalidating "src" and "project" first clears every entry left by the previous case, so each
  // case starts from the same seven entries.
  auto setup = [&] {
    call("invalidate_understanding", Json{{"target", "src"}});
    call("invalidate_understanding", Json{{"target", "project"}});
    store("file", "src/auth/oauth.py");
    store("class", "src/auth/oauth.py::Client");
    store("class", "src/auth/oauth.py::Token");
    store("module", "src/auth");
    store("module", "src/auth/providers");
    store("file", "src/authz.py");
    store("project", "project");
  };
  struct Case {
    Json arguments;
    std::int64_t invalidated;
    std::string scope;
  };
  // Class scope with a file target covers both classes in that file. Module scope covers src/auth
  // and src/auth/providers. Without a scope, "src/auth" covers its file, both classes and both
  // modules (5) but not src/authz.py, so matching respects path boundaries. A leading "./" is
  // normalized away.
  const std::vector<Case> cases = {
      {Json{{"target", "src/auth/oauth.py"}, {"scope", "class"}}, 2, "class"},
      {Json{{"target", "src/auth/oauth.py::Client"}, {"scope", "class"}}, 1, "class"},
      {Json{{"target", "src/auth/oauth.py"}, {"scope", "file"}}, 1, "file"},
      {Json{{"target", "src/auth/"}, {"scope", "module"}}, 2, "module"},
      {Json{{"target", "src/auth"}}, 5, "all"},
      {Json{{"target", "./src/auth"}, {"scope", "all"}}, 5, "all"},
      {Json{{"target", "project"}}, 1, "all"},
      {Json{{"target", "src/nothing"}}, 0, "all"},
  };
  for (const auto& c : cases) {
    setup();
    const Json result = call("invalidate_understanding", c.arguments);
    EXPECT_EQ(result["invalidated"], c.invalidated) << c.arguments.dump();
    EXPECT_EQ(result["scope"], c.scope);
    EXPECT_FALSE(result.contains("error"));
  }
  setup();
  // An empty target removes nothing and reports an error alongside a count of 0. All seven rows
  // from setup remain.
  const Json empty = call("invalidate_understanding", Json{{"target", ""}});
  EXPECT_EQ(empty["invalidated"], 0);
  EXPECT_TRUE(empty.contains("error"));
  EXPECT_EQ(row_count(), 7);
}

// Results kept per state of the index (word index, test catalog, cycles,
// duplicates) stay valid across the agent's notes, which they never read;
// an index write, and a note written while a run holds the writer lock,
// still move the stamp.
TEST_F(UnderstandingTools, NotesLeaveTheIndexStampWhereItWas) {
  // The stamp is read after indexing, so any later change to it can come only from the note
  // operations that follow.
  index_file("src/a.py", 'a');
  auto& db = repository->db();
  const std::string indexed = db.change_stamp();
  store("file", "src/a.py");
  call("recall_understanding", Json{{"target", "src/a.py"}});
  call("invalidate_understanding", Json{{"target", "src/a.py"}});
  EXPECT_EQ(db.change_stamp(), indexed);
  EXPECT_EQ(row_count(), 0);

  index_file("src/a.py", 'b');
  const std::string reindexed = db.change_stamp();
  EXPECT_NE(reindexed, indexed);
  {
    // The lock is held only inside this block. A note stored while it is held must still move the
    // stamp.
    const auto run = quarno::storage::WriterLock::try_acquire(db.path());
    ASSERT_TRUE(run);
    store("file", "src/a.py");
  }
  EXPECT_NE(db.change_stamp(), reindexed);
}

}  // namespace

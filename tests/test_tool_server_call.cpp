// The tool server's call path (timing, dispatch, error answers), its tool
// list, index_status, background runs with cleanup, and serving over pipes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cctype>
#include <csignal>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "quarno/app/service_manager.h"
#include "quarno/common/errors.h"
#include "quarno/common/json_text.h"
#include "quarno/server/answer_fit.h"
#include "quarno/server/call_parking.h"
#include "quarno/server/call_runner.h"
#include "quarno/server/idle_release.h"
#include "quarno/server/loop.h"
#include "quarno/server/tool_server.h"
#include "quarno/storage/repository.h"
#include "quarno/tools/context_builder.h"
#include "quarno/tools/timing.h"
#include "support/test_support.h"

namespace {

using quarno::Json;
using quarno::server::ToolServer;
namespace fs = std::filesystem;

Json stats_entry(const std::string& name) {
  for (const Json& entry : quarno::tools::get_timing_collector().get_all_stats()) {
    if (entry["name"] == name) return entry;
  }
  return Json{{"count", 0}, {"errors", 0}};
}

// Snake-case words that start like a tool name ("get_", "build_", ...).
std::set<std::string> tool_like_words(const std::string& text) {
  std::set<std::string> verbs;
  for (const auto& tool : quarno::testing::tool_table().tools) verbs.insert(tool.substr(0, tool.find('_')));
  std::set<std::string> out;
  std::string word;
  for (const char c : text + " ") {
    if (std::islower(static_cast<unsigned char>(c)) || c == '_') {
      word += c;
      continue;
    }
    const auto cut = word.find('_');
    if (cut != std::string::npos && cut > 0 && verbs.count(word.substr(0, cut)) &&
        std::isalpha(static_cast<unsigned char>(word.back()))) {
      out.insert(word);
    }
    word.clear();
  }
  return out;
}

std::string error_text(const std::string& message, const std::string& tool) {
  Json answer = Json::object();
  answer["error"] = message;
  answer["tool"] = tool;
  return quarno::dumps_compact(answer);
}

struct ToolServerTest : ::testing::Test {
  ToolServerTest()
      : repository(quarno::storage::create_repository((dir.path() / "index.db").string())),
        server(*repository, dir.path()) {}

  std::string call(const std::string& name, const Json& arguments = Json::object()) {
    auto answer = server.call_tool(name, arguments);
    const auto& items = answer.content;
    last_is_error = answer.is_error;
    EXPECT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].type, "text");
    return items[0].text;
  }

  quarno::testing::TempDir dir;
  std::unique_ptr<quarno::storage::Repository> repository;
  ToolServer server;
  bool last_is_error = false;
};

TEST_F(ToolServerTest, UnknownToolNamesAreRefusedAndTimedAsErrors) {
  for (const std::string name :
       {"", "Index_status", " index_status", "index_status ", "_handle_index_status",
        "handle_index_status", "no_such_tool"}) {
    const auto errors_before = stats_entry(name)["errors"].get<std::int64_t>();
    EXPECT_EQ(call(name), error_text("Unknown tool: " + name, name));
    EXPECT_TRUE(last_is_error);
    EXPECT_EQ(stats_entry(name)["errors"].get<std::int64_t>(), errors_before + 1) << name;
    try {
      server.dispatch_tool(name, Json::object());
      ADD_FAILURE() << "dispatched " << name;
    } catch (const quarno::ValueError& error) {
      EXPECT_EQ(std::string(error.what()), "Unknown tool: " + name);
    }
  }
}

TEST_F(ToolServerTest, AHugeToolNameIsEchoedOnlyInPart) {
  const std::string name(3 * 1024 * 1024, 'n');
  Json answer = Json::parse(call(name));
  EXPECT_TRUE(last_is_error);
  EXPECT_LT(answer.dump().size(), 1024u);
  EXPECT_EQ(answer["error"].get<std::string>().rfind("Unknown tool: nnn", 0), 0u);
}

TEST(AnswerFit, CutsTheLargestPartsFromTheirTailsAndSaysSo) {
  Json rows = Json::array();
  for (int i = 0; i < 200000; ++i) rows.push_back(Json{{"file", "src/f" + std::to_string(i)}});
  struct Case {
    Json result;
    const char* list;
  };
  // The limit holds for the text as it goes on the wire, a JSON string inside
  // the JSON-RPC line: a quote in the answer takes four bytes there.
  for (Case c : {Case{Json{{"count", 200000}, {"results", rows}}, "results"},
                 Case{Json{{"data", {{"cycles", rows}, {"note", std::string(4000, 'x')}}}}, ""},
                 Case{Json{{"code", std::string(3 * 1024 * 1024, 'c')}, {"id", 1}}, ""},
                 Case{Json{{"understanding", std::string(600000, '"')}}, ""}}) {
    const std::string text = quarno::server::fit_answer(c.result, 1024 * 1024);
    const std::size_t on_wire = quarno::server::wire_size(text);
    EXPECT_EQ(on_wire, quarno::dumps_compact(Json(text)).size() - 2);  // without the quotes around it
    EXPECT_LE(on_wire, 1024u * 1024u);
    EXPECT_GT(on_wire, 900u * 1024u);  // cut to about the limit, not far below
    Json fitted = Json::parse(text);
    EXPECT_EQ(fitted["truncated"], true);
    EXPECT_TRUE(fitted["hint"].is_string());
    if (std::string(c.list) == "results") {
      EXPECT_EQ(fitted["count"], 200000);
      EXPECT_EQ(fitted["results"][0]["file"], "src/f0");
    }
  }
  // Small answers pass unchanged.
  EXPECT_EQ(quarno::server::fit_answer(Json{{"a", 1}}), quarno::dumps_indent2(Json{{"a", 1}}));
  // The hint names only what the tool takes to narrow its answer.
  const struct {
    std::vector<std::string> arguments;
    const char* hint;
  } hints[] = {
      {{"fqn", "depth", "include_tests"}, "The answer was cut to fit 1 MB; narrow the request (a smaller depth) to see the rest."},
      {{"path", "limit", "offset"}, "The answer was cut to fit 1 MB; narrow the request (a path or a smaller limit) to see the rest."},
      {{"target"}, "The answer was cut to fit 1 MB."},
  };
  for (const auto& h : hints) {
    const Json fitted = Json::parse(quarno::server::fit_answer(Json{{"results", rows}}, 64 * 1024, h.arguments));
    EXPECT_EQ(fitted["hint"], h.hint);
  }
}

// The cap holds for what a tool call answers: an answer that would not fit
// one message arrives cut, and says so.
TEST_F(ToolServerTest, AToolAnswerOverTheCapIsCutToFitOneMessage) {
  const Json stored = Json::parse(call("store_understanding", {{"scope", "file"},
                                                               {"target", "src/big.py"},
                                                               {"purpose", std::string(3 * 1024 * 1024, 'p')},
                                                               {"importance", "high"}}));
  ASSERT_FALSE(last_is_error) << stored;
  const std::string text = call("recall_understanding", {{"target", "src/big.py"}});
  EXPECT_FALSE(last_is_error);
  EXPECT_LE(quarno::server::wire_size(text),
            quarno::server::kMaxAnswerBytes - quarno::server::kEnvelopeBytes);
  const Json recalled = Json::parse(text);
  EXPECT_EQ(recalled["found"], true);
  EXPECT_EQ(recalled["truncated"], true);
  EXPECT_TRUE(recalled["hint"].is_string());
}

TEST_F(ToolServerTest, IndexStatusOfANewServer) {
  // Arguments are ignored by the tools that take none, objects or not.
  for (const Json& arguments : {Json::object(), Json{{"bogus", 1}}, Json::array()}) {
    const std::string text = call("index_status", arguments);
    EXPECT_NE(text.find("\n  \"status\": \"ready\""), std::string::npos) << text;
    Json status = Json::parse(text);
    std::vector<std::string> keys;
    for (const auto& item : status.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"status", "health", "branch", "progress",
                                              "files_indexed", "symbols_indexed", "last_updated",
                                              "errors_count", "last_index"}));
    EXPECT_EQ(status["health"], "healthy");
    EXPECT_EQ(status["branch"], "main");
    EXPECT_EQ(status["progress"], 100);
    EXPECT_EQ(status["files_indexed"], 0);
    EXPECT_EQ(status["symbols_indexed"], 0);
    EXPECT_TRUE(status["last_updated"].is_null());
    EXPECT_TRUE(status["last_index"].is_null());
  }
}

TEST_F(ToolServerTest, ValueErrorsAnswerTheirMessage) {
  // A status the answer model refuses is stored unchanged and surfaces as a
  // value error of index_status.
  server.set_status("bogus", "dev", 150);
  EXPECT_EQ(server.context_builder->indexing_progress(), 150);
  const std::string text = call("index_status");
  Json answer = Json::parse(text);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(answer["tool"], "index_status");
  EXPECT_NE(answer["error"].get<std::string>(), "An internal error occurred");
  const auto errors = stats_entry("index_status")["errors"].get<std::int64_t>();
  EXPECT_GE(errors, 1);

  // Arguments that fail the request model answer the model's message.
  const auto search_errors = stats_entry("search_symbols")["errors"].get<std::int64_t>();
  Json refused = Json::parse(call("search_symbols", Json{{"query", 5}}));
  EXPECT_EQ(refused["tool"], "search_symbols");
  EXPECT_NE(refused["error"].get<std::string>().find("query"), std::string::npos) << refused;
  EXPECT_EQ(stats_entry("search_symbols")["errors"].get<std::int64_t>(), search_errors + 1);
}

TEST_F(ToolServerTest, ANulCharacterInAnyTextIsRefusedNamingTheArgument) {
  // Below the request, texts become C strings (git's arguments, paths) or a
  // search-index query: a NUL would cut them short or break the query.
  const std::string nul(1, '\0');
  struct Case {
    std::string tool;
    Json arguments;
    std::string argument;
  };
  const std::vector<Case> cases = {
      {"search_symbols", {{"query", "User" + nul + "Service"}}, "query"},
      {"get_recent_changes", {{"branch", "main" + nul + "--anything"}}, "branch"},
      {"get_branch_diff", {{"base_branch", "main" + nul}}, "base_branch"},
      {"get_file_symbols", {{"path", "src/a.py" + nul + "x"}}, "path"},
      {"search_code", {{"query", "def"}, {"file_pattern", "*.py" + nul}}, "file_pattern"},
      {"force_reindex", {{"paths", {"src", nul}}}, "paths.1"},
      {"get_recommended_tests", {{"changed_files", {nul + "a.py"}}}, "changed_files.0"},
  };
  for (const auto& c : cases) {
    const Json answer = Json::parse(call(c.tool, c.arguments));
    EXPECT_TRUE(last_is_error) << c.tool;
    EXPECT_EQ(answer["tool"], c.tool);
    const std::string error = answer["error"].get<std::string>();
    EXPECT_NE(error.find("\n" + c.argument + "\n  String should not contain NUL characters"),
              std::string::npos)
        << error;
  }
  EXPECT_EQ(server.indexing_task(), nullptr);  // force_reindex started nothing
}

TEST_F(ToolServerTest, OtherFailuresAnswerAnInternalError) {
  // A query that fails on its own (an integer overflow), the store being
  // sound: a table or column gone is the store's damage, which is healed
  // (test_store_recovery).
  repository->db().execute_script("CREATE TEMP VIEW files AS SELECT 1 WHERE abs(-9223372036854775808)");
  EXPECT_EQ(call("index_status"), error_text("An internal error occurred", "index_status"));
  // The next call runs as if nothing had happened.
  repository->db().execute_script("DROP VIEW temp.files");
  EXPECT_EQ(Json::parse(call("index_status"))["status"], "ready");
}

TEST_F(ToolServerTest, InputFaultsFoundDeepDownAreValueErrorsNamingTheProblem) {
  struct Case {
    const char* tool;
    Json arguments;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"search_symbols", Json{{"query", std::string(50010, 'q')}}, "too long"},
      {"force_reindex", Json{{"paths", Json::array({std::string(300, 'p') + "/a.py"})}}, "too long"},
      {"store_understanding",
       Json{{"scope", "file"}, {"target", "a.py"}, {"purpose", "p"}, {"importance", "high"}},
       "read-only"},
  };
  // The search text only reaches the matcher when there are rows to match.
  repository->db().execute_script(
      "INSERT INTO files(id, path, language, content_hash) VALUES (1, 'a.py', 'python', 'h');"
      "INSERT INTO symbols(file_id, name, kind, fqn, start_line, end_line) "
      "VALUES (1, 'qqqq', 'function', 'a.qqqq', 1, 1);");
  for (const Case& c : cases) {
    if (std::string(c.tool) == "store_understanding") {
      repository->db().execute_script("PRAGMA query_only = 1");
    }
    Json answer = Json::parse(call(c.tool, c.arguments));
    EXPECT_TRUE(last_is_error) << c.tool;
    EXPECT_NE(answer["error"].get<std::string>().find(c.says), std::string::npos) << answer;
  }
  repository->db().execute_script("PRAGMA query_only = 0");
}

TEST_F(ToolServerTest, PerformanceStatsSeeOnlyEarlierCalls) {
  quarno::tools::get_timing_collector().clear();
  Json first = Json::parse(call("get_tool_performance_stats", Json{{"ignored", true}}));
  EXPECT_EQ(first, Json::parse(R"({"tools": []})"));
  call("index_status");
  call("index_status");
  call("nope");
  Json second = Json::parse(call("get_tool_performance_stats"));
  ASSERT_EQ(second["tools"].size(), 3u);
  const Json& status = second["tools"][0];
  std::vector<std::string> keys;
  for (const auto& item : status.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "count", "avg_ms", "p95_ms", "min_ms",
                                            "max_ms", "errors"}));
  EXPECT_EQ(status["name"], "get_tool_performance_stats");
  EXPECT_EQ(status["count"], 1);
  EXPECT_EQ(second["tools"][1]["name"], "index_status");
  EXPECT_EQ(second["tools"][1]["count"], 2);
  EXPECT_EQ(second["tools"][1]["errors"], 0);
  EXPECT_EQ(second["tools"][2]["name"], "nope");
  EXPECT_EQ(second["tools"][2]["errors"], 1);
}

TEST(ToolServerRoot, IsMadeAbsoluteAndResolvedOnce) {
  quarno::testing::TempDir dir;
  fs::create_directories(dir.path() / "real" / "sub");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  auto repository = quarno::storage::create_repository((dir.path() / "index.db").string());
  ToolServer through_link(*repository, dir.path() / "link" / "sub" / "..");
  EXPECT_EQ(through_link.repo_root, fs::canonical(dir.path() / "real"));
  ToolServer relative(*repository, fs::path("some") / "where");
  ASSERT_TRUE(relative.repo_root.has_value());
  EXPECT_TRUE(relative.repo_root->is_absolute());
  ToolServer none(*repository);
  EXPECT_FALSE(none.repo_root.has_value());
}

TEST(ToolServerCatalogue, ListsTheToolsTheDispatchKnows) {
  const auto& table = quarno::testing::tool_table();
  const std::set<std::string> listed(table.tools.begin(), table.tools.end());
  auto tools = ToolServer::list_tools();
  ASSERT_EQ(tools.size(), table.tools.size());
  const std::set<std::string> writers = {"force_reindex", "store_understanding",
                                         "invalidate_understanding"};
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const auto& tool = tools[i];
    EXPECT_EQ(tool.name, table.tools[i]);
    EXPECT_FALSE(tool.description.empty()) << tool.name;
    // A tool named in a description is one the client can call.
    for (const auto& mentioned : tool_like_words(tool.description)) {
      EXPECT_TRUE(listed.count(mentioned)) << tool.name << " mentions " << mentioned;
    }
    EXPECT_EQ(tool.inputSchema["type"], "object") << tool.name;
    if (table.without_arguments.count(tool.name)) {
      EXPECT_EQ(quarno::dumps_compact(tool.inputSchema),
                R"({"type": "object", "properties": {}, "required": []})");
    } else {
      EXPECT_FALSE(tool.inputSchema["properties"].empty()) << tool.name;
      // The schema is the one of this tool's own request model.
      EXPECT_TRUE(tool.inputSchema["description"].get<std::string>().starts_with(
          "Request model for " + tool.name + " tool."))
          << tool.name;
    }
    EXPECT_EQ(tool.annotations["readOnlyHint"], writers.count(tool.name) == 0) << tool.name;
  }
  // Each listing is built anew: changing one leaves the next untouched.
  tools[0].inputSchema["properties"]["x"] = 1;
  EXPECT_TRUE(ToolServer::list_tools()[0].inputSchema["properties"].empty());
}

// Waits on the loop until the condition holds (bounded so a fault fails
// instead of hanging).
void wait_on_loop(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  quarno::server::run_until([&]() { return done() || std::chrono::steady_clock::now() > deadline; });
  ASSERT_TRUE(done());
}

TEST_F(ToolServerTest, BackgroundRunsSetTheStatusWhenTheyEnd) {
  auto ok = server.start_indexing_run(nullptr, [](std::stop_token) {});
  EXPECT_EQ(server.status(), "indexing");
  EXPECT_EQ(server.indexing_progress(), 0);
  EXPECT_TRUE(server.context_builder->indexing_in_progress());
  wait_on_loop([&]() { return ok->done(); });
  EXPECT_EQ(server.status(), "ready");
  EXPECT_EQ(server.indexing_progress(), 100);
  EXPECT_FALSE(server.context_builder->indexing_in_progress());

  auto failing =
      server.start_indexing_run(nullptr, [](std::stop_token) { throw std::runtime_error("disk"); });
  wait_on_loop([&]() { return failing->done(); });
  EXPECT_EQ(server.status(), "error");
  EXPECT_EQ(server.indexing_progress(), 0);
  EXPECT_EQ(server.branch(), "main");
}

// A run that only ends when asked to stop.
quarno::server::IndexingRun::Work until_stopped(std::atomic<int>& ended) {
  return [&ended](std::stop_token token) {
    while (!token.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++ended;
    throw quarno::Cancelled{};
  };
}

TEST_F(ToolServerTest, CleanupStopsEveryRunAndWaitsForIt) {
  std::atomic<int> ended{0};
  auto first = server.start_indexing_run(nullptr, until_stopped(ended));
  auto second = server.start_indexing_run(nullptr, until_stopped(ended));
  EXPECT_EQ(server.indexing_task(), second);
  server.cleanup();
  // Both threads are gone, the replaced run included.
  EXPECT_EQ(ended.load(), 2);
  EXPECT_TRUE(first->done());
  EXPECT_TRUE(second->done());
  EXPECT_EQ(server.indexing_task(), nullptr);
  // A stopped run leaves the status as it was.
  EXPECT_EQ(server.status(), "indexing");
  server.cleanup();  // nothing left to do
}

// A release comes once per quiet spell that lasts, never within a burst
// of work, and runs off the loop.
TEST(IdleRelease, ComesOnceAQuietSpellHasLasted) {
  using namespace std::chrono_literals;
  std::atomic<int> released{0};
  std::atomic<bool> on_loop{false};
  const std::thread::id loop = std::this_thread::get_id();
  // Long beside the waits below, so a loaded machine cannot stretch them past it.
  quarno::server::IdleRelease release(1s, [&]() {
    on_loop = std::this_thread::get_id() == loop;
    ++released;
    asio::post(quarno::server::event_loop(), []() {});
  });
  // Work that comes within the spell calls it off, each time.
  for (int i = 0; i < 3; ++i) {
    release.quiet();
    bool waited = false;
    asio::steady_timer timer(quarno::server::event_loop(), 10ms);
    timer.async_wait([&](const std::error_code&) { waited = true; });
    wait_on_loop([&]() { return waited; });
    release.busy();
  }
  bool passed = false;
  asio::steady_timer timer(quarno::server::event_loop(), 1200ms);
  timer.async_wait([&](const std::error_code&) { passed = true; });
  wait_on_loop([&]() { return passed; });
  EXPECT_EQ(released.load(), 0);

  release.quiet();
  release.quiet();  // the same spell, said twice
  wait_on_loop([&]() { return released.load() == 1; });
  passed = false;
  timer.expires_after(1200ms);
  timer.async_wait([&](const std::error_code&) { passed = true; });
  wait_on_loop([&]() { return passed; });
  EXPECT_EQ(released.load(), 1);
  EXPECT_FALSE(on_loop.load());
}

// A held call that the client cancels is never answered, neither when its
// wait runs out nor when the build ends; the others are, each once.
TEST(CallParking, ACancelledCallIsDroppedUnanswered) {
  using namespace std::chrono_literals;
  std::vector<std::pair<std::string, bool>> answered;
  quarno::server::CallParking parking(
      [&](const std::string& line, bool timed_out, std::shared_ptr<void>) {
        answered.emplace_back(line, timed_out);
      });
  parking.park(1, "one", 10ms);
  parking.park("1", "string one", 50ms);
  parking.park(2, "two", 1h);
  parking.park(3, "three", 1h);
  parking.cancel(1);
  parking.cancel(3);
  parking.cancel(4);
  // Timers run in the order they are due: the cancelled one came first.
  wait_on_loop([&]() { return !answered.empty(); });
  parking.release_all();
  EXPECT_EQ(answered, (std::vector<std::pair<std::string, bool>>{{"string one", true},
                                                                 {"two", false}}));
  EXPECT_TRUE(parking.empty());
}

TEST_F(ToolServerTest, ServesOverPipesUntilTheInputEnds) {
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  const std::string input =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
      "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n"
      "garbage\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"index_status","arguments":{}}})"
      "\n";
  ASSERT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(in[1]);
  server.serve(in[0], out[1]);
  ::close(in[0]);
  ::close(out[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, got);
  ::close(out[0]);

  std::vector<Json> lines;
  for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(Json::parse(output.substr(start, end - start)));
  }
  ASSERT_EQ(lines.size(), 3u) << output;
  EXPECT_EQ(lines[0]["result"]["protocolVersion"], "2025-06-18");
  EXPECT_EQ(lines[1]["error"]["code"], -32700);
  Json status = Json::parse(lines[2]["result"]["content"][0]["text"].get<std::string>());
  EXPECT_EQ(status["status"], "ready");
}

// Calls one after another run on the worker that answered last, whose store
// connection keeps their pages warm; an idle worker that is no longer first
// in line gives back what it kept, each in turn, once.
TEST(CallRunner, OnlyTheWorkerFirstInLineKeepsWhatItHoldsWarm) {
  std::mutex mutex;
  std::vector<std::thread::id> rested;
  std::vector<std::string> answers;
  std::promise<void> first_answered;
  // Two workers, both busy at once below: a third could start late and take
  // a call as it first looks for one.
  quarno::server::CallRunner runner(
      2,
      [&](const std::string& line) {
        answers.push_back(line);
        if (line == "one") first_answered.set_value();
      },
      [&]() {
        const std::lock_guard lock(mutex);
        rested.push_back(std::this_thread::get_id());
      },
      nullptr);
  // The first call waits for the second to start, and the second for the
  // first's answer: two workers run at once, and end in turn.
  std::promise<void> second_started;
  std::shared_future<void> answered = first_answered.get_future().share();
  std::shared_future<void> started = second_started.get_future().share();
  std::thread::id first, second;
  runner.submit(Json(1), [&]() -> std::optional<std::string> {
    first = std::this_thread::get_id();
    started.wait();
    return "one";
  });
  runner.submit(Json(2), [&]() -> std::optional<std::string> {
    second = std::this_thread::get_id();
    second_started.set_value();
    answered.wait();
    return "two";
  });
  wait_on_loop([&]() { return answers.size() == 2; });
  // The first to end fell behind the second as that one ended; it rests on
  // its own thread, which tells the loop nothing.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    {
      const std::lock_guard lock(mutex);
      if (!rested.empty() || std::chrono::steady_clock::now() > deadline) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::thread::id third;
  runner.submit(Json(3), [&]() -> std::optional<std::string> {
    third = std::this_thread::get_id();
    return "three";
  });
  wait_on_loop([&]() { return answers.size() == 3; });
  EXPECT_EQ(third, second);
  const std::lock_guard lock(mutex);
  EXPECT_EQ(rested, std::vector<std::thread::id>{first});
}

TEST(ToolServerEntry, RunToolServerNeedsADataDirectory) {
  quarno::app::ServiceManager manager(std::nullopt, std::nullopt);
  try {
    quarno::app::run_tool_server(manager);
    ADD_FAILURE() << "served without a data directory";
  } catch (const quarno::ValueError& error) {
    EXPECT_STREQ(error.what(), "Service data directory not configured");
  }
}

TEST(ToolServerEntry, ShutdownStopsServingAndEveryRunBeforeTheStoreCloses) {
  quarno::testing::TempDir dir;
  quarno::app::ServiceManager manager(dir.path(), dir.path());
  EXPECT_EQ(manager.repo_root, fs::weakly_canonical(dir.path()));
  std::atomic<int> ended{0};
  std::string status_at_start;
  // The event fires as soon as serving starts; a run started meanwhile must
  // have ended before run_tool_server returns.
  quarno::app::run_tool_server(manager, [&](ToolServer& server) {
    status_at_start = server.status() + "/" + server.branch();
    server.start_indexing_run(nullptr, until_stopped(ended));
    manager.context.shutdown_event->set();
  });
  // Outside git there is no branch: empty here, null in index_status.
  EXPECT_EQ(status_at_start, "ready/");
  EXPECT_EQ(ended.load(), 1);
  EXPECT_TRUE(fs::exists(dir.path() / "index.db"));
}

TEST(ToolServerEntry, AServingFailureIsReportedAfterCleanupAndClose) {
  quarno::testing::TempDir dir;
  quarno::app::ServiceManager manager(dir.path(), dir.path());
  // The answer to the request cannot be written: the reader of stdout is gone.
  std::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  const std::string request = R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n";
  ASSERT_EQ(::write(in[1], request.data(), request.size()), static_cast<ssize_t>(request.size()));
  ::close(in[1]);
  ::close(out[0]);
  const int saved_in = ::dup(0), saved_out = ::dup(1);
  ::dup2(in[0], 0);
  ::dup2(out[1], 1);
  std::atomic<int> ended{0};
  bool failed = false;
  try {
    quarno::app::run_tool_server(manager, [&](ToolServer& server) {
      server.start_indexing_run(nullptr, until_stopped(ended));
    });
  } catch (const quarno::OSError&) {
    failed = true;
  }
  ::dup2(saved_in, 0);
  ::dup2(saved_out, 1);
  for (int fd : {saved_in, saved_out, in[0], out[1]}) ::close(fd);
  EXPECT_TRUE(failed);
  EXPECT_EQ(ended.load(), 1);
  // The store was closed properly: it opens again with its schema.
  auto reopened = quarno::storage::create_repository((dir.path() / "index.db").string());
  EXPECT_EQ(reopened->count_files(), 0);
}

}  // namespace

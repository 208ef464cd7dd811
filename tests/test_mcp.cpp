// The MCP protocol layer: JSON-RPC answers for every kind of message, and the
// line-framed transport over pipes.

#include <asio/steady_timer.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "quarno/common/json_text.h"
#include "quarno/server/loop.h"
#include "quarno/server/mcp/server.h"
#include "quarno/server/mcp/stdio_transport.h"

namespace {

using quarno::Json;
using namespace quarno::server;

// Fixture whose own server carries the echo tool from install; calls and shares record, in order,
// the name and sharing count of every tool call made by any server that install was run on, since
// the handler captures this fixture.
struct ProtocolTest : ::testing::Test {
  // Servers built inside a test start without these handlers; the tests that need tools on them
  // call install themselves.
  ProtocolTest() : server("dunvo-quarno") { install(server); }

  // The listed tool is "echo" with an object schema and a read-only hint; the call handler answers
  // with one text item "name:" plus the compact dump of the arguments, and marks the result as an
  // error only for the name "fail", so {"a":1} sent to echo comes back as "echo:{\"a\": 1}".
  void install(mcp::Server& target) {
    target.list_tools([]() {
      return std::vector<mcp::Tool>{
          {"echo", "Echo the arguments.", Json{{"type", "object"}}, Json{{"readOnlyHint", true}}}};
    });
    // The sharing value is only recorded here; the batch test expects it to be 5 for each call
    // made from a five-message batch line.
    target.call_tool([this](const std::string& name, const Json& arguments, std::size_t sharing) {
      calls.push_back(name);
      shares.push_back(sharing);
      return mcp::CallToolResult{{{"text", name + ":" + quarno::dumps_compact(arguments)}},
                                 name == "fail"};
    });
  }

  // handle_line gives no text for messages that get no answer; here an answer is required, and it
  // must hold no newline because the transport frames answers one per line.
  static Json answer_of(mcp::Server& target, const std::string& line) {
    auto text = target.handle_line(line);
    EXPECT_TRUE(text.has_value()) << line;
    // Returning null keeps the test going after the failed expectation instead of parsing an
    // absent value.
    if (!text) return nullptr;
    EXPECT_EQ(text->find('\n'), std::string::npos);
    return Json::parse(*text);
  }
  Json answer(const std::string& line) { return answer_of(server, line); }

  // The version is taken as any Json so a test can send null or a non-string as well as known and
  // unknown revisions; the id is always 0.
  static std::string initialize_line(const Json& version) {
    return Json{{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"},
                {"params", {{"protocolVersion", version}, {"capabilities", Json::object()}}}}
        .dump();
  }

  mcp::Server server;
  std::vector<std::string> calls;
  std::vector<std::size_t> shares;
};

// A fresh server per case is needed because a session agrees once and refuses a second initialize.
// Known revisions are echoed back; an unknown revision and a null one both get the same fallback,
// the one named in the last two cases.
TEST_F(ProtocolTest, InitializeNegotiatesTheProtocolVersion) {
  struct Case {
    Json requested;
    std::string agreed;
  };
  for (const Case& c : {Case{"2025-06-18", "2025-06-18"}, Case{"2025-03-26", "2025-03-26"},
                        Case{"2024-11-05", "2024-11-05"}, Case{"1999-01-01", "2025-11-25"},
                        Case{nullptr, "2025-11-25"}}) {
    // No handlers are installed, yet the answer still advertises the tools capability.
    mcp::Server fresh("dunvo-quarno");
    Json response = answer_of(fresh, initialize_line(c.requested));
    EXPECT_EQ(response["id"], 0);
    EXPECT_EQ(response["result"]["protocolVersion"], c.agreed) << c.requested;
    EXPECT_EQ(response["result"]["serverInfo"]["name"], "dunvo-quarno");
    EXPECT_TRUE(response["result"]["capabilities"].contains("tools"));
  }
}

// A session agrees once: a second initialize is an invalid request, and the
// first agreement stands.
TEST_F(ProtocolTest, ASecondInitializeIsRefused) {
  EXPECT_EQ(answer(initialize_line("2025-03-26"))["result"]["protocolVersion"], "2025-03-26");
  // The second request asks for a different revision, so a kept agreement can be told apart from a
  // replaced one.
  Json again = answer(R"({"jsonrpc":"2.0","id":9,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
  EXPECT_EQ(again["id"], 9);
  EXPECT_EQ(again["error"]["code"], mcp::kInvalidRequest);
  EXPECT_FALSE(again.contains("result"));
  // protocol_version() reports what the first initialize agreed, unchanged by the refused one.
  EXPECT_EQ(server.protocol_version(), "2025-03-26");
}

// Batches belong to the revisions up to 2025-03-26. Each message of a batch
// is answered as it would be alone, in one array; notifications get nothing,
// and initialize may not stand in a batch.
TEST_F(ProtocolTest, BatchesFollowTheAgreedProtocolVersion) {
  // Five messages: a ping, a notification, a call with arguments, a call without them, and an
  // initialize that a batch may not carry, so at most four answers can come back.
  const std::string batch =
      R"([{"jsonrpc":"2.0","id":1,"method":"ping"},)"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"},)"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"echo","arguments":{"a":1}}},)"
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"echo"}},)"
      R"({"jsonrpc":"2.0","id":4,"method":"initialize","params":{}}])";
  Json refused = answer(batch);  // before initialize, no revision is agreed
  EXPECT_EQ(refused["error"]["code"], mcp::kInvalidRequest);
  // The refusal covers the whole batch, which has no id of its own, so its id is null.
  EXPECT_TRUE(refused["id"].is_null());
  // Newer revisions refuse any batch, and the error message names the agreed revision, so a client
  // can see why.
  for (const char* version : {"2025-11-25", "2025-06-18"}) {
    mcp::Server later("dunvo-quarno");
    install(later);
    answer_of(later, initialize_line(version));
    Json response = answer_of(later, batch);
    EXPECT_EQ(response["error"]["code"], mcp::kInvalidRequest) << version;
    EXPECT_NE(response["error"]["message"].get<std::string>().find(version), std::string::npos);
  }
  // The fixture's calls vector is shared with the servers in the loop, so this shows no batch
  // message reached the tool handler.
  EXPECT_TRUE(calls.empty());
  for (const char* version : {"2025-03-26", "2024-11-05"}) {
    SCOPED_TRACE(version);
    mcp::Server earlier("dunvo-quarno");
    install(earlier);
    answer_of(earlier, initialize_line(version));
    // Clearing here keeps the shares check below to the calls of this one batch.
    calls.clear();
    shares.clear();
    Json answers = answer_of(earlier, batch);
    ASSERT_TRUE(answers.is_array());
    ASSERT_EQ(answers.size(), 4u);
    // Answers follow the order of the messages, minus the notification: index 1 is id 2, index 2
    // is id 3 (empty arguments), index 3 the refused initialize.
    EXPECT_EQ(answers[0]["id"], 1);
    EXPECT_EQ(answers[0]["result"], Json::object());
    EXPECT_EQ(answers[1]["result"]["content"][0]["text"], "echo:{\"a\": 1}");
    EXPECT_EQ(answers[2]["id"], 3);
    EXPECT_EQ(answers[3]["id"], 4);
    EXPECT_EQ(answers[3]["error"]["code"], mcp::kInvalidRequest);
    // The two answers share the batch's line.
    EXPECT_EQ(shares, (std::vector<std::size_t>{5, 5}));

    const std::string notifications =
        R"([{"jsonrpc":"2.0","method":"notifications/initialized"},)"
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}}])";
    // A batch of nothing but notifications gets no line at all, not an empty array.
    EXPECT_FALSE(earlier.handle_line(notifications));
    Json too_many = Json::array();
    // The loop runs to kMaxBatchSize inclusive, building exactly one message more than the limit
    // allows.
    for (std::size_t i = 0; i <= mcp::kMaxBatchSize; ++i) {
      too_many.push_back({{"jsonrpc", "2.0"}, {"id", i}, {"method", "ping"}});
    }
    for (const std::string& line : {std::string("[]"), too_many.dump()}) {
      // An empty batch and an oversized one are both invalid requests; only the first 40
      // characters go into a failure message to keep it readable.
      EXPECT_EQ(answer_of(earlier, line)["error"]["code"], mcp::kInvalidRequest) << line.substr(0, 40);
    }
  }
}

// Routing reads a batch as one message: the tools it calls, no id of its own.
TEST(MessageSummary, NamesTheToolsAndTheCancelledRequest) {
  // summarize only inspects a line; it answers nothing and calls no tool.
  const auto one = mcp::summarize(
      R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"search_symbols"}})");
  EXPECT_EQ(one.method, "tools/call");
  EXPECT_EQ(one.id, 7);
  EXPECT_FALSE(one.batch);
  EXPECT_EQ(one.tools, std::vector<std::string>{"search_symbols"});
  const auto batch = mcp::summarize(
      R"([{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"a"}},)"
      R"({"jsonrpc":"2.0","id":2,"method":"ping"},)"
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"b"}}])");
  // A batch summary has a null id and the tool names of its tools/call messages in order; the ping
  // adds nothing.
  EXPECT_TRUE(batch.batch);
  EXPECT_TRUE(batch.id.is_null());
  EXPECT_EQ(batch.tools, (std::vector<std::string>{"a", "b"}));
  // A cancellation sent with an id still names the request it cancels.
  const auto cancel = mcp::summarize(
      R"({"jsonrpc":"2.0","id":5,"method":"notifications/cancelled","params":{"requestId":"r1"}})");
  EXPECT_EQ(cancel.cancelled, "r1");
}

TEST_F(ProtocolTest, NotificationsAndResponsesGetNoAnswer) {
  EXPECT_FALSE(server.handle_line(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
  EXPECT_FALSE(server.handle_line(
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":3}})"));
  // A notification stays one when a client gives it an id.
  EXPECT_FALSE(server.handle_line(
      R"({"jsonrpc":"2.0","id":4,"method":"notifications/cancelled","params":{"requestId":3}})"));
  // A message carrying a result and no method is a response from the client, and responses are
  // never answered.
  EXPECT_FALSE(server.handle_line(R"({"jsonrpc":"2.0","id":7,"result":{}})"));
}

TEST_F(ProtocolTest, PingListAndCall) {
  // A string id is accepted as well as a number; ping's result is an empty object.
  EXPECT_EQ(answer(R"({"jsonrpc":"2.0","id":"a","method":"ping"})")["result"], Json::object());

  Json listed = answer(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
  ASSERT_EQ(listed["result"]["tools"].size(), 1u);
  EXPECT_EQ(listed["result"]["tools"][0]["name"], "echo");
  EXPECT_EQ(listed["result"]["tools"][0]["inputSchema"]["type"], "object");
  EXPECT_EQ(listed["result"]["tools"][0]["annotations"]["readOnlyHint"], true);

  // The argument holds a newline; the answer keeps it escaped inside the JSON string, which is
  // what lets answer_of find the answer on a single line.
  Json called = answer(
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"echo","arguments":{"x":"line\nbreak"}}})");
  ASSERT_EQ(called["result"]["content"].size(), 1u);
  EXPECT_EQ(called["result"]["content"][0]["type"], "text");
  EXPECT_EQ(called["result"]["content"][0]["text"], "echo:{\"x\": \"line\\nbreak\"}");

  // Missing or null arguments reach the handler as an empty object.
  for (const char* line :
       {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"echo"}})",
        R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"echo","arguments":null}})"}) {
    Json empty_args = answer(line);
    EXPECT_EQ(empty_args["id"], 4) << line;
    EXPECT_EQ(empty_args["result"]["content"][0]["text"], "echo:{}") << line;
  }
}

// Each case gives the line, the expected code and the id the answer must echo: the request's id
// when it could be read and is a number or a short string, otherwise null, as for text that is not
// JSON, values that are not objects, an object id, or an overlong string id.
TEST_F(ProtocolTest, ErrorsUseTheStandardCodes) {
  struct Case {
    std::string line;
    int code;
    Json id;
  };
  const std::vector<Case> cases = {
      {"{not json", mcp::kParseError, nullptr},
      {"", mcp::kParseError, nullptr},
      {"[1, 2]", mcp::kInvalidRequest, nullptr},
      {"42", mcp::kInvalidRequest, nullptr},
      {R"({"id":1,"method":"ping"})", mcp::kInvalidRequest, 1},
      {R"({"jsonrpc":"1.0","id":1,"method":"ping"})", mcp::kInvalidRequest, 1},
      {R"({"jsonrpc":"2.0","id":1,"method":5})", mcp::kInvalidRequest, 1},
      {R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})", mcp::kInvalidRequest, nullptr},
      // Every answer echoes its id: a string id is held short enough for the answer's line.
      {R"({"jsonrpc":"2.0","id":")" + std::string(300, 'i') + R"(","method":"ping"})", mcp::kInvalidRequest,
       nullptr},
      {Json{{"jsonrpc", "2.0"}, {"id", std::string(200, '"')}, {"method", "ping"}}.dump(),
       mcp::kInvalidRequest, nullptr},
      {R"({"jsonrpc":"2.0","id":9})", mcp::kInvalidRequest, 9},
      {R"({"jsonrpc":"2.0","id":1,"method":"resources/list"})", mcp::kMethodNotFound, 1},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":[1]})", mcp::kInvalidParams, 1},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{}})", mcp::kInvalidParams, 1},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":3}})", mcp::kInvalidParams, 1},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":[1]}})",
       mcp::kInvalidParams, 1},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":"x"}})",
       mcp::kInvalidParams, 1},
  };
  for (const Case& c : cases) {
    Json response = answer(c.line);
    EXPECT_EQ(response["jsonrpc"], "2.0") << c.line;
    EXPECT_EQ(response["error"]["code"], c.code) << c.line;
    EXPECT_EQ(response["id"], c.id) << c.line;
    EXPECT_FALSE(response.contains("result")) << c.line;
  }
  // Every case is refused before the tool handler runs.
  EXPECT_TRUE(calls.empty());
}

TEST_F(ProtocolTest, ToolFailuresAreMarkedAsErrors) {
  Json ok = answer(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo"}})");
  // isError is present and false on a normal result, not left out.
  EXPECT_EQ(ok["result"]["isError"], false);
  Json failed = answer(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"fail"}})");
  EXPECT_EQ(failed["result"]["isError"], true);
  // A failed call still carries the handler's content along with the error flag.
  EXPECT_EQ(failed["result"]["content"][0]["text"], "fail:{}");
}

TEST_F(ProtocolTest, DeepNestingIsRefusedWithItsIdAndTheServerGoesOn) {
  // nested(n) gives n opening brackets followed by n closing ones, so the result is balanced JSON
  // n levels deep.
  auto nested = [](int levels) {
    return std::string(static_cast<std::size_t>(levels), '[') +
           std::string(static_cast<std::size_t>(levels), ']');
  };
  // Deep enough to overflow the stack of any recursive walk of the value.
  for (const std::string& deep :
       {nested(200000), "{\"a\":" + nested(mcp::kMaxNestingDepth) + "}",
        std::string(300000, '{')}) {
    // Each deep value sits inside a tools/call, so a refusal has to recover id 7 without walking
    // the whole value.
    const std::string line =
        R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"echo","arguments":{"x":)" +
        deep + "}}}";
    Json response = answer(line);
    EXPECT_TRUE(response.contains("error")) << line.substr(0, 200);
    // Balanced nesting over the limit is an invalid request whose message names kMaxNestingDepth;
    // the unclosed braces are a parse error.
    if (response["error"]["code"] == mcp::kInvalidRequest) {
      EXPECT_EQ(response["id"], 7);
      EXPECT_NE(response["error"]["message"].get<std::string>().find(
                    std::to_string(mcp::kMaxNestingDepth)),
                std::string::npos);
    } else {
      // Unbalanced brackets are simply not JSON.
      EXPECT_EQ(response["error"]["code"], mcp::kParseError);
    }
  }
  EXPECT_TRUE(calls.empty());
  // Nesting within the limit passes whole.
  const std::string fits = nested(mcp::kMaxNestingDepth - 4);
  Json called = answer(
      R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"echo","arguments":{"x":)" +
      fits + "}}}");
  // The expected text is rebuilt by parsing the same nested string and dumping it compactly,
  // exactly as the echo handler does.
  EXPECT_EQ(called["result"]["content"][0]["text"], "echo:{\"x\": " + quarno::dumps_compact(Json::parse(fits)) + "}");
}

TEST_F(ProtocolTest, AFailingHandlerBecomesAnInternalError) {
  // Replacing the list handler with one that throws shows the exception becomes an answer instead
  // of escaping handle_line.
  server.list_tools([]() -> std::vector<mcp::Tool> { throw std::runtime_error("boom"); });
  Json response = answer(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  EXPECT_EQ(response["error"]["code"], mcp::kInternalError);
  // The server keeps answering afterwards.
  EXPECT_EQ(answer(R"({"jsonrpc":"2.0","id":2,"method":"ping"})")["result"], Json::object());
}

// Feeds `input` through a transport into a collector and returns what arrived.
std::vector<mcp::Incoming> read_through(const std::string& input, std::size_t limit) {
  // The transport reads the pipe's read end and has no output descriptor (-1); the test writes the
  // other end itself.
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::vector<mcp::Incoming> received;
  bool ended = false;
  {
    // The transport lives in this inner scope so it is destroyed before the read end it reads is
    // closed.
    mcp::StdioTransport transport(fds[0], -1, limit);
    transport.start([&](mcp::Incoming in) { received.push_back(std::move(in)); },
                    [&]() { ended = true; });
    // Written in small pieces so lines straddle reads.
    for (std::size_t at = 0; at < input.size(); at += 7) {
      std::string piece = input.substr(at, 7);
      EXPECT_EQ(::write(fds[1], piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    }
    ::close(fds[1]);
    run_until([&]() { return ended; });
  }
  ::close(fds[0]);
  return received;
}

TEST(StdioTransport, SplitsLinesAndFlagsOversizedOnes) {
  const std::string big(100, 'x');
  // With a 64-byte limit: "first\r\n" loses its \r, the empty and the blank-only lines yield
  // nothing, the 100-byte line is flagged oversized, and the final text without a newline is still
  // delivered at end of input, five messages in all.
  auto got = read_through("first\r\n\n  \nsecond line\n" + big + "\nthird\nlast-no-newline", 64);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].line, "first");
  EXPECT_EQ(got[1].line, "second line");
  EXPECT_TRUE(got[2].oversized);
  EXPECT_EQ(got[3].line, "third");
  EXPECT_FALSE(got[3].oversized);
  EXPECT_EQ(got[4].line, "last-no-newline");
}

TEST(StdioTransport, StopsReadingWhileManyMessagesWaitForTheLoop) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Each line is 4097 bytes, so 400 of them are about 1.6 MB.
  const std::string line = std::string(4096, 'x') + "\n";
  const std::size_t lines = 400;  // far more than the queue and the pipe hold
  std::atomic<std::size_t> written{0};
  // Writes block once the pipe is full, so they run on their own thread while the test waits.
  std::thread writer([&]() {
    for (std::size_t i = 0; i < lines; ++i) {
      if (::write(fds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) return;
      ++written;
    }
    ::close(fds[1]);
  });
  std::size_t received = 0;
  bool ended = false;
  {
    mcp::StdioTransport transport(fds[0], -1);
    transport.start([&](mcp::Incoming) { ++received; }, [&]() { ended = true; });
    // The loop is not running: the reader must stop taking input.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Fewer than half the lines written after 300 ms shows the reader stopped taking input while
    // the loop could not deliver, instead of buffering everything.
    EXPECT_LT(written.load(), lines / 2);
    run_until([&]() { return ended; });
  }
  writer.join();
  ::close(fds[0]);
  // Once the loop runs, every line arrives.
  EXPECT_EQ(received, lines);
}

// A message is held until whoever answers it lets go (its answer written):
// while the answers of too many wait, as for a client that does not read,
// the reader takes no more, and it goes on once they are let go.
TEST(StdioTransport, StopsReadingWhileTooManyMessagesAreHeld) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::size_t lines = 200;
  std::thread writer([&]() {
    for (std::size_t i = 0; i < lines; ++i) {
      if (::write(fds[1], "{}\n", 3) != 3) return;
    }
    ::close(fds[1]);
  });
  // Each Incoming carries a hold; moving it into this vector keeps that message held after the
  // callback returns.
  std::vector<std::shared_ptr<void>> held;
  std::size_t received = 0;
  bool letting_go = false;
  bool ended = false;
  {
    mcp::StdioTransport transport(fds[0], -1);
    transport.start(
        [&](mcp::Incoming in) {
          ++received;
          // After letting_go is set, holds are not stored, so each message is let go as its
          // callback ends.
          if (!letting_go) held.push_back(std::move(in.hold));
        },
        [&]() { ended = true; });
    // The reader must deliver exactly kMaxHeldMessages and then stop while they are all held.
    run_until([&]() { return received == mcp::kMaxHeldMessages; });
    bool waited = false;
    // The timer keeps the loop running for 300 ms, giving any further message time to arrive if
    // the reader had not stopped.
    asio::steady_timer timer(event_loop(), std::chrono::milliseconds(300));
    timer.async_wait([&](const std::error_code&) { waited = true; });
    run_until([&]() { return waited; });
    EXPECT_EQ(received, mcp::kMaxHeldMessages);
    letting_go = true;
    // Dropping the stored holds lets the reader go on to the remaining lines.
    held.clear();
    run_until([&]() { return ended; });
  }
  writer.join();
  ::close(fds[0]);
  EXPECT_EQ(received, lines);
}

TEST(StdioTransport, OversizedAnswerIsAnInvalidRequest) {
  mcp::Server server("dunvo-quarno");
  // The answer for a line over the limit carries a null id, since the line itself is never parsed.
  Json response = Json::parse(server.oversized_answer(64));
  EXPECT_EQ(response["error"]["code"], mcp::kInvalidRequest);
  EXPECT_TRUE(response["id"].is_null());
}

TEST(StdioTransport, WritesOneLinePerMessage) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    // No input descriptor is given; this transport only writes.
    mcp::StdioTransport transport(-1, fds[1]);
    transport.write_line(R"({"a": 1})");
    transport.write_line(R"({"b": 2})");
  }
  ::close(fds[1]);
  char buffer[64];
  // The two lines are 18 bytes, well under the 64-byte buffer, so one read returns both.
  ssize_t got = ::read(fds[0], buffer, sizeof buffer);
  ::close(fds[0]);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)), "{\"a\": 1}\n{\"b\": 2}\n");
}

}  // namespace

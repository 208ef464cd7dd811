// The MCP protocol layer: JSON-RPC answers for every kind of message, and the
// line-framed transport over pipes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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

struct ProtocolTest : ::testing::Test {
  ProtocolTest() : server("dunvo-quarno") {
    server.list_tools([]() {
      return std::vector<mcp::Tool>{
          {"echo", "Echo the arguments.", Json{{"type", "object"}}, Json{{"readOnlyHint", true}}}};
    });
    server.call_tool([this](const std::string& name, const Json& arguments) {
      calls.push_back(name);
      return mcp::CallToolResult{{{"text", name + ":" + quarno::dumps_compact(arguments)}},
                                 name == "fail"};
    });
  }

  Json answer(const std::string& line) {
    auto text = server.handle_line(line);
    EXPECT_TRUE(text.has_value()) << line;
    if (!text) return nullptr;
    EXPECT_EQ(text->find('\n'), std::string::npos);
    return Json::parse(*text);
  }

  mcp::Server server;
  std::vector<std::string> calls;
};

TEST_F(ProtocolTest, InitializeNegotiatesTheProtocolVersion) {
  struct Case {
    Json requested;
    std::string agreed;
  };
  for (const Case& c : {Case{"2025-06-18", "2025-06-18"}, Case{"2025-03-26", "2025-03-26"},
                        Case{"2024-11-05", "2024-11-05"}, Case{"1999-01-01", "2025-11-25"},
                        Case{nullptr, "2025-11-25"}}) {
    Json request = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
                    {"params", {{"protocolVersion", c.requested}, {"capabilities", Json::object()}}}};
    Json response = answer(request.dump());
    EXPECT_EQ(response["id"], 1);
    EXPECT_EQ(response["result"]["protocolVersion"], c.agreed) << c.requested;
    EXPECT_EQ(response["result"]["serverInfo"]["name"], "dunvo-quarno");
    EXPECT_TRUE(response["result"]["capabilities"].contains("tools"));
  }
}

TEST_F(ProtocolTest, NotificationsAndResponsesGetNoAnswer) {
  EXPECT_FALSE(server.handle_line(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
  EXPECT_FALSE(server.handle_line(
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":3}})"));
  EXPECT_FALSE(server.handle_line(R"({"jsonrpc":"2.0","id":7,"result":{}})"));
}

TEST_F(ProtocolTest, PingListAndCall) {
  EXPECT_EQ(answer(R"({"jsonrpc":"2.0","id":"a","method":"ping"})")["result"], Json::object());

  Json listed = answer(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
  ASSERT_EQ(listed["result"]["tools"].size(), 1u);
  EXPECT_EQ(listed["result"]["tools"][0]["name"], "echo");
  EXPECT_EQ(listed["result"]["tools"][0]["inputSchema"]["type"], "object");
  EXPECT_EQ(listed["result"]["tools"][0]["annotations"]["readOnlyHint"], true);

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
  EXPECT_TRUE(calls.empty());
}

TEST_F(ProtocolTest, ToolFailuresAreMarkedAsErrors) {
  Json ok = answer(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo"}})");
  EXPECT_EQ(ok["result"]["isError"], false);
  Json failed = answer(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"fail"}})");
  EXPECT_EQ(failed["result"]["isError"], true);
  EXPECT_EQ(failed["result"]["content"][0]["text"], "fail:{}");
}

TEST_F(ProtocolTest, DeepNestingIsRefusedWithItsIdAndTheServerGoesOn) {
  auto nested = [](int levels) {
    return std::string(static_cast<std::size_t>(levels), '[') +
           std::string(static_cast<std::size_t>(levels), ']');
  };
  // Deep enough to overflow the stack of any recursive walk of the value.
  for (const std::string& deep :
       {nested(200000), "{\"a\":" + nested(mcp::kMaxNestingDepth) + "}",
        std::string(300000, '{')}) {
    const std::string line =
        R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"echo","arguments":{"x":)" +
        deep + "}}}";
    Json response = answer(line);
    EXPECT_TRUE(response.contains("error")) << line.substr(0, 200);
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
  EXPECT_EQ(called["result"]["content"][0]["text"], "echo:{\"x\": " + quarno::dumps_compact(Json::parse(fits)) + "}");
}

TEST_F(ProtocolTest, AFailingHandlerBecomesAnInternalError) {
  server.list_tools([]() -> std::vector<mcp::Tool> { throw std::runtime_error("boom"); });
  Json response = answer(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  EXPECT_EQ(response["error"]["code"], mcp::kInternalError);
  // The server keeps answering afterwards.
  EXPECT_EQ(answer(R"({"jsonrpc":"2.0","id":2,"method":"ping"})")["result"], Json::object());
}

// Feeds `input` through a transport into a collector and returns what arrived.
std::vector<mcp::Incoming> read_through(const std::string& input, std::size_t limit) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::vector<mcp::Incoming> received;
  bool ended = false;
  {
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
  const std::string line = std::string(4096, 'x') + "\n";
  const std::size_t lines = 400;  // far more than the queue and the pipe hold
  std::atomic<std::size_t> written{0};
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
    EXPECT_LT(written.load(), lines / 2);
    run_until([&]() { return ended; });
  }
  writer.join();
  ::close(fds[0]);
  EXPECT_EQ(received, lines);
}

TEST(StdioTransport, OversizedAnswerIsAnInvalidRequest) {
  mcp::Server server("dunvo-quarno");
  Json response = Json::parse(server.oversized_answer(64));
  EXPECT_EQ(response["error"]["code"], mcp::kInvalidRequest);
  EXPECT_TRUE(response["id"].is_null());
}

TEST(StdioTransport, WritesOneLinePerMessage) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    mcp::StdioTransport transport(-1, fds[1]);
    transport.write_line(R"({"a": 1})");
    transport.write_line(R"({"b": 2})");
  }
  ::close(fds[1]);
  char buffer[64];
  ssize_t got = ::read(fds[0], buffer, sizeof buffer);
  ::close(fds[0]);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)), "{\"a\": 1}\n{\"b\": 2}\n");
}

}  // namespace

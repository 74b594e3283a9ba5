// The input side of the MCP transport: frames cut from a real pipe at their limit (a longer
// line skipped to its line feed), and each frame read as a client message, skipped, or refused.
#include "mcp/messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mcp/stdio.h"

namespace tamberlyn::mcp {
namespace {

// Every frame of `input`, read from a pipe the way standard input is read; a line skipped as
// too long shows as "<skipped N>".
std::vector<std::string> read_frames(const std::string& input, std::size_t limit = kMaxFrameBytes) {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < input.size()) {
      const ssize_t n = ::write(fds[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
  });
  std::vector<std::string> frames;
  FrameReader reader(fds[0], limit);
  std::string frame;
  for (;;) {
    const FrameReader::Status status = reader.next(frame);
    if (status == FrameReader::Status::End) break;
    frames.push_back(status == FrameReader::Status::Frame
                         ? frame
                         : "<skipped " + std::to_string(reader.skipped_bytes()) + ">");
  }
  writer.join();
  ::close(fds[0]);
  return frames;
}

TEST(FrameReader, CutsFramesAtTheirLimit) {
  const std::string at_limit(kMaxFrameBytes, 'a');
  const std::string over = "<skipped " + std::to_string(kMaxFrameBytes + 1) + ">";
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> frames;
  };
  const Case cases[] = {
      {"empty input", "", {}},
      {"two lines", "a\nb\n", {"a", "b"}},
      {"CRLF", "a\r\nb\r\n", {"a", "b"}},
      {"only one CR dropped", "a\r\r\n", {"a\r"}},
      {"last line without LF", "a\nb", {"a", "b"}},
      {"last line ends in a lone CR", "a\nb\r", {"a", "b"}},
      {"a lone CR at the end is no frame", "a\n\r", {"a"}},
      {"a CR inside a line stays", "a\rb\n", {"a\rb"}},
      {"empty line", "\n", {""}},
      {"exactly the limit", at_limit + "\nb\n", {at_limit, "b"}},
      {"exactly the limit at the end", at_limit, {at_limit}},
      {"one byte over, then a line", at_limit + "a\nb\n", {over, "b"}},
      {"the limit with CRLF", at_limit + "\r\n", {over}},
      {"over the limit without LF", at_limit + "aaaa", {"<skipped 65540>"}},
      {"a long frame after a short one", "x\n" + at_limit + "a", {"x", over}},
      {"a line of many reads, then lines",
       std::string(10 * kMaxFrameBytes + 3, 'z') + "\nb\nc",
       {"<skipped " + std::to_string(10 * kMaxFrameBytes + 3) + ">", "b", "c"}},
      {"two long lines in a row",
       at_limit + "a\n" + at_limit + "b\r\nend\n",
       {over, "<skipped 65538>", "end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_frames(c.input), c.frames);
  }
}

TEST(FrameReader, FindsLinesAcrossManyReads) {
  std::string input;
  std::vector<std::string> expected;
  for (int i = 0; i < 2000; ++i) {
    expected.push_back(std::string(static_cast<std::size_t>(i % 97), 'x') + std::to_string(i));
    input += expected.back() + (i % 3 == 0 ? "\r\n" : "\n");
  }
  EXPECT_EQ(read_frames(input), expected);
}

TEST(DecodeClientFrame, SortsFramesIntoMessagesSkipsAndEnds) {
  using V = FrameVerdict;
  using K = MessageKind;
  struct Case {
    const char* name;
    std::string frame;
    V verdict;
    K kind = K::Request;
  };
  const Case cases[] = {
      {"request", R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", V::Message},
      {"request with a string id", R"({"jsonrpc":"2.0","id":"a","method":"ping"})", V::Message},
      {"byte-order mark", "\xEF\xBB\xBF{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}",
       V::Message},
      {"unknown request method", R"({"jsonrpc":"2.0","id":1,"method":"tasks/get"})", V::Message},
      {"server request method", R"({"jsonrpc":"2.0","id":1,"method":"sampling/createMessage"})",
       V::Message},
      {"initialize",
       R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"c","version":"1"}}})",
       V::Message},
      {"notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", V::Message,
       K::Notification},
      {"cancellation",
       R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":3}})",
       V::Message, K::Notification},
      {"response", R"({"jsonrpc":"2.0","id":5,"result":{}})", V::Message, K::Response},
      {"error", R"({"jsonrpc":"2.0","id":5,"error":{"code":-1,"message":"x"}})", V::Message,
       K::Error},
      // Passed over.
      {"unknown notification", R"({"jsonrpc":"2.0","method":"foo/bar"})", V::Skip},
      {"unknown notifications/ method", R"({"jsonrpc":"2.0","method":"notifications/foo"})",
       V::Skip},
      {"unknown notifications/ method with a bad id",
       R"({"jsonrpc":"2.0","id":null,"method":"notifications/foo"})", V::Skip},
      {"wrong version, unknown method", R"({"jsonrpc":"1.0","method":"foo"})", V::Skip},
      // The end of the input.
      {"not JSON", "hello", V::Invalid},
      {"empty", "", V::Invalid},
      {"two values", R"({"jsonrpc":"2.0","id":1,"method":"ping"} {})", V::Invalid},
      {"array", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", V::Invalid},
      {"no method", R"({"jsonrpc":"2.0","id":1})", V::Invalid},
      {"method not a string", R"({"jsonrpc":"2.0","id":1,"method":7})", V::Invalid},
      {"a server notification", R"({"jsonrpc":"2.0","method":"notifications/message"})",
       V::Invalid},
      {"cancellation without its id", R"({"jsonrpc":"2.0","method":"notifications/cancelled"})",
       V::Invalid},
      {"a request method without id", R"({"jsonrpc":"2.0","method":"tools/list"})", V::Invalid},
      {"wrong version", R"({"jsonrpc":"1.0","id":1,"method":"ping"})", V::Invalid},
      {"fractional id", R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", V::Invalid},
      {"initialize without clientInfo",
       R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{}}})",
       V::Invalid},
      {"tool call without name", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{}})",
       V::Invalid},
      {"tool arguments not an object",
       R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x","arguments":[]}})",
       V::Invalid},
      {"_meta not an object",
       R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"_meta":1}})", V::Invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedFrame d = decode_client_frame(c.frame);
    EXPECT_EQ(d.verdict, c.verdict);
    if (c.verdict == V::Message) {
      EXPECT_EQ(d.message.kind, c.kind);
    }
  }
}

TEST(DecodeClientFrame, KeepsTheIdAndReportsRepeatedKeys) {
  const DecodedFrame d = decode_client_frame(
      R"({"jsonrpc":"2.0","id":"x-1","method":"tools/call","params":{"name":"a","arguments":{"k":1,"k":2}}})");
  ASSERT_EQ(d.verdict, FrameVerdict::Message);
  EXPECT_EQ(d.message.id, json::Value("x-1"));
  EXPECT_EQ(d.message.method, "tools/call");
  EXPECT_EQ(d.message.repeated_keys, std::vector<std::string>{"/params/arguments/k"});
}

// A line too long to read keeps its first and last few KB, the only places its id is looked
// for; the id written first (as rmcp does) and last (as the TypeScript SDK does) are found.
TEST(OversizedLineId, FoundOnlyAsATopLevelStringOrIntegerInTheKeptBytes) {
  const std::string big = "\"" + std::string(100'000, 'x') + "\"";
  const std::string params = R"("params":{"name":"tamberlyn_project","arguments":{"c":)" + big +
                             "}}";
  // The kept bytes of `line` as the reader keeps them.
  auto id_of_line = [](const std::string& line) {
    const std::size_t kept = FrameReader::kKeptBytes;
    const std::string head = line.substr(0, kept);
    const std::string tail = line.size() > kept ? line.substr(line.size() - kept) : line;
    auto id = find_oversized_line_id(head, tail);
    return id ? std::string(json::write_compact(*id).data(), json::write_compact(*id).size())
              : std::string("none");
  };
  struct Case {
    const char* name;
    std::string line;
    std::string id;
  };
  const Case cases[] = {
      {"id first", R"({"jsonrpc":"2.0","id":7,"method":"tools/call",)" + params + "}", "7"},
      {"id last", R"({"method":"tools/call",)" + params + R"(,"jsonrpc":"2.0","id":12})", "12"},
      {"id last, spaces and CR", R"({"method":"x",)" + params + " , \"id\" : \"r-1\" }\r",
       "\"r-1\""},
      {"byte-order mark", "\xEF\xBB\xBF{\"id\":3," + params + "}", "3"},
      {"negative id", R"({"id":-4,)" + params + "}", "-4"},
      {"string id with escapes", R"({"id":"a\"b\\",)" + params + "}", R"("a\"b\\")"},
      {"escaped key", R"({"\u0069d":5,)" + params + "}", "5"},
      {"both agree", R"({"id":9,)" + params + R"(,"id":9})", "9"},
      {"id after a nested value", R"({"meta":{"id":1,"x":[1,{"id":2}]},"id":3,)" + params + "}",
       "3"},
      {"last member escaped quote before id",
       R"({"method":"x",)" + params + R"(,"k":"\",\"id\":4"})", "none"},
      {"both differ", R"({"id":1,)" + params + R"(,"id":2})", "none"},
      {"fractional id", R"({"id":1.5,)" + params + "}", "none"},
      {"exponent id", R"({"method":"x",)" + params + R"(,"id":1e3})", "none"},
      {"null id", R"({"id":null,)" + params + "}", "none"},
      {"object id", R"({"id":{"n":1},)" + params + "}", "none"},
      {"boolean id last", R"({"method":"x",)" + params + R"(,"id":true})", "none"},
      {"only a nested id", R"({"method":"x","params":{"id":1,"c":)" + big + "}}", "none"},
      {"id inside a string", R"({"method":"x","note":"\"id\":1",)" + params + "}", "none"},
      {"id past the kept head", R"({"method":"x",)" + params + R"(,"id":1,"jsonrpc":"2.0"})",
       "none"},
      {"not an object", R"([{"id":1},)" + big + "]", "none"},
      {"leading garbage", R"(x{"id":1,)" + params + "}", "none"},
      {"unterminated at the end", R"({"method":"x",)" + params + R"(,"id":1)", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(id_of_line(c.line), c.id);
  }
}

TEST(FrameReader, KeepsTheEndsOfASkippedLine) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const std::string line = "{\"id\":1," + std::string(200'000, 'm') + ",\"id\":2}";
  std::thread writer([&] {
    const std::string input = line + "\r\nnext\n";
    std::size_t done = 0;
    while (done < input.size()) {
      const ssize_t n = ::write(fds[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
  });
  FrameReader reader(fds[0]);
  std::string frame;
  EXPECT_EQ(reader.next(frame), FrameReader::Status::TooLong);
  EXPECT_EQ(reader.skipped_head(), line.substr(0, FrameReader::kKeptBytes));
  EXPECT_EQ(reader.skipped_tail(),
            (line + "\r").substr(line.size() + 1 - FrameReader::kKeptBytes));
  EXPECT_EQ(reader.next(frame), FrameReader::Status::Frame);
  EXPECT_EQ(frame, "next");
  writer.join();
  ::close(fds[0]);
}

TEST(ReplyMessages, EchoTheIdAsSent) {
  auto text = [](const SecretString& s) { return std::string(s.data(), s.size()); };
  EXPECT_EQ(text(write_result_message(json::Value("7"), "{}")),
            R"({"jsonrpc":"2.0","id":"7","result":{}})");
  EXPECT_EQ(text(write_error_message(json::Value(std::int64_t{-3}),
                                     RpcError{kMethodNotFound, "a\"b", std::nullopt})),
            R"({"jsonrpc":"2.0","id":-3,"error":{"code":-32601,"message":"a\"b"}})");
  EXPECT_EQ(text(write_error_message(json::Value(std::uint64_t{9}),
                                     RpcError{kUnsupportedProtocolVersion, "m", R"({"x":1})"})),
            R"({"jsonrpc":"2.0","id":9,"error":{"code":-32022,"message":"m","data":{"x":1}}})");
}

}  // namespace
}  // namespace tamberlyn::mcp

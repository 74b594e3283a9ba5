// A session over real pipes with a broker that holds its answers: replies come out of order,
// a cancelled call is never answered, the session does not wait for notifications/initialized,
// a bad line is answered and the session goes on, and the end of the input ends the session
// while a call is still held.
#include "mcp/session.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"
#include "mcp/connection_fixture.h"

namespace tamberlyn::mcp {
namespace {

using namespace std::chrono_literals;

using mcp_test::kConnection;

// Stop commands wait until released; everything else answers at once.
class HoldingBroker final : public BrokerCalls {
 public:
  broker::ExecutionReceipt call(const broker::ExecutionCommand& command,
                                const std::optional<Uuid>&,
                                const std::optional<Uuid>& request_id) override {
    if (command.kind() == broker::CommandKind::Stop) {
      std::unique_lock lock(mutex_);
      ++held_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
    }
    broker::ExecutionReceipt r;
    r.request_id = request_id.value_or(Uuid{});
    r.code = ai::BrokerStatusCode::Accepted;
    return r;
  }
  std::string connection_check(const std::optional<Uuid>&, const std::optional<Uuid>&,
                               bool) override {
    return "{}";
  }

  void wait_held(int count) {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, 10s, [&] { return held_ >= count; }));
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;
  bool released_ = false;
};

// The server on one side of two pipes, the test on the other.
class Pipes {
 public:
  Pipes() {
    EXPECT_EQ(::pipe2(in_, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out_, O_CLOEXEC), 0);
  }
  ~Pipes() {
    for (int fd : {in_[0], in_[1], out_[0], out_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }

  int server_input() const { return in_[0]; }
  int server_output() const { return out_[1]; }

  void send(std::string_view line) {
    const std::string text = std::string(line) + "\n";
    ASSERT_EQ(::write(in_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void close_input() {
    if (in_[1] >= 0) ::close(in_[1]);
    in_[1] = -1;
  }
  void close_server_output() {
    ::close(out_[1]);
    out_[1] = -1;
  }

  // The next reply line, or empty when none comes within the time.
  std::string reply(std::chrono::milliseconds within = 10s) {
    for (;;) {
      if (const auto lf = buffer_.find('\n'); lf != std::string::npos) {
        std::string line = buffer_.substr(0, lf);
        buffer_.erase(0, lf + 1);
        return line;
      }
      pollfd p{out_[0], POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(within.count())) <= 0) return "";
      char chunk[4096];
      const ssize_t n = ::read(out_[0], chunk, sizeof(chunk));
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int in_[2] = {-1, -1};
  int out_[2] = {-1, -1};
  std::string buffer_;
};

// Standard error as a pipe, read once its writer is gone.
class ErrorPipe {
 public:
  ErrorPipe() { EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0); }
  ~ErrorPipe() {
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  int server_side() const { return fds_[1]; }
  std::string read_all() {
    ::close(fds_[1]);
    fds_[1] = -1;
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = ::read(fds_[0], chunk, sizeof chunk)) > 0;) {
      text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
  }

 private:
  int fds_[2] = {-1, -1};
};

constexpr std::string_view kInitialize =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";

std::string stop_call(int id) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"tools/call","params":{"name":"tamberlyn_stop","arguments":{"attempt_id":"0190f5f4-8a8e-7c6a-9f2d-3f1c2b4a5d6e"}}})";
}

std::string ping(int id) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})";
}

json::Value id_of(const std::string& line) {
  auto v = json::parse(line);
  EXPECT_TRUE(v) << line;
  return v ? (*v)["id"] : json::Value();
}

struct Session : testing::Test {
  std::shared_ptr<HoldingBroker> broker = std::make_shared<HoldingBroker>();
  Pipes pipes;
  ErrorPipe errors;
  std::unique_ptr<Runtime> runtime = std::move(Runtime::start()).value();
  std::future<bool> served;

  void start(std::chrono::milliseconds drain = 1000ms) {
    McpServeOptions options{.connection_id = kConnection,
                            .input_fd = pipes.server_input(),
                            .output_fd = pipes.server_output(),
                            .error_fd = errors.server_side(),
                            .broker = broker,
                            .drain = drain};
    served = std::async(std::launch::async, [this, options] {
      const bool ok = serve_mcp_stdio(*runtime, options);
      return ok;
    });
  }

  void TearDown() override {
    // A failed test must not leave the session waiting for input.
    pipes.close_input();
    broker->release();
    if (served.valid()) served.wait();
    runtime->shutdown(1s);
  }
};

TEST_F(Session, RepliesAsTheyAreReadyAndDropsCancelledCalls) {
  start();
  pipes.send(kInitialize);
  ASSERT_NE(pipes.reply().find("\"protocolVersion\":\"2025-06-18\""), std::string::npos);
  // No notifications/initialized: the session is open already.
  pipes.send(stop_call(1));
  pipes.send(stop_call(2));
  broker->wait_held(2);
  pipes.send(ping(3));
  EXPECT_EQ(id_of(pipes.reply()), json::Value(std::uint64_t{3}));
  pipes.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1,"reason":"user"}})");
  pipes.send(ping(4));
  EXPECT_EQ(id_of(pipes.reply()), json::Value(std::uint64_t{4}));
  broker->release();
  const std::string held = pipes.reply();
  EXPECT_EQ(id_of(held), json::Value(std::uint64_t{2}));
  EXPECT_NE(held.find(R"(\"code\":\"ACCEPTED\")"), std::string::npos) << held;
  // Nothing for the cancelled call.
  pipes.send(ping(5));
  EXPECT_EQ(id_of(pipes.reply()), json::Value(std::uint64_t{5}));
  pipes.close_input();
  EXPECT_TRUE(served.get());
}

TEST_F(Session, EndOfInputEndsTheSessionWhileACallIsHeld) {
  start(50ms);
  pipes.send(kInitialize);
  ASSERT_FALSE(pipes.reply().empty());
  pipes.send(stop_call(1));
  broker->wait_held(1);
  pipes.close_input();
  EXPECT_EQ(served.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(served.get());
  broker->release();
  // The held call was abandoned with the session.
  EXPECT_EQ(pipes.reply(300ms), "");
}

// The answers made here need only the processor: the end of the input waits for each of them,
// however long a loaded machine takes, and the grace applies to the tool bodies alone.
TEST_F(Session, EndOfInputWaitsForTheAnswersMadeHereNotForHeldCalls) {
  start(0ms);
  pipes.send(kInitialize);
  ASSERT_FALSE(pipes.reply().empty());
  pipes.send(stop_call(1));
  broker->wait_held(1);
  constexpr int kPings = 200;
  for (int id = 2; id < 2 + kPings; ++id) pipes.send(ping(id));
  pipes.send(R"({"jsonrpc":"2.0","id":"list","method":"tools/list"})");
  pipes.close_input();
  EXPECT_EQ(served.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(served.get());
  broker->release();
  std::set<std::string> answered;
  for (std::string line; !(line = pipes.reply(300ms)).empty();) {
    const SecretString id = json::write_compact(id_of(line));
    answered.emplace(id.data(), id.size());
  }
  EXPECT_EQ(answered.size(), static_cast<std::size_t>(kPings) + 1);
  EXPECT_TRUE(answered.contains("\"list\""));
  EXPECT_FALSE(answered.contains("1")) << "the held call was abandoned with the session";
}

// One bad line, before or after the opening, costs only itself: it is answered with an error
// whose id is null (or a long line's own id when its first bytes hold it) and noted on standard
// error by its length alone, and the next requests (a tool call among them) are answered.
TEST_F(Session, ABadLineIsAnsweredAndTheSessionGoesOn) {
  start();
  pipes.send("{not json");
  EXPECT_EQ(
      pipes.reply(),
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: the line is not a JSON-RPC message"}})");
  pipes.send(kInitialize);
  ASSERT_NE(pipes.reply().find("\"protocolVersion\""), std::string::npos);
  pipes.send(std::string(70'000, ' ') + R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  EXPECT_EQ(
      pipes.reply(),
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: the line is longer than 65536 bytes"}})");
  // A tool call too long to read whose first bytes hold its id: answered under that id.
  pipes.send(R"({"jsonrpc":"2.0","id":"big","method":"tools/call","params":{"arguments":{"c":")" +
             std::string(70'000, 'x') + R"("}}})");
  EXPECT_EQ(
      pipes.reply(),
      R"({"jsonrpc":"2.0","id":"big","error":{"code":-32600,"message":"Invalid Request: the line is longer than 65536 bytes"}})");
  pipes.send(
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"tamberlyn_status"}})");
  EXPECT_EQ(
      pipes.reply(),
      R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"{}"}],"isError":false}})");
  pipes.send("[1,2]");
  EXPECT_EQ(id_of(pipes.reply()), json::Value(nullptr));
  pipes.send(ping(3));
  EXPECT_EQ(id_of(pipes.reply()), json::Value(std::uint64_t{3}));
  pipes.close_input();
  EXPECT_TRUE(served.get());
  EXPECT_EQ(errors.read_all(),
            "MCP 입력 줄을 해석하지 못해 건너뛰었습니다 (9바이트)\n"
            "MCP 입력 줄이 65,536바이트를 넘어 건너뛰었습니다 (70040바이트)\n"
            "MCP 입력 줄이 65,536바이트를 넘어 건너뛰었습니다 (70082바이트)\n"
            "MCP 입력 줄을 해석하지 못해 건너뛰었습니다 (5바이트)\n");
}

TEST_F(Session, OpeningFailsOnANotificationFirst) {
  start();
  pipes.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  pipes.send(std::string(kInitialize));
  EXPECT_FALSE(served.get());
  pipes.close_server_output();
  EXPECT_EQ(pipes.reply(300ms), "");
}

TEST(RuntimeTest, BlockingWorkRunsBesideTheWorkers) {
  auto runtime = std::move(Runtime::start(1)).value();
  std::promise<void> blocked;
  std::promise<void> unblock;
  std::shared_future<void> gate = unblock.get_future().share();
  runtime->spawn_blocking([&, gate] {
    blocked.set_value();
    gate.wait();
  });
  blocked.get_future().wait();
  // The one worker is still free while the blocking work waits.
  std::promise<int> done;
  runtime->spawn([&] { done.set_value(7); });
  EXPECT_EQ(done.get_future().get(), 7);
  unblock.set_value();
  runtime->shutdown(1s);
  // Nothing is taken after shutdown.
  runtime->spawn([] { FAIL() << "ran after shutdown"; });
  runtime->spawn_blocking([] { FAIL() << "ran after shutdown"; });
}

TEST(RuntimeTest, CancelTokensWakeSleepers) {
  CancelToken token;
  EXPECT_TRUE(token.sleep_for(1ms));
  std::thread canceller([token] { token.cancel(); });
  EXPECT_FALSE(token.sleep_for(10s));
  canceller.join();
  EXPECT_TRUE(token.cancelled());
  EXPECT_FALSE(CancelToken().cancelled());
}

}  // namespace
}  // namespace tamberlyn::mcp

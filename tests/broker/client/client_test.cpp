// The client side against real files and a scripted server on a real socket: the descriptor's
// checks, the reply checks, the reply cap, and the peer's user id.
#include "broker/client/client.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "broker/platform/line_io.h"
#include "broker/platform/local_socket.h"
#include "common/json.h"
#include "support/execution_records.h"
#include "support/other_user.h"
#include "support/temp_dir.h"

namespace tamberlyn::broker {
namespace {

using namespace std::chrono_literals;
using test::kRequestId;

constexpr std::uint64_t kNow = 1'700'000'000'000;
const std::string kToken(43, 'T');

class RuntimeDir {
 public:
  RuntimeDir() {
    std::filesystem::create_directory(dir());
    ::chmod(dir().c_str(), 0700);
  }
  std::filesystem::path dir() const { return tmp_.path() / "runtime"; }
  std::string socket() const { return (dir() / "broker.sock").string(); }

  // broker.json with these members (JSON texts) replacing the defaults.
  void write(const std::vector<std::pair<std::string, std::string>>& changes = {},
             const std::string& extra = "") {
    std::vector<std::pair<std::string, std::string>> members = {
        {"protocol", "5"},
        {"endpoint", "\"" + socket() + "\""},
        {"endpoint_kind", "\"filesystem\""},
        {"session_token", "\"" + kToken + "\""},
        {"expires_at_ms", std::to_string(kNow)},
        {"lock_epoch", "4"}};
    for (const auto& [key, value] : changes) {
      for (auto& member : members) {
        if (member.first == key) member.second = value;
      }
    }
    std::string text = "{";
    for (const auto& [key, value] : members) {
      if (text.size() > 1) text += ",";
      text += "\"" + key + "\":" + value;
    }
    text += extra + "}";
    write_raw(text);
  }
  void write_raw(const std::string& text) {
    const auto path = dir() / "broker.json";
    std::filesystem::remove(path);
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), 0600);
  }
  std::expected<RuntimeDescriptor, IoError> load(std::uint64_t now = kNow) const {
    return load_runtime_descriptor(dir(), now);
  }

 private:
  test::TempDir tmp_;
};

std::string message_of(const std::expected<RuntimeDescriptor, IoError>& r) {
  return r ? std::string("ok") : r.error().message;
}

TEST(LoadRuntimeDescriptor, DirectoryAndFileChecks) {
  RuntimeDir rt;
  rt.write();
  EXPECT_EQ(message_of(rt.load()), "ok");

  ::chmod(rt.dir().c_str(), 0750);
  EXPECT_EQ(message_of(rt.load()), kRuntimeDirectoryPermissionsText);
  ::chmod(rt.dir().c_str(), 0700);

  ::chmod((rt.dir() / "broker.json").c_str(), 0640);
  EXPECT_EQ(message_of(rt.load()), kRuntimeFilePermissionsText);
  ::chmod((rt.dir() / "broker.json").c_str(), 0600);

  // A link to a private regular file is still refused.
  std::filesystem::rename(rt.dir() / "broker.json", rt.dir() / "real.json");
  std::filesystem::create_symlink(rt.dir() / "real.json", rt.dir() / "broker.json");
  EXPECT_EQ(message_of(rt.load()), kUnsafeRuntimeFileText);

  RuntimeDir linked;
  std::filesystem::remove(linked.dir());
  std::filesystem::create_symlink(rt.dir(), linked.dir());
  EXPECT_EQ(message_of(linked.load()), kUnsafeRuntimeDirectoryText);

  auto none = load_runtime_descriptor(std::nullopt, kNow);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, IoErrorKind::NotFound);
  EXPECT_EQ(none.error().message, kRuntimeUnavailableText);

  std::filesystem::remove(rt.dir() / "broker.json");
  auto missing = rt.load();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().os_error, ENOENT);
}

TEST(LoadRuntimeDescriptor, ContentTable) {
  RuntimeDir rt;
  const std::string dir = rt.dir().string();
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> changes;
    std::string extra;
    std::string_view expected;
  };
  const std::vector<Row> rows = {
      {"expires now", {}, "", "ok"},
      {"expired a millisecond ago", {{"expires_at_ms", std::to_string(kNow - 1)}}, "",
       kExpiredRuntimeText},
      {"token of 43", {}, "", "ok"},
      {"token of 42", {{"session_token", "\"" + std::string(42, 't') + "\""}}, "",
       kExpiredRuntimeText},
      {"token of 128", {{"session_token", "\"" + std::string(128, 't') + "\""}}, "", "ok"},
      {"token of 129", {{"session_token", "\"" + std::string(129, 't') + "\""}}, "",
       kExpiredRuntimeText},
      {"protocol 6", {{"protocol", "6"}}, "", kExpiredRuntimeText},
      {"kind in another case", {{"endpoint_kind", "\"Filesystem\""}}, "", kExpiredRuntimeText},
      {"empty endpoint", {{"endpoint", "\"\""}}, "", kExpiredRuntimeText},
      {"endpoint of 4,097 bytes", {{"endpoint", "\"/" + std::string(4096, 'e') + "\""}}, "",
       kExpiredRuntimeText},
      {"endpoint in a subdirectory", {{"endpoint", "\"" + dir + "/sub/broker.sock\""}}, "",
       kEndpointOutsideRuntimeText},
      {"bare file name", {{"endpoint", "\"broker.sock\""}}, "", kEndpointOutsideRuntimeText},
      {"doubled separator", {{"endpoint", "\"" + dir + "//broker.sock\""}}, "", "ok"},
      {"another socket in the directory", {{"endpoint", "\"" + dir + "/other.sock\""}}, "",
       kEndpointOutsideRuntimeText},
      {"a socket elsewhere", {{"endpoint", "\"/tmp/broker.sock\""}}, "",
       kEndpointOutsideRuntimeText},
      {"abstract namespace", {{"endpoint_kind", "\"namespaced\""}}, "",
       kEndpointOutsideRuntimeText},
      {"extra member", {}, ",\"x\":1", kInvalidRuntimeText},
      {"token as a number", {{"session_token", "43"}}, "", kInvalidRuntimeText},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    rt.write(row.changes, row.extra);
    EXPECT_EQ(message_of(rt.load()), row.expected);
  }
}

TEST(LoadRuntimeDescriptor, SizeLimit) {
  RuntimeDir rt;
  rt.write();
  std::string text;
  {
    std::ifstream in(rt.dir() / "broker.json", std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string padded = text + std::string(kMaxDescriptorBytes - text.size(), ' ');
  rt.write_raw(padded);
  EXPECT_EQ(message_of(rt.load()), "ok");
  rt.write_raw(padded + " ");
  EXPECT_EQ(message_of(rt.load()), kRuntimeSizeText);
}

TEST(PathsEqual, ByBytesOrComponents) {
  EXPECT_TRUE(paths_equal("/a/b", "/a/b"));
  EXPECT_TRUE(paths_equal("/a//b/", "/a/b"));
  EXPECT_FALSE(paths_equal("/a/b", "a/b"));
  EXPECT_FALSE(paths_equal("/a/b", "/a/b/c"));
  EXPECT_FALSE(paths_equal("/a/B", "/a/b"));
}

// A server on the runtime directory's socket that answers each connection with `reply` (given
// the request line) after `delay`; it records what it read.
class ScriptedServer {
 public:
  ScriptedServer(const std::string& path, std::function<std::string(const std::string&)> reply,
                 std::chrono::milliseconds delay = 0ms)
      : reply_(std::move(reply)), delay_(delay) {
    auto name = make_endpoint_name(path, "filesystem");
    auto listener = listen_local(*name);
    if (!listener) std::abort();
    listener_ = std::move(*listener);
    path_ = path;
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedServer() {
    stop_ = true;
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
    ::unlink(path_.c_str());
  }
  std::string received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void serve() {
    while (!stop_) {
      auto connection = accept_local(listener_.get());
      if (!connection) return;
      // Everything the client sends until it stops sending for a moment.
      auto line = read_request_line(connection->get(), 300ms, nullptr);
      const std::string text = line ? std::string(line->view()) : std::string();
      {
        std::lock_guard lock(mutex_);
        received_ += text;
      }
      if (!line) continue;
      std::this_thread::sleep_for(delay_);
      const std::string answer = reply_(text);
      (void)write_response_line(connection->get(), as_bytes(answer), 5s);
    }
  }

  std::function<std::string(const std::string&)> reply_;
  std::chrono::milliseconds delay_;
  fs::UniqueFd listener_;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::string received_;
};

ExecutionRequest sample_request() {
  ExecutionRequest r;
  r.diagnostics = true;
  r.request_id = kRequestId;
  r.connection_id = test::kIdA;
  r.session_token = SecretString(kToken);
  r.lock_epoch = 4;
  r.command.value = ConnectionStatusCommand{};
  return r;
}

std::string receipt_line(ExecutionReceipt receipt) {
  SecretString out;
  json::Writer writer(out);
  write_execution_receipt(writer, receipt);
  return std::string(out.data(), out.size()) + "\n";
}

struct ClientFixture : ::testing::Test {
  RuntimeDir rt;
  RuntimeDescriptor descriptor() {
    rt.write();
    auto d = rt.load();
    if (!d) std::abort();
    return std::move(*d);
  }
};

TEST_F(ClientFixture, ExecutionRepliesTable) {
  struct Row {
    const char* name;
    std::function<std::string(const std::string&)> reply;
    std::string_view error;  // empty: a receipt
  };
  const auto refusal = [](Uuid id, ai::BrokerStatusCode code) {
    return [id, code](const std::string&) {
      return receipt_line(make_execution_error_receipt(id, code));
    };
  };
  const std::vector<Row> rows = {
      {"DENIED is an answer", refusal(kRequestId, ai::BrokerStatusCode::Denied), ""},
      {"another request id", refusal(test::kIdB, ai::BrokerStatusCode::Ok), kExecutionMismatchText},
      {"protocol 5",
       [](const std::string&) {
         ExecutionReceipt r = make_execution_error_receipt(kRequestId, ai::BrokerStatusCode::Ok);
         r.protocol = 5;
         return receipt_line(r);
       },
       kExecutionMismatchText},
      {"not a receipt", [](const std::string&) { return std::string("{\"x\":1}\n"); },
       kInvalidReceiptText},
      {"closed before a newline", [](const std::string&) { return std::string("{\"protocol\":6"); },
       kExecutionUnreadableText},
      {"a send body of 262,144 escaped bytes",
       [](const std::string&) {
         ExecutionReceipt r = make_execution_error_receipt(kRequestId, ai::BrokerStatusCode::Ok);
         r.send_result = SendResult{200, std::nullopt, std::string(262'144, '\x01'), false, 1, false};
         return receipt_line(r);
       },
       ""},
  };
  const RuntimeDescriptor d = descriptor();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server(rt.socket(), row.reply);
    auto receipt = exchange_execution_request(d, sample_request());
    if (row.error.empty()) {
      ASSERT_TRUE(receipt) << receipt.error().message;
      EXPECT_EQ(receipt->request_id, kRequestId);
    } else {
      ASSERT_FALSE(receipt);
      EXPECT_EQ(receipt.error().message, row.error);
      EXPECT_EQ(receipt.error().kind, IoErrorKind::InvalidData);
    }
  }
}

TEST_F(ClientFixture, TheServerSeesOneLineWithEveryMember) {
  const RuntimeDescriptor d = descriptor();
  ScriptedServer server(rt.socket(), [](const std::string&) {
    return receipt_line(make_execution_error_receipt(kRequestId, ai::BrokerStatusCode::Ok));
  });
  ASSERT_TRUE(exchange_execution_request(d, sample_request()));
  const std::string line = server.received();
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  auto back = parse_execution_request(line);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, sample_request());
}

TEST_F(ClientFixture, RequestSizeIsCheckedBeforeAnythingIsWritten) {
  const RuntimeDescriptor d = descriptor();
  ExecutionRequest base = sample_request();
  base.command.value = FieldsCommand{};
  SecretString out;
  json::Writer writer(out);
  write_execution_request(writer, base);
  // A token long enough to bring the line to exactly 65,535 bytes, then one more.
  const std::size_t fill = kMaxEncodedRequestBytes - out.size() + kToken.size();
  for (std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
    SCOPED_TRACE(extra);
    ScriptedServer server(rt.socket(), [](const std::string&) {
      return receipt_line(make_execution_error_receipt(kRequestId, ai::BrokerStatusCode::Ok));
    });
    ExecutionRequest request = base;
    request.session_token = SecretString(fill + extra, 't');
    auto receipt = exchange_execution_request(d, request);
    if (extra == 0) {
      ASSERT_TRUE(receipt) << receipt.error().message;
      EXPECT_EQ(server.received().size(), kMaxEncodedRequestBytes + 1);
    } else {
      ASSERT_FALSE(receipt);
      EXPECT_EQ(receipt.error().kind, IoErrorKind::InvalidInput);
      EXPECT_EQ(receipt.error().message, kRequestTooLargeText);
      std::this_thread::sleep_for(50ms);
      EXPECT_EQ(server.received(), "");
    }
  }
}

TEST_F(ClientFixture, SilentServerTimesOut) {
  const RuntimeDescriptor d = descriptor();
  ScriptedServer server(rt.socket(), [](const std::string&) { return std::string(); }, 2000ms);
  ExchangeLimits limits;
  limits.read_timeout = 100ms;
  auto receipt = exchange_execution_request(d, sample_request(), limits);
  ASSERT_FALSE(receipt);
  EXPECT_EQ(receipt.error().kind, IoErrorKind::TimedOut);
  EXPECT_EQ(receipt.error().message, kExecutionTimeoutText);
}

std::string agent_line(AgentStatusCode code) {
  SecretString out;
  json::Writer writer(out);
  write_agent_receipt(writer, make_agent_error_receipt(kRequestId, AgentAction::Status, code));
  return std::string(out.data(), out.size());
}

BrokerRequest agent_request() {
  BrokerRequest r;
  r.request_id = kRequestId;
  r.session_token = SecretString(kToken);
  r.lock_epoch = 4;
  return r;
}

TEST_F(ClientFixture, AgentExchangeBothModes) {
  const RuntimeDescriptor d = descriptor();
  {
    ScriptedServer server(rt.socket(), [](const std::string&) {
      return agent_line(AgentStatusCode::Locked);
    });
    auto blocking = exchange_agent_request(d, agent_request());
    ASSERT_TRUE(blocking) << blocking.error().message;
    EXPECT_EQ(blocking->code, AgentStatusCode::Locked);
    auto timed = exchange_agent_request(d, agent_request(), 750ms);
    ASSERT_TRUE(timed) << timed.error().message;
    EXPECT_EQ(timed->code, AgentStatusCode::Locked);
  }
  {
    ScriptedServer server(
        rt.socket(), [](const std::string&) { return agent_line(AgentStatusCode::Ok); }, 300ms);
    auto late = exchange_agent_request(d, agent_request(), 100ms);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind, IoErrorKind::TimedOut);
    EXPECT_EQ(late.error().message, kAgentTimeoutText);
  }
  {
    // A dropped request reaches the client as an empty stream.
    ScriptedServer server(rt.socket(), [](const std::string&) { return std::string(); });
    auto dropped = exchange_agent_request(d, agent_request(), 750ms);
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.error().message, kInvalidReceiptText);
  }
  RuntimeDescriptor odd = d;
  odd.endpoint_kind = "Filesystem";
  auto unsupported = exchange_agent_request(odd, agent_request());
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error().kind, IoErrorKind::InvalidData);
  EXPECT_EQ(unsupported.error().message, kUnsupportedEndpointText);
  auto unsupported_execution = exchange_execution_request(odd, sample_request());
  ASSERT_FALSE(unsupported_execution);
  EXPECT_EQ(unsupported_execution.error().kind, IoErrorKind::InvalidData);
}

TEST_F(ClientFixture, ServerOfAnotherUserGetsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a server as another user";
  const RuntimeDescriptor d = descriptor();
  // Let the other user bind in the directory; the descriptor was checked already.
  ::chmod(rt.dir().parent_path().c_str(), 0711);
  ::chmod(rt.dir().c_str(), 0777);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const std::string path = rt.socket();
  const pid_t child = ::fork();
  if (child == 0) {
    test::become_nobody_or_exit();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = test::unix_socket_address(path);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
    ::chmod(path.c_str(), 0777);
    ::listen(fd, 4);
    if (::write(ready[1], "r", 1) != 1) ::_exit(4);
    test::report_whether_bytes_came(::accept(fd, nullptr, nullptr), report[1]);
  }
  ::close(ready[1]);
  ::close(report[1]);
  char r = 0;
  ASSERT_EQ(::read(ready[0], &r, 1), 1);
  auto receipt = exchange_execution_request(d, sample_request());
  ASSERT_FALSE(receipt);
  EXPECT_EQ(receipt.error().kind, IoErrorKind::PermissionDenied);
  EXPECT_EQ(receipt.error().message, kBrokerPeerText);
  char got = 0;
  EXPECT_EQ(::read(report[0], &got, 1), 1);
  EXPECT_EQ(got, '0') << "the other user's server received bytes";
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(report[0]);
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace tamberlyn::broker

// The broker server inside a headless application (a real vault, the real runtime, keeper and
// server set up by setup_app), reached by the real client, by Python's socket module with
// hand-written lines and by a child process of another user.
#include "app/broker_server/server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/broker_server/app_services.h"
#include "app/broker_server/runtime.h"
#include "broker/client/client.h"
#include "broker/platform/local_socket.h"
#include "commands/app_fixture.h"
#include "common/test_helpers.h"
#include "support/other_user.h"

namespace tamberlyn::broker {
namespace {

using namespace std::chrono_literals;
using test::AppFixture;

const Uuid kRequestId = *Uuid::parse("018f2b3c-4d5e-7f60-8a1b-2c3d4e5f6071");

bool entry_exists(const std::filesystem::path& p) {
  struct ::stat s {};
  return ::lstat(p.c_str(), &s) == 0;
}

mode_t mode_of(const std::filesystem::path& p) {
  struct ::stat s {};
  if (::lstat(p.c_str(), &s) != 0) return 0;
  return s.st_mode;
}

// Holds `result` requests until released (at most 15 s), like the relay's result wait.
class ResultGate {
 public:
  void enter_and_wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait_for(lock, 15s, [this] { return open_; });
  }
  bool wait_for_waiter() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [this] { return waiting_ > 0; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

class BrokerServerTest : public ::testing::Test {
 protected:
  void TearDown() override { gate_.open(); }

  void start(ServerOptions options = {}) {
    commands::AppServices services = app_.services();
    install_broker_services(
        services, app_.app(),
        [this](std::shared_ptr<commands::RelayPort>) {
          return [this](ExecutionRequest request) { return handle(std::move(request)); };
        },
        options);
    auto started = app_.setup(std::move(services));
    ASSERT_TRUE(started) << started.error();
    app_.host().drain();
    app_.log().clear();
  }

  // The relay's stand-in: `result` waits at the gate; everything else gets OK with a reason and
  // a connection, which the server strips without diagnostics.
  ExecutionReceipt handle(ExecutionRequest request) {
    if (request.command.kind() == CommandKind::Result) gate_.enter_and_wait();
    ExecutionReceipt receipt =
        set_receipt_reason(make_execution_error_receipt(request.request_id, ai::BrokerStatusCode::Ok),
                           ai::DenialReason::WrongVault);
    receipt.connection = ConnectionInfo{request.connection_id, ConnectionState::Approved};
    return receipt;
  }

  std::filesystem::path runtime_dir() const { return app_.data_dir() / "runtime"; }
  BrokerRuntime& runtime() {
    return *std::dynamic_pointer_cast<BrokerRuntime>(app_.state().broker);
  }
  RuntimeDescriptor descriptor() {
    auto loaded = load_runtime_descriptor(runtime_dir(), app_.wall_clock().now_ms());
    if (!loaded) throw std::runtime_error(loaded.error().message);
    return std::move(*loaded);
  }
  ExecutionRequest execution(CommandKind kind = CommandKind::ConnectionStatus) {
    const RuntimeDescriptor d = descriptor();
    ExecutionRequest r;
    r.diagnostics = true;
    r.request_id = kRequestId;
    r.connection_id = Uuid::v4();
    r.session_token = d.session_token;
    r.lock_epoch = d.lock_epoch;
    if (kind == CommandKind::Result) {
      r.command.value = ResultCommand{Uuid::v4(), 15'000};
    } else {
      r.command.value = ConnectionStatusCommand{};
    }
    return r;
  }
  BrokerRequest agent(AgentAction action = AgentAction::Status) {
    const RuntimeDescriptor d = descriptor();
    BrokerRequest r;
    r.diagnostics = true;
    r.request_id = kRequestId;
    r.action = action;
    r.session_token = d.session_token;
    r.lock_epoch = d.lock_epoch;
    return r;
  }
  // The agent-actor audit entries as "target/result".
  std::vector<std::string> agent_audit() {
    return app_.with_vault([](vault::VaultManager& manager) {
      std::vector<std::string> out;
      if (!manager.session) return out;
      for (const auto& event : manager.session->document.audit) {
        if (event.actor.starts_with("agent")) out.push_back(event.target_handle + "/" + event.result);
      }
      return out;
    });
  }
  // The same once a record has come. A connection the server drops is recorded by a task of its
  // pool after the close, so the record comes at no time the client can know; a record that
  // never comes ends in the test's time-out.
  std::vector<std::string> recorded_agent_audit() {
    for (;;) {
      std::vector<std::string> audit = agent_audit();
      if (!audit.empty()) return audit;
      std::this_thread::sleep_for(10ms);
    }
  }
  // `count` connections to the socket that send nothing; fewer when a connect failed.
  std::vector<fs::UniqueFd> silent_connections(int count) {
    std::vector<fs::UniqueFd> out;
    auto name = make_endpoint_name((runtime_dir() / "broker.sock").string(), "filesystem");
    for (int i = 0; name && i < count; ++i) {
      auto socket = connect_local(*name);
      EXPECT_TRUE(socket) << i << ": " << socket.error().message;
      if (!socket) break;
      out.push_back(std::move(*socket));
    }
    return out;
  }
  // The request as the bridge's client writes it: one line.
  static std::string request_line(const ExecutionRequest& request) {
    json::Writer out;
    write_execution_request(out, request);
    const SecretString text = out.take();
    return std::string(text.data(), text.size()) + "\n";
  }
  // Everything the peer sends until it closes (or a read fails).
  static std::string read_to_end(int fd) {
    std::string out;
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return out;
      out.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Each connection ends without a byte of reply.
  static void expect_closed_unanswered(const std::vector<fs::UniqueFd>& sockets) {
    for (const fs::UniqueFd& socket : sockets) {
      char byte = 0;
      EXPECT_EQ(::recv(socket.get(), &byte, 1, 0), 0);
    }
  }
  void unlock_with_ai_field() {
    app_.with_vault([](vault::VaultManager& manager) {
      vault::VaultDocument document = test::sample_document();
      document.records[0].fields[1].ai_enabled = true;
      test::create_vault(manager, std::move(document));
    });
    app_.unlock();
  }

  AppFixture app_;
  ResultGate gate_;
};

TEST_F(BrokerServerTest, PublishesPrivateFilesAndRemovesThemOnStop) {
  const mode_t old_umask = ::umask(022);
  start();
  ::umask(old_umask);
  EXPECT_EQ(mode_of(runtime_dir()) & 07777, 0700u);
  EXPECT_TRUE(S_ISSOCK(mode_of(runtime_dir() / "broker.sock")));
  EXPECT_EQ(mode_of(runtime_dir() / "broker.sock") & 07777, 0600u);
  EXPECT_EQ(mode_of(runtime_dir() / "broker.json") & 07777, 0600u);
  const RuntimeDescriptor d = descriptor();
  EXPECT_EQ(d.endpoint, (runtime_dir() / "broker.sock").string());
  // The listener and the keeper run under names the system shows in full, from the start on.
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::getline(comm, names.emplace_back());
  }
  const auto named = [&names](std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  EXPECT_TRUE(named("tmbl-broker"));
  EXPECT_TRUE(named("tmbl-keeper"));

  std::shared_ptr<commands::BrokerPort> kept = app_.state().broker;
  const auto start_time = std::chrono::steady_clock::now();
  app_.app().drop_managed_state();
  EXPECT_LT(std::chrono::steady_clock::now() - start_time, 2s);
  EXPECT_FALSE(entry_exists(runtime_dir() / "broker.json"));
  EXPECT_FALSE(entry_exists(runtime_dir() / "broker.sock"));
  // The exit path's last replacement must not publish a descriptor for a socket that is gone.
  ASSERT_TRUE(kept->replace_session_token(7));
  EXPECT_FALSE(entry_exists(runtime_dir() / "broker.json"));
}

TEST_F(BrokerServerTest, RealClientExchangesOnBothChannels) {
  start();
  app_.create_vault();
  auto locked = exchange_agent_request(descriptor(), agent(), 750ms);
  ASSERT_TRUE(locked) << locked.error().message;
  EXPECT_EQ(locked->code, AgentStatusCode::Locked);
  EXPECT_FALSE(locked->reason || locked->detail);

  app_.unlock();
  auto status = exchange_agent_request(descriptor(), agent());
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->code, AgentStatusCode::Ok);
  EXPECT_EQ(status->request_id, kRequestId);

  ExecutionRequest request = execution();
  auto receipt = exchange_execution_request(descriptor(), request);
  ASSERT_TRUE(receipt) << receipt.error().message;
  EXPECT_EQ(receipt->code, ai::BrokerStatusCode::Ok);
  EXPECT_EQ(receipt->reason, ai::DenialReason::WrongVault);
  ASSERT_TRUE(receipt->connection);
  EXPECT_EQ(receipt->connection->registration_id, request.connection_id);

  // A token from before a lock is refused, and broker.json has the new one.
  const RuntimeDescriptor before = descriptor();
  auto locked_now = commands::lock_vault_now(app_.app(), app_.state());
  ASSERT_TRUE(locked_now);
  auto stale = exchange_execution_request(descriptor(), request);
  ASSERT_TRUE(stale) << stale.error().message;
  EXPECT_EQ(stale->code, ai::BrokerStatusCode::Denied);
  EXPECT_EQ(stale->reason, ai::DenialReason::AccessDenied);
  const RuntimeDescriptor after = descriptor();
  EXPECT_NE(after.session_token, before.session_token);
  EXPECT_EQ(after.lock_epoch, app_.lock_epoch());
}

TEST_F(BrokerServerTest, HandWrittenLinesFromPython) {
  start();
  unlock_with_ai_field();
  const test::ChildResult peer = test::run_child(
      {test::python_path(), std::string(TAMBERLYN_SOURCE_DIR) + "/tests/broker/server/agent_lines.py",
       runtime_dir().string()},
      "");
  ASSERT_EQ(peer.exit_code, 0) << peer.out;
  std::map<std::string, std::string> replies;
  std::istringstream lines(peer.out);
  std::string line;
  while (std::getline(lines, line)) {
    const auto space = line.find(' ');
    auto text = json::parse(line.substr(space + 1));
    ASSERT_TRUE(text && text->is_string()) << line;
    const auto& s = text->get_ref<const json::Value::string_t&>();
    replies[line.substr(0, space)] = std::string(s.data(), s.size());
  }
  const std::string id = R"("request_id":"018f2b3c-4d5e-7f60-8a1b-2c3d4e5f6071")";
  const std::string denied_detail =
      R"("detail":"This action is not allowed. Check this registration and the requested )"
      R"(permission in Tamberlyn Settings > AI. Do not retry unchanged requests.")";
  const std::string status_ok = "{\"protocol\":5," + id + ",\"action\":\"status\",\"code\":\"OK\"}";
  const std::map<std::string, std::string> expected = {
      {"status", status_ok},
      {"status_diagnostics", status_ok},
      {"agent_protocol_6", ""},
      {"extra_key", ""},
      {"duplicate_key", ""},
      {"unknown_action", ""},
      {"stale_token", "{\"protocol\":5," + id +
                          ",\"action\":\"status\",\"code\":\"DENIED\",\"reason\":\"access_denied\"," +
                          denied_detail + "}"},
      {"stale_token_plain", "{\"protocol\":5," + id + ",\"action\":\"status\",\"code\":\"DENIED\"}"},
      {"stale_epoch", "{\"protocol\":5," + id + ",\"action\":\"status\",\"code\":\"DENIED\"}"},
      {"line_65536", status_ok},
      {"line_65537", ""},
      {"execution_protocol_5", ""},
      {"execution_stale_token", "{\"protocol\":6," + id +
                                    ",\"code\":\"DENIED\"," + denied_detail +
                                    ",\"reason\":\"access_denied\"}\n"},
  };
  for (const auto& [name, reply] : expected) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(replies.contains(name));
    EXPECT_EQ(replies[name], reply);
  }
  // The handler's receipt, with its reason and connection only when diagnostics are asked for.
  EXPECT_NE(replies["execution"].find("\"reason\":\"wrong_vault\""), std::string::npos);
  EXPECT_NE(replies["execution"].find("\"connection\":"), std::string::npos);
  EXPECT_EQ(replies["execution_plain"].find("\"reason\""), std::string::npos);
  EXPECT_EQ(replies["execution_plain"].find("\"connection\""), std::string::npos);
  EXPECT_NE(replies["execution_plain"].find("\"detail\""), std::string::npos);
  // The list names the one AI-enabled field.
  auto list = parse_agent_receipt(replies["list"]);
  ASSERT_TRUE(list) << replies["list"];
  ASSERT_EQ(list->fields.size(), 1u);
  EXPECT_EQ(list->fields[0].name, "token");

  // Every refusal is audited while the vault is unlocked.
  const std::vector<std::string> audit = agent_audit();
  auto count = [&](const std::string& entry) {
    return std::count(audit.begin(), audit.end(), entry);
  };
  EXPECT_EQ(count("agent-request/invalid-request"), 6);
  EXPECT_EQ(count("agent-request/denied"), 4);
}

TEST_F(BrokerServerTest, ListWithoutAiFieldsOmitsThem) {
  start();
  app_.create_vault();
  app_.unlock();
  auto list = exchange_agent_request(descriptor(), agent(AgentAction::List));
  ASSERT_TRUE(list) << list.error().message;
  EXPECT_EQ(list->code, AgentStatusCode::Ok);
  EXPECT_TRUE(list->fields.empty());
}

TEST_F(BrokerServerTest, StatusThatAutoLocksTheVault) {
  start();
  app_.create_vault();
  app_.unlock(60s);
  const RuntimeDescriptor before = descriptor();
  app_.clock().advance(61s);
  app_.with_vault([](vault::VaultManager& manager) { manager.unlocked_at.reset(); });
  auto status = exchange_agent_request(before, agent());
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->code, AgentStatusCode::Locked);
  EXPECT_TRUE(app_.locked());
  EXPECT_NE(descriptor().session_token, before.session_token);
  EXPECT_EQ(descriptor().lock_epoch, app_.lock_epoch());
  EXPECT_EQ(app_.log().count(std::string(test::kVaultLockedEntry)), 1u);
}

TEST_F(BrokerServerTest, PerUserWindowAnswersTheFirstOverLimitAndDropsTheRest) {
  start();
  app_.create_vault();
  app_.unlock();
  const RuntimeDescriptor d = descriptor();
  const BrokerRequest request = agent();
  for (int i = 1; i <= 120; ++i) {
    auto status = exchange_agent_request(d, request);
    ASSERT_TRUE(status) << i << ": " << status.error().message;
    ASSERT_EQ(status->code, AgentStatusCode::Ok) << i;
  }
  auto limited = exchange_agent_request(d, request);
  ASSERT_TRUE(limited) << limited.error().message;
  EXPECT_EQ(limited->code, AgentStatusCode::RateLimited);
  auto dropped = exchange_agent_request(d, request);
  EXPECT_FALSE(dropped);
  const std::vector<std::string> audit = agent_audit();
  EXPECT_EQ(std::count(audit.begin(), audit.end(), "agent-request/rate-limited"), 1);
  // 60 s later there is room again.
  app_.clock().advance(60s);
  auto again = exchange_agent_request(d, request);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->code, AgentStatusCode::Ok);
}

TEST_F(BrokerServerTest, AHeldResultDoesNotHoldOthers) {
  start();
  app_.create_vault();
  app_.unlock();
  std::optional<std::expected<ExecutionReceipt, IoError>> held;
  std::thread waiting([&] {
    held.emplace(exchange_execution_request(descriptor(), execution(CommandKind::Result)));
  });
  ASSERT_TRUE(gate_.wait_for_waiter());
  const auto started = std::chrono::steady_clock::now();
  auto status = exchange_agent_request(descriptor(), agent(), 750ms);
  const auto status_took = std::chrono::steady_clock::now() - started;
  auto other = exchange_execution_request(descriptor(), execution());
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->code, AgentStatusCode::Ok);
  // Well under 100 ms on an idle machine (bench_broker); the bound leaves room for a loaded one.
  EXPECT_LT(status_took, 500ms);
  ASSERT_TRUE(other) << other.error().message;
  EXPECT_EQ(other->code, ai::BrokerStatusCode::Ok);
  gate_.open();
  waiting.join();
  ASSERT_TRUE(held && *held) << (held && !*held ? (*held).error().message : "none");
  EXPECT_EQ((**held).code, ai::BrokerStatusCode::Ok);
}

TEST_F(BrokerServerTest, SilentPeerIsDroppedAndRecordedAsExpired) {
  start();
  app_.create_vault();
  app_.unlock();
  auto name = make_endpoint_name((runtime_dir() / "broker.sock").string(), "filesystem");
  // Timed from before the connect: the server's clock for it starts at its accept, which can
  // come before connect_local returns here.
  const auto started = std::chrono::steady_clock::now();
  auto socket = connect_local(*name);
  ASSERT_TRUE(socket);
  char byte = 0;
  EXPECT_EQ(::recv(socket->get(), &byte, 1, 0), 0);  // closed without a reply
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 700ms);
  EXPECT_LT(took, 10s);  // the refusal is recorded (a vault save) before the close
  EXPECT_EQ(recorded_agent_audit(), std::vector<std::string>{"agent-request/expired"});
}

// Connections that send nothing wait for their line without a worker and without counting in
// the per-user window: with far more of them open than there are workers, and more than the
// window admits, the next request is served at once.
TEST_F(BrokerServerTest, IdleConnectionsDoNotKeepARequestFromBeingServed) {
  start();
  app_.create_vault();
  app_.unlock();
  const std::vector<fs::UniqueFd> idle = silent_connections(200);
  ASSERT_EQ(idle.size(), 200u);
  auto receipt = exchange_execution_request(descriptor(), execution());
  ASSERT_TRUE(receipt) << receipt.error().message;
  EXPECT_EQ(receipt->code, ai::BrokerStatusCode::Ok);
  auto status = exchange_agent_request(descriptor(), agent(), 750ms);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->code, AgentStatusCode::Ok);
  // The idle ones are still dropped at their deadline.
  expect_closed_unanswered(idle);
}

// A peer that sends its line slowly is not cut off while its bytes keep coming, even with 200
// idle connections sitting beside it, and a request from the bridge's client still goes
// through meanwhile; the idle ones are dropped at their deadline.
TEST_F(BrokerServerTest, ASlowLineIsReadWhileBytesKeepComing) {
  start();
  app_.create_vault();
  app_.unlock();
  const std::vector<fs::UniqueFd> idle = silent_connections(200);
  ASSERT_EQ(idle.size(), 200u);

  auto name = make_endpoint_name((runtime_dir() / "broker.sock").string(), "filesystem");
  auto slow = connect_local(*name);
  ASSERT_TRUE(slow);
  const std::string line = request_line(execution());
  // A byte every 4 ms for at least 1.3 s: leading spaces make up a short line.
  std::string bytes = std::string(line.size() < 325 ? 325 - line.size() : 0, ' ') + line;
  std::thread sender([&, fd = slow->get()] {
    for (char c : bytes) {
      if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) return;
      std::this_thread::sleep_for(4ms);
    }
  });
  auto receipt = exchange_execution_request(descriptor(), execution());
  ASSERT_TRUE(receipt) << receipt.error().message;
  EXPECT_EQ(receipt->code, ai::BrokerStatusCode::Ok);
  sender.join();
  auto reply = parse_execution_receipt(read_to_end(slow->get()));
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->code, ai::BrokerStatusCode::Ok);
  expect_closed_unanswered(idle);
}

// The whole line has a time of its own: a peer still trickling when it is up is dropped and
// recorded as expired.
TEST_F(BrokerServerTest, ALineThatNeverEndsIsDroppedAtItsTime) {
  ServerOptions options;
  options.line_timeout = 600ms;
  start(options);
  app_.create_vault();
  app_.unlock();
  auto name = make_endpoint_name((runtime_dir() / "broker.sock").string(), "filesystem");
  // Timed from before the connect: the server's clock for it starts at its accept, which can
  // come before connect_local returns here.
  const auto started = std::chrono::steady_clock::now();
  auto socket = connect_local(*name);
  ASSERT_TRUE(socket);
  std::atomic<bool> closed{false};
  std::thread sender([&, fd = socket->get()] {
    const char c = ' ';
    while (!closed && ::send(fd, &c, 1, MSG_NOSIGNAL) == 1) std::this_thread::sleep_for(4ms);
  });
  EXPECT_EQ(read_to_end(socket->get()), "");  // closed without a reply
  closed = true;
  sender.join();
  EXPECT_GE(std::chrono::steady_clock::now() - started, 600ms);
  EXPECT_EQ(recorded_agent_audit(), std::vector<std::string>{"agent-request/expired"});
}

// A client that connects and never sends cannot make the vault record without bound: failed
// connections are recorded up to the per-user limit a minute, and requests still pass.
TEST_F(BrokerServerTest, FailedConnectionsAreRecordedUpToTheUserLimit) {
  ServerOptions options;
  options.user_limit = 3;
  options.max_workers = 1;  // the records and the request below run in order on one worker
  start(options);
  app_.create_vault();
  app_.unlock();
  const std::vector<fs::UniqueFd> silent = silent_connections(5);
  ASSERT_EQ(silent.size(), 5u);
  expect_closed_unanswered(silent);
  auto status = exchange_agent_request(descriptor(), agent());
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->code, AgentStatusCode::Ok);
  EXPECT_EQ(agent_audit(), std::vector<std::string>(3, "agent-request/expired"));
}

TEST_F(BrokerServerTest, RefusalWhileLockedGoesToTheSecurityJournal) {
  start();
  app_.create_vault();
  BrokerRequest stale = agent();
  stale.session_token = SecretString(43, 'A');
  auto denied = exchange_agent_request(descriptor(), stale);
  ASSERT_TRUE(denied);
  EXPECT_EQ(denied->code, AgentStatusCode::Denied);
  const auto journal = app_.journal();
  EXPECT_NE(std::find(journal.begin(), journal.end(), "agent-request/denied"), journal.end());
}

TEST_F(BrokerServerTest, StaleSocketIsReplacedAndALiveOneIsLeftAlone) {
  // A socket file whose server is gone.
  std::filesystem::create_directories(runtime_dir());
  const std::string path = (runtime_dir() / "broker.sock").string();
  {
    auto name = make_endpoint_name(path, "filesystem");
    auto dead = listen_local(*name);
    ASSERT_TRUE(dead);
  }
  ASSERT_TRUE(entry_exists(path));
  start();
  app_.create_vault();
  ASSERT_TRUE(exchange_agent_request(descriptor(), agent()));

  // A second server on the same directory: the live socket stays and still answers.
  auto second = start_broker_server(std::dynamic_pointer_cast<BrokerRuntime>(app_.state().broker),
                                    app_.app().weak(), nullptr);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, IoErrorKind::AddressInUse);
  auto still = exchange_agent_request(descriptor(), agent());
  ASSERT_TRUE(still) << still.error().message;
  EXPECT_EQ(still->code, AgentStatusCode::Locked);
}

TEST_F(BrokerServerTest, PeerOfAnotherUserGetsNoReply) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  start();
  app_.create_vault();
  app_.unlock();
  SecretString line;
  {
    json::Writer writer(line);
    write_broker_request(writer, agent());
  }
  line.push_back('\n');
  const std::string request(line.data(), line.size());
  // Open the way to the socket for the other user; the server's own check must refuse it.
  for (auto p = runtime_dir(); p != app_.tmp().parent_path(); p = p.parent_path()) {
    ::chmod(p.c_str(), 0755);
  }
  const std::string path = (runtime_dir() / "broker.sock").string();
  ::chmod(path.c_str(), 0666);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    test::become_nobody_or_exit();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = test::unix_socket_address(path);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::_exit(3);
    }
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    test::report_whether_bytes_came(fd, report[1]);
  }
  ::close(report[1]);
  char got = 0;
  EXPECT_EQ(::read(report[0], &got, 1), 1);
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the child could not connect";
  EXPECT_EQ(got, '0') << "the other user got a reply";
  EXPECT_EQ(recorded_agent_audit(), std::vector<std::string>{"agent-request/denied"});
}

TEST(UserRateWindow, LimitZeroIsOne) {
  UserRateWindow window(0);
  const MonoTime t{};
  EXPECT_EQ(window.admit(1, t), UserRateWindow::Verdict::Proceed);
  EXPECT_EQ(window.admit(1, t), UserRateWindow::Verdict::Limited);
  EXPECT_EQ(window.admit(1, t), UserRateWindow::Verdict::Drop);
  EXPECT_EQ(window.admit(2, t), UserRateWindow::Verdict::Proceed);
  EXPECT_EQ(window.admit(1, t + 60s), UserRateWindow::Verdict::Proceed);
}

}  // namespace
}  // namespace tamberlyn::broker

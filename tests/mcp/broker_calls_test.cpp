// The MCP server's broker calls against the real broker server inside a headless application
// (its runtime, keeper and listener set up by setup_app), with a scripted relay behind it: the
// request each call sends, the ids it sends them under, and the receipt every failure becomes.
#include "mcp/broker_calls.h"

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/connection_keychain.h"
#include "app/broker_server/app_services.h"
#include "app/broker_server/runtime.h"
#include "commands/app_fixture.h"
#include "common/crypto.h"
#include "common/json.h"
#include "mcp/connection_fixture.h"

namespace tamberlyn::mcp {
namespace {

using namespace std::chrono_literals;
using ai::BrokerStatusCode;
using broker::CommandKind;
using test::AppFixture;

using mcp_test::kConnection;
const Uuid kCallerId = *Uuid::parse("0190f5f4-8a8e-7c6a-9f2d-3f1c2b4a5d6e");
constexpr std::uint64_t kServerTime = 0x0123'4567'89abULL;

class BrokerCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    crypto::random_bytes(key_bytes_);
    const ai::KeychainEntry entry = ai::ai_connection_keychain_entry(kConnection);
    ASSERT_TRUE(app_.keychain().store_item(entry.service, entry.account, key_bytes_));
    commands::AppServices services = app_.services();
    broker::install_broker_services(services, app_.app(), [this](auto) {
      return [this](broker::ExecutionRequest request) { return handle(std::move(request)); };
    });
    auto started = app_.setup(std::move(services));
    ASSERT_TRUE(started) << started.error();
    app_.host().drain();
  }

  // The relay's stand-in: records what came and answers from `answer` (default: OK).
  broker::ExecutionReceipt handle(broker::ExecutionRequest request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    broker::ExecutionReceipt r;
    r.request_id = request.request_id;
    r.code = BrokerStatusCode::Ok;
    if (request.command.kind() == CommandKind::Operations) r.server_time_ms = kServerTime;
    if (answer_) answer_(request, r);
    return r;
  }

  std::shared_ptr<BrokerCalls> calls() {
    BrokerClientOptions options;
    options.keychain = keychain_;
    // The listing's own time limit is not under test here; a loaded machine can pass 750 ms.
    options.list_timeout = 10s;
    // The application's clock is the fixture's manual one; the descriptor's expiry follows it.
    options.load_descriptor = [this] {
      return broker::load_runtime_descriptor(app_.data_dir() / "runtime",
                                             app_.wall_clock().now_ms());
    };
    return client_broker(std::move(options));
  }

  std::vector<broker::ExecutionRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  void set_answer(std::function<void(const broker::ExecutionRequest&, broker::ExecutionReceipt&)> f) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(f);
  }

  static json::Value parsed(const std::string& text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? std::move(*v) : json::Value();
  }
  static json::Value unknown_connection() {
    return *json::parse(R"({"registration_id":")" + kConnection.to_string() +
                        R"(","state":"unknown"})");
  }

  AppFixture app_;
  std::shared_ptr<test::MemoryKeychain> keychain_ =
      std::shared_ptr<test::MemoryKeychain>(&app_.keychain(), [](auto*) {});
  std::array<std::uint8_t, 32> key_bytes_{};
  std::mutex mutex_;
  std::vector<broker::ExecutionRequest> requests_;
  std::function<void(const broker::ExecutionRequest&, broker::ExecutionReceipt&)> answer_;
};

broker::ExecutionCommand run_command() {
  broker::ToolRequest tool;
  tool.program = "/usr/bin/env";
  tool.cwd = "/tmp";
  tool.env_name = "API_KEY";
  return {broker::RunCommand{Uuid::v4(), tool}};
}

TEST_F(BrokerCallsTest, RequestCarriesTheCredentialAndTheDescriptorSession) {
  const broker::ExecutionCommand stop{broker::StopCommand{Uuid::v4()}};
  const broker::ExecutionReceipt r = calls()->call(stop, kConnection, kCallerId);
  EXPECT_EQ(r.code, BrokerStatusCode::Ok);
  // No connection in the reply: the call names the connection as unknown.
  EXPECT_EQ(r.connection,
            (broker::ConnectionInfo{kConnection, broker::ConnectionState::Unknown}));
  const auto sent = requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].request_id, kCallerId);
  EXPECT_EQ(sent[0].connection_id, kConnection);
  EXPECT_TRUE(sent[0].diagnostics);
  EXPECT_EQ(sent[0].command, stop);
  EXPECT_TRUE(std::equal(key_bytes_.begin(), key_bytes_.end(),
                         sent[0].connection_token.span().begin()));
  const auto d = broker::load_runtime_descriptor(app_.data_dir() / "runtime",
                                                 app_.wall_clock().now_ms());
  ASSERT_TRUE(d);
  EXPECT_EQ(sent[0].session_token, d->session_token);
  EXPECT_EQ(sent[0].lock_epoch, d->lock_epoch);
}

TEST_F(BrokerCallsTest, RunWithoutIdIsTimeOrderedByTheApplicationClock) {
  const broker::ExecutionCommand run = run_command();
  const broker::ExecutionReceipt r = calls()->call(run, kConnection, std::nullopt);
  EXPECT_EQ(r.code, BrokerStatusCode::Ok);
  auto sent = requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].command, (broker::ExecutionCommand{broker::OperationsCommand{}}));
  EXPECT_EQ(sent[0].request_id.version(), 4u);
  EXPECT_EQ(sent[1].command, run);
  const Uuid& id = sent[1].request_id;
  EXPECT_EQ(id.version(), 7u);
  EXPECT_EQ(id.bytes[8] & 0xC0, 0x80);
  std::uint64_t ms = 0;
  for (int i = 0; i < 6; ++i) ms = (ms << 8) | id.bytes[static_cast<std::size_t>(i)];
  EXPECT_EQ(ms, kServerTime);
  EXPECT_EQ(r.request_id, id);

  // A refused clock query is the answer, under its version 4 id; the run is not sent.
  set_answer([](const broker::ExecutionRequest& q, broker::ExecutionReceipt& a) {
    if (q.command.kind() == CommandKind::Operations) a.code = BrokerStatusCode::Locked;
  });
  const broker::ExecutionReceipt locked = calls()->call(run, kConnection, std::nullopt);
  EXPECT_EQ(locked.code, BrokerStatusCode::Locked);
  sent = requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(locked.request_id, sent[2].request_id);
  EXPECT_EQ(locked.request_id.version(), 4u);

  // A clock query answered without the time: UNAVAILABLE, nothing more sent.
  set_answer([](const broker::ExecutionRequest&, broker::ExecutionReceipt& a) {
    a.server_time_ms.reset();
  });
  EXPECT_EQ(calls()->call(run, kConnection, std::nullopt).code, BrokerStatusCode::Unavailable);
  EXPECT_EQ(requests().size(), 4u);

  // With the caller's id, and for any other command, nothing is asked first.
  (void)calls()->call(run, kConnection, kCallerId);
  (void)calls()->call({broker::ResultCommand{Uuid::v4(), 0}}, kConnection, std::nullopt);
  sent = requests();
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[4].request_id, kCallerId);
  EXPECT_EQ(sent[5].command.kind(), CommandKind::Result);
  EXPECT_EQ(sent[5].request_id.version(), 4u);
}

TEST_F(BrokerCallsTest, FailuresOnTheWayAreReceipts) {
  const broker::ExecutionCommand stop{broker::StopCommand{Uuid::v4()}};
  const std::shared_ptr<BrokerCalls> broker = calls();

  // No connection: DENIED as access_denied, nothing sent; the checks say registration_not_found.
  const json::Value denied = parsed(format_receipt_text(broker->call(stop, std::nullopt, kCallerId)));
  EXPECT_EQ(denied["code"], json::Value("DENIED"));
  EXPECT_EQ(denied["reason"], json::Value("access_denied"));
  const json::Value unregistered = parsed(broker->connection_check(std::nullopt, kCallerId, false));
  EXPECT_EQ(unregistered["protocol"], json::Value(std::uint64_t{5}));
  EXPECT_EQ(unregistered["reason"], json::Value("registration_not_found"));
  EXPECT_EQ(unregistered["detail"],
            json::Value(std::string(broker::denial_detail(ai::DenialReason::RegistrationNotFound))));

  // No credential: DENIED as credential_unavailable with the connection unknown, on both paths.
  const Uuid stranger = Uuid::v4();
  for (const std::string& text :
       {format_receipt_text(broker->call(stop, stranger, kCallerId)),
        broker->connection_check(stranger, kCallerId, true)}) {
    const json::Value r = parsed(text);
    EXPECT_EQ(r["code"], json::Value("DENIED")) << text;
    EXPECT_EQ(r["reason"], json::Value("credential_unavailable"));
    EXPECT_EQ(r["detail"],
              json::Value(std::string(broker::denial_detail(ai::DenialReason::CredentialUnavailable))));
    EXPECT_EQ(r["connection"]["state"], json::Value("unknown"));
  }
  EXPECT_TRUE(requests().empty());

  // The application gone (broker.json removed with the socket): UNAVAILABLE, without a
  // connection for tool calls, with an unknown one for the status check.
  app_.host().drain();
  app_.app().drop_managed_state();
  EXPECT_EQ(format_receipt_text(broker->call(stop, kConnection, kCallerId)),
            R"({"protocol":6,"request_id":")" + kCallerId.to_string() +
                R"(","code":"UNAVAILABLE"})");
  const json::Value status = parsed(broker->connection_check(kConnection, std::nullopt, false));
  EXPECT_EQ(status["action"], json::Value("status"));
  EXPECT_EQ(status["code"], json::Value("UNAVAILABLE"));
  EXPECT_EQ(status["connection"], unknown_connection());
}

TEST_F(BrokerCallsTest, ExchangeFailureIsUnavailableWithTheConnectionUnknown) {
  // A descriptor with a token the broker does not know: its refusal is an answer.
  auto d = broker::load_runtime_descriptor(app_.data_dir() / "runtime", app_.wall_clock().now_ms());
  ASSERT_TRUE(d);
  BrokerClientOptions options;
  options.keychain = keychain_;
  options.load_descriptor = [d = *d]() mutable {
    broker::RuntimeDescriptor copy = d;
    copy.session_token = SecretString("not-the-session");
    return std::expected<broker::RuntimeDescriptor, broker::IoError>(std::move(copy));
  };
  const auto refused = client_broker(options)->call({broker::StopCommand{}}, kConnection, kCallerId);
  EXPECT_EQ(refused.code, BrokerStatusCode::Denied);

  // A reply that comes too late: a failure of the exchange.
  options.limits.read_timeout = 200ms;
  set_answer([](const broker::ExecutionRequest&, broker::ExecutionReceipt&) {
    std::this_thread::sleep_for(600ms);
  });
  options.load_descriptor = [this] {
    return broker::load_runtime_descriptor(app_.data_dir() / "runtime",
                                           app_.wall_clock().now_ms());
  };
  const auto late = client_broker(options)->call({broker::StopCommand{}}, kConnection, kCallerId);
  EXPECT_EQ(format_receipt_text(late),
            R"({"protocol":6,"request_id":")" + kCallerId.to_string() +
                R"(","code":"UNAVAILABLE","connection":)" +
                R"({"registration_id":")" + kConnection.to_string() + R"(","state":"unknown"}})");
}

TEST_F(BrokerCallsTest, FieldsAreReleasedOnlyBetweenTwoPassingChecks) {
  app_.create_vault();
  app_.unlock();
  const std::shared_ptr<BrokerCalls> broker = calls();
  set_answer([](const broker::ExecutionRequest& q, broker::ExecutionReceipt& a) {
    a.connection = broker::ConnectionInfo{q.connection_id, broker::ConnectionState::Approved};
  });
  const json::Value listed = parsed(broker->connection_check(kConnection, kCallerId, true));
  EXPECT_EQ(listed["action"], json::Value("list"));
  EXPECT_EQ(listed["code"], json::Value("OK"));
  EXPECT_EQ(listed["request_id"], json::Value(kCallerId.to_string()));
  EXPECT_EQ(listed["connection"]["state"], json::Value("approved"));
  auto sent = requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].command, (broker::ExecutionCommand{broker::ConnectionStatusCommand{true}}));
  EXPECT_EQ(sent[1].command, (broker::ExecutionCommand{broker::ConnectionStatusCommand{false}}));

  // Revoked between the two checks: the second check's refusal, not the list.
  set_answer([](const broker::ExecutionRequest& q, broker::ExecutionReceipt& a) {
    const auto& status = std::get<broker::ConnectionStatusCommand>(q.command.value);
    if (!status.request_approval) {
      a = broker::make_execution_error_receipt(q.request_id, BrokerStatusCode::Denied);
    }
  });
  const json::Value revoked = parsed(broker->connection_check(kConnection, kCallerId, true));
  EXPECT_EQ(revoked["action"], json::Value("list"));
  EXPECT_EQ(revoked["code"], json::Value("DENIED"));
  EXPECT_FALSE(revoked.contains("fields"));
  EXPECT_EQ(revoked["connection"], unknown_connection());

  // The status check stops after one; ACCEPTED has no agent word.
  set_answer([](const broker::ExecutionRequest&, broker::ExecutionReceipt& a) {
    a.code = BrokerStatusCode::Accepted;
  });
  const std::size_t before = requests().size();
  const json::Value status = parsed(broker->connection_check(kConnection, std::nullopt, false));
  EXPECT_EQ(status["action"], json::Value("status"));
  EXPECT_EQ(status["code"], json::Value("INVALID_REQUEST"));
  EXPECT_EQ(requests().size(), before + 1);
}

// The credential is read from the keychain once for the life of the calls, not for every
// exchange (each read is two D-Bus round trips that the Secret Service serialises).
TEST_F(BrokerCallsTest, CredentialIsReadOnceForManyCalls) {
  const std::shared_ptr<BrokerCalls> broker = calls();
  const std::size_t before = app_.keychain().reads();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(broker->call({broker::StopCommand{Uuid::v4()}}, kConnection, kCallerId).code,
              BrokerStatusCode::Ok);
    EXPECT_EQ(parsed(broker->connection_check(kConnection, std::nullopt, false))["code"],
              json::Value("OK"));
  }
  EXPECT_EQ(requests().size(), 6u);
  EXPECT_EQ(app_.keychain().reads() - before, 1u);
}

// When the application refuses the kept credential (the connection was renewed or removed), it
// is read once more: a new one is sent at once and kept; the same one, or none, gives the
// refusal; a removed one is not kept.
TEST_F(BrokerCallsTest, ARefusedCredentialIsReadAgainOnceBeforeTheAnswer) {
  const ai::KeychainEntry entry = ai::ai_connection_keychain_entry(kConnection);
  std::array<std::uint8_t, 32> current = key_bytes_;
  set_answer([&current](const broker::ExecutionRequest& q, broker::ExecutionReceipt& a) {
    if (!std::equal(current.begin(), current.end(), q.connection_token.span().begin())) {
      a = broker::set_receipt_reason(
          broker::make_execution_error_receipt(q.request_id, BrokerStatusCode::Denied),
          ai::DenialReason::CredentialMismatch);
    }
  });
  const std::shared_ptr<BrokerCalls> broker = calls();
  const broker::ExecutionCommand stop{broker::StopCommand{Uuid::v4()}};
  ASSERT_EQ(broker->call(stop, kConnection, kCallerId).code, BrokerStatusCode::Ok);
  const std::size_t reads = app_.keychain().reads();

  // Renewed: the first exchange is refused, the second carries the new credential.
  crypto::random_bytes(current);
  ASSERT_TRUE(app_.keychain().store_item(entry.service, entry.account, current));
  EXPECT_EQ(broker->call(stop, kConnection, kCallerId).code, BrokerStatusCode::Ok);
  EXPECT_EQ(parsed(broker->connection_check(kConnection, std::nullopt, false))["code"],
            json::Value("OK"));
  EXPECT_EQ(app_.keychain().reads() - reads, 1u);
  auto sent = requests();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_TRUE(std::equal(current.begin(), current.end(), sent[2].connection_token.span().begin()));
  EXPECT_TRUE(std::equal(current.begin(), current.end(), sent[3].connection_token.span().begin()));

  // Refused although the keychain holds the same credential: answered after one more read,
  // not sent twice.
  crypto::random_bytes(current);
  const json::Value mismatch =
      parsed(format_receipt_text(broker->call(stop, kConnection, kCallerId)));
  EXPECT_EQ(mismatch["reason"], json::Value("credential_mismatch"));
  EXPECT_EQ(requests().size(), 5u);
  EXPECT_EQ(app_.keychain().reads() - reads, 2u);

  // Removed: the application's refusal, and the next call finds no credential without asking.
  ASSERT_TRUE(app_.keychain().delete_item(entry.service, entry.account));
  set_answer([](const broker::ExecutionRequest& q, broker::ExecutionReceipt& a) {
    a = broker::set_receipt_reason(
        broker::make_execution_error_receipt(q.request_id, BrokerStatusCode::Denied),
        ai::DenialReason::RegistrationNotFound);
  });
  const json::Value removed =
      parsed(format_receipt_text(broker->call(stop, kConnection, kCallerId)));
  EXPECT_EQ(removed["reason"], json::Value("registration_not_found"));
  EXPECT_EQ(requests().size(), 6u);
  const json::Value gone = parsed(format_receipt_text(broker->call(stop, kConnection, kCallerId)));
  EXPECT_EQ(gone["reason"], json::Value("credential_unavailable"));
  EXPECT_EQ(requests().size(), 6u);
}

// A keychain that does not answer is not a missing credential: UNAVAILABLE with a reason that
// says so (the connection must not be recreated), on both paths; nothing is kept, so the next
// call reads again once the keychain is back.
TEST_F(BrokerCallsTest, UnreachableKeychainSaysSo) {
  const std::shared_ptr<BrokerCalls> broker = calls();
  const broker::ExecutionCommand stop{broker::StopCommand{Uuid::v4()}};
  app_.keychain().set_unavailable(true);
  for (const std::string& text : {format_receipt_text(broker->call(stop, kConnection, kCallerId)),
                                  broker->connection_check(kConnection, kCallerId, false)}) {
    const json::Value r = parsed(text);
    EXPECT_EQ(r["code"], json::Value("UNAVAILABLE")) << text;
    EXPECT_EQ(r["reason"], json::Value("keychain_unavailable"));
    EXPECT_EQ(
        r["detail"],
        json::Value(std::string(broker::denial_detail(ai::DenialReason::KeychainUnavailable))));
    EXPECT_EQ(r["connection"], unknown_connection());
  }
  EXPECT_TRUE(requests().empty());
  app_.keychain().set_unavailable(false);
  EXPECT_EQ(broker->call(stop, kConnection, kCallerId).code, BrokerStatusCode::Ok);
}

TEST(ConvertToAgentReceipt, MapsEveryCode) {
  const std::pair<BrokerStatusCode, broker::AgentStatusCode> cases[] = {
      {BrokerStatusCode::Ok, broker::AgentStatusCode::Ok},
      {BrokerStatusCode::Accepted, broker::AgentStatusCode::InvalidRequest},
      {BrokerStatusCode::Locked, broker::AgentStatusCode::Locked},
      {BrokerStatusCode::Unavailable, broker::AgentStatusCode::Unavailable},
      {BrokerStatusCode::Expired, broker::AgentStatusCode::Expired},
      {BrokerStatusCode::Denied, broker::AgentStatusCode::Denied},
      {BrokerStatusCode::RateLimited, broker::AgentStatusCode::RateLimited},
      {BrokerStatusCode::InvalidRequest, broker::AgentStatusCode::InvalidRequest},
      {BrokerStatusCode::ApprovalRequired, broker::AgentStatusCode::ApprovalRequired},
  };
  for (const auto& [from, to] : cases) {
    broker::ExecutionReceipt r;
    r.request_id = kCallerId;
    r.code = from;
    r.detail = "why";
    r.server_time_ms = 5;
    const broker::AgentReceipt converted = convert_to_agent_receipt(broker::AgentAction::List, r);
    EXPECT_EQ(converted.code, to);
    EXPECT_EQ(converted.request_id, kCallerId);
    EXPECT_EQ(converted.detail, "why");
    // A mapped DENIED brings its reason; the receipt's own reason (none here) replaces it.
    EXPECT_EQ(converted.reason, std::nullopt);
  }
}

}  // namespace
}  // namespace tamberlyn::mcp

// The broker server: the application's end of `broker.sock`. It binds the socket in the
// runtime directory (replacing a stale one), publishes broker.json, and runs the listener
// thread "tmbl-broker", which accepts connections, refuses peers of another user (SO_PEERCRED)
// and watches every accepted connection until its one request line has arrived (750 ms after
// the connection, as long as bytes keep coming): a connection that sends nothing holds no
// worker. A whole line passes the per-user request window and goes to a bounded pool of
// "tmbl-broker-io" workers, which tell the execution channel (protocol 6) from the agent
// channel (protocol 5), check the session, answer with one reply and close. So a request that
// waits (a `result` may wait 15 s) holds only its own connection, never the listener or the
// other clients.
//
// Every refusal is recorded through the vault (journal_broker_rejection); connections that end
// before their request (silent, cut short, over-long, of another user) are recorded at most
// `user_limit` times per user a minute. Nothing of a request's content is logged.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/broker_server/runtime.h"
#include "app/core/app_handle.h"
#include "broker/platform/io_error.h"
#include "broker/receipt.h"
#include "broker/request.h"

namespace tamberlyn::broker {

// Answers one execution request. Called on the pool's workers, several at once: it must be
// thread-safe. An empty handler answers UNAVAILABLE.
using ExecutionHandler = std::function<ExecutionReceipt(ExecutionRequest)>;

inline constexpr std::string_view kListenerThreadName = "tmbl-broker";
inline constexpr std::string_view kWorkerThreadName = "tmbl-broker-io";

struct ServerOptions {
  // Requests per user within 60 s; 0 is taken as 1. Also the bound on the records of failed
  // connections.
  std::size_t user_limit = 120;
  // For reading the request and for writing the reply. While the request line is read it is
  // the longest silence: a peer whose bytes keep coming is bounded by `line_timeout` instead.
  std::chrono::nanoseconds io_timeout = std::chrono::milliseconds(750);
  // The whole request line, however its bytes come; as long as the bridge's client gives
  // itself to write one.
  std::chrono::nanoseconds line_timeout = std::chrono::seconds(20);
  // Requests served at once, and whole requests waiting for a worker; past both a request is
  // closed unanswered. Connections still waiting for their line count in neither.
  std::size_t max_workers = 64;
  std::size_t max_pending = 1024;
};

struct ServerCore;

// The running server; releasing it (or stop_broker_server) stops it. Move-only.
class BrokerServer {
 public:
  explicit BrokerServer(std::shared_ptr<ServerCore> core);
  BrokerServer(BrokerServer&&) noexcept;
  BrokerServer& operator=(BrokerServer&&) = delete;
  BrokerServer(const BrokerServer&) = delete;
  BrokerServer& operator=(const BrokerServer&) = delete;
  ~BrokerServer();

  // The socket path as published.
  const std::string& endpoint() const noexcept;

 private:
  friend void stop_broker_server(BrokerServer& server) noexcept;

  std::shared_ptr<ServerCore> core_;
};

// Sets the stop flag, wakes the listener, waits for it and for every worker (a request being
// handled runs to its end; a connection whose line has not arrived is closed), then removes
// broker.json and broker.sock and clears the runtime's endpoint, so no later publication writes
// broker.json again. Idempotent; the server's release calls it.
void stop_broker_server(BrokerServer& server) noexcept;

// Binds <runtime dir>/broker.sock (0600) after probing a socket left there (a live one is left
// alone and the bind then fails; one that refuses connections is removed), stores the endpoint,
// publishes broker.json with the current session and starts the listener. A path longer than
// sun_path allows is InvalidInput, before anything is touched.
[[nodiscard]] std::expected<BrokerServer, IoError> start_broker_server(
    std::shared_ptr<BrokerRuntime> runtime, commands::WeakAppHandle app, ExecutionHandler handler,
    ServerOptions options = {});

// The per-user window of the listener: per key "uid:<n>" the instants of the admitted
// requests in the last 60 s and whether the one past the limit was answered already.
class UserRateWindow {
 public:
  enum class Verdict { Proceed, Limited, Drop };

  explicit UserRateWindow(std::size_t limit) : limit_(limit == 0 ? 1 : limit) {}
  // Proceed while under the limit (recorded); the first connection past it is Limited (read and
  // answered RATE_LIMITED), the ones after it Drop (closed unread) until there is room again.
  Verdict admit(unsigned uid, MonoTime now);

 private:
  struct Entry {
    std::deque<MonoTime> instants;
    bool refused = false;
  };
  std::size_t limit_;
  std::map<std::string, Entry> entries_;
};

}  // namespace tamberlyn::broker

#include "broker/server/server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "broker/agent.h"
#include "broker/descriptor.h"
#include "broker/platform/line_io.h"
#include "broker/platform/local_socket.h"
#include "broker/request_json.h"
#include "broker/server/agent_actions.h"
#include "common/json.h"
#include "common/poison_mutex.h"
#include "common/threads.h"

namespace tamberlyn::broker {

namespace {

// Workers started on demand up to a bound; accepted connections wait in a bounded queue.
class ConnectionPool {
 public:
  ConnectionPool(std::size_t max_workers, std::size_t max_pending)
      : max_workers_(max_workers == 0 ? 1 : max_workers), max_pending_(max_pending) {}
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;
  ~ConnectionPool() { stop_and_join(); }

  // False when the queue is full, the pool is stopping or no worker could be started: the task
  // did not run and will not.
  bool submit(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    if (stopping_) return false;
    // A worker for every task that no idle worker will take, up to the bound; past it the
    // queue holds at most max_pending tasks beyond the idle workers.
    bool spawned = false;
    if (queue_.size() >= idle_ && threads_.size() < max_workers_) {
      try {
        threads_.push_back(
            spawn_named_thread(std::string(kWorkerThreadName), [this] { work(); }));
        spawned = true;
      } catch (const std::system_error&) {
        if (threads_.empty()) return false;
      }
    }
    if (!spawned && queue_.size() >= idle_ + max_pending_) return false;
    queue_.push_back(std::move(task));
    lock.unlock();
    wake_.notify_one();
    return true;
  }

  // Lets the queued tasks run (they see the stop flag and end), then joins every worker.
  void stop_and_join() noexcept {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      threads.swap(threads_);
    }
    wake_.notify_all();
    for (std::thread& t : threads) {
      if (t.joinable()) t.join();
    }
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [this] { return !queue_.empty() || stopping_; });
      --idle_;
      if (queue_.empty()) return;  // stopping
      std::function<void()> task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
    }
  }

  const std::size_t max_workers_;
  const std::size_t max_pending_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace

struct ServerCore {
  std::shared_ptr<BrokerRuntime> runtime;
  commands::WeakAppHandle app;
  ExecutionHandler handler;
  ServerOptions options;
  EndpointName name;
  fs::UniqueFd listener;
  std::atomic<bool> stop{false};
  ConnectionPool pool;
  PoisonMutex<std::optional<std::thread>> listener_thread;
  std::atomic<bool> stopped{false};

  ServerCore(std::shared_ptr<BrokerRuntime> r, commands::WeakAppHandle a, ExecutionHandler h,
             ServerOptions o, EndpointName n, fs::UniqueFd l)
      : runtime(std::move(r)),
        app(std::move(a)),
        handler(std::move(h)),
        options(o),
        name(std::move(n)),
        listener(std::move(l)),
        pool(o.max_workers, o.max_pending) {}

  void journal(int code) {
    if (auto handle = app.lock()) journal_broker_rejection(*handle, code);
  }
};

namespace {

constexpr int kTransportFailure = 2;

int code_number(AgentStatusCode code) { return static_cast<int>(code); }

void write_reply(ServerCore& core, int fd, const SecretString& text) {
  auto written = write_response_line(fd, as_bytes({text.data(), text.size()}),
                                     core.options.io_timeout);
  if (!written) core.journal(kTransportFailure);
}

void serve_execution(ServerCore& core, int fd, ExecutionRequest request, bool limited) {
  if (request.protocol != kExecutionProtocol) {
    core.journal(code_number(AgentStatusCode::InvalidRequest));
    return;
  }
  const Uuid request_id = request.request_id;
  const bool diagnostics = request.diagnostics;
  ExecutionReceipt receipt;
  if (limited) {
    core.journal(code_number(AgentStatusCode::RateLimited));
    receipt = make_execution_error_receipt(request_id, ai::BrokerStatusCode::RateLimited);
  } else {
    const AgentStatusCode checked =
        check_broker_session(*core.runtime,
                             {request.session_token.data(), request.session_token.size()},
                             request.lock_epoch, false);
    if (checked != AgentStatusCode::Ok) {
      core.journal(code_number(checked));
      receipt = make_execution_error_receipt(request_id, to_broker_status_code(checked));
    } else if (core.handler) {
      receipt = core.handler(std::move(request));
    } else {
      receipt.request_id = request_id;
      receipt.code = ai::BrokerStatusCode::Unavailable;
    }
  }
  if (!diagnostics) {
    receipt.reason.reset();
    receipt.connection.reset();
  }
  SecretString text;
  json::Writer writer(text);
  write_execution_receipt(writer, receipt);
  text.push_back('\n');
  write_reply(core, fd, text);
}

void serve_agent(ServerCore& core, int fd, const BrokerRequest& request, bool limited) {
  AgentReceipt receipt;
  if (limited) {
    core.journal(code_number(AgentStatusCode::RateLimited));
    receipt = make_agent_error_receipt(request.request_id, request.action,
                                       AgentStatusCode::RateLimited);
  } else {
    const AgentStatusCode checked = check_broker_session(
        *core.runtime, {request.session_token.data(), request.session_token.size()},
        request.lock_epoch, request.action == AgentAction::Status);
    if (checked != AgentStatusCode::Ok) {
      core.journal(code_number(checked));
      receipt = make_agent_error_receipt(request.request_id, request.action, checked);
    } else if (auto handle = core.app.lock()) {
      receipt = serve_agent_action(*handle, *core.runtime, request);
    } else {
      receipt = make_agent_error_receipt(request.request_id, request.action,
                                         AgentStatusCode::Unavailable);
    }
  }
  if (!request.diagnostics) {
    receipt.reason.reset();
    receipt.detail.reset();
    receipt.connection.reset();
  }
  SecretString text;
  json::Writer writer(text);
  write_agent_receipt(writer, receipt);
  write_reply(core, fd, text);  // no newline: the client reads to the end of the stream
}

void serve_connection(ServerCore& core, fs::UniqueFd connection, bool limited) {
  const int fd = connection.get();
  auto line = read_request_line(fd, core.options.io_timeout, &core.stop);
  if (!line) {
    core.journal(limited                                 ? code_number(AgentStatusCode::RateLimited)
                 : line.error() == LineReadError::TimedOut ? 3
                                                           : code_number(AgentStatusCode::InvalidRequest));
    return;
  }
  const int unreadable =
      limited ? code_number(AgentStatusCode::RateLimited) : code_number(AgentStatusCode::InvalidRequest);
  auto value = json::parse(line->span());
  line->clear();
  if (!value) {
    core.journal(unreadable);
    return;
  }
  auto execution = read_execution_request(*value);
  if (execution) {
    json::dispose(*value);
    serve_execution(core, fd, std::move(*execution), limited);
    return;
  }
  auto agent = read_broker_request(*value);
  json::dispose(*value);
  if (!agent || agent->protocol != kAgentProtocol) {
    core.journal(unreadable);
    return;
  }
  serve_agent(core, fd, *agent, limited);
}

void run_listener(const std::shared_ptr<ServerCore>& shared) {
  ServerCore& core = *shared;
  UserRateWindow users(core.options.user_limit);
  const uid_t own_uid = ::getuid();
  ServerCore* raw = shared.get();  // the pool is joined before the core goes
  for (;;) {
    auto accepted = accept_local(core.listener.get());
    if (core.stop.load(std::memory_order_acquire)) return;
    if (!accepted) {
      (void)core.pool.submit([raw] { raw->journal(kTransportFailure); });
      // Out of descriptors and the like: do not spin on the error.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    auto uid = peer_uid(accepted->get());
    if (!uid || *uid != own_uid) {
      accepted->reset();
      (void)core.pool.submit([raw] { raw->journal(code_number(AgentStatusCode::Denied)); });
      continue;
    }
    const auto verdict = users.admit(*uid, core.runtime->monotonic_clock().now());
    if (verdict == UserRateWindow::Verdict::Drop) continue;
    const bool limited = verdict == UserRateWindow::Verdict::Limited;
    auto connection = std::make_shared<fs::UniqueFd>(std::move(*accepted));
    const bool queued = core.pool.submit([raw, connection, limited] {
      try {
        serve_connection(*raw, std::move(*connection), limited);
      } catch (...) {
        // Memory ran out while serving: the connection closes without a reply.
      }
      connection->reset();
    });
    // Every worker busy and the queue full: the connection closes unread, so nothing of it
    // ran and a retry is safe.
    if (!queued) connection->reset();
  }
}

void remove_runtime_files(const BrokerRuntime& runtime, const std::string& socket_path) {
  (void)::unlink((runtime.runtime_dir() / kDescriptorFileName).c_str());
  struct ::stat entry {};
  if (::lstat(socket_path.c_str(), &entry) == 0 && !S_ISDIR(entry.st_mode)) {
    (void)::unlink(socket_path.c_str());
  }
}

}  // namespace

UserRateWindow::Verdict UserRateWindow::admit(unsigned uid, MonoTime now) {
  Entry& entry = entries_["uid:" + std::to_string(uid)];
  prune_rate_window(entry.instants, now);
  if (entry.instants.size() < limit_) {
    entry.refused = false;
    entry.instants.push_back(now);
    return Verdict::Proceed;
  }
  if (entry.refused) return Verdict::Drop;
  entry.refused = true;
  return Verdict::Limited;
}

BrokerServer::BrokerServer(std::shared_ptr<ServerCore> core) : core_(std::move(core)) {}
BrokerServer::BrokerServer(BrokerServer&&) noexcept = default;
BrokerServer::~BrokerServer() { stop(); }

const std::string& BrokerServer::endpoint() const noexcept { return core_->name.text; }

void BrokerServer::stop() noexcept {
  if (!core_ || core_->stopped.exchange(true)) return;
  ServerCore& core = *core_;
  core.stop.store(true, std::memory_order_release);
  // Wake the blocked accept: the listening socket shut down, and a connection of our own in
  // case the accept has not seen that yet.
  (void)::shutdown(core.listener.get(), SHUT_RDWR);
  if (auto wake = connect_local(core.name)) wake->reset();
  if (auto thread = core.listener_thread.lock()) {
    if (**thread && (**thread)->joinable()) (**thread)->join();
  }
  core.pool.stop_and_join();
  // A replacement of the session after the stop (the exit path's) must not publish again.
  if (auto endpoint = core.runtime->endpoint.lock()) (*endpoint)->reset();
  remove_runtime_files(*core.runtime, core.name.text);
  core.listener.reset();
}

std::expected<BrokerServer, IoError> start_broker_server(std::shared_ptr<BrokerRuntime> runtime,
                                                         commands::WeakAppHandle app,
                                                         ExecutionHandler handler,
                                                         ServerOptions options) {
  const std::string socket_path = (runtime->runtime_dir() / kSocketFileName).string();
  auto name = make_endpoint_name(socket_path, kEndpointKindFilesystem);
  if (!name) return std::unexpected(std::move(name).error());

  // A socket left by an instance that is gone refuses connections: remove it. A live one stays,
  // and the bind below fails.
  struct ::stat entry {};
  if (::lstat(socket_path.c_str(), &entry) == 0 && S_ISSOCK(entry.st_mode)) {
    auto probe = connect_local(*name);
    if (!probe && probe.error().kind == IoErrorKind::ConnectionRefused) {
      (void)::unlink(socket_path.c_str());
    }
  }

  auto listener = listen_local(*name);
  if (!listener) return std::unexpected(std::move(listener).error());
  auto fail = [&](IoError error) -> std::expected<BrokerServer, IoError> {
    listener->reset();
    (void)::unlink(socket_path.c_str());
    return std::unexpected(std::move(error));
  };
  if (::chmod(socket_path.c_str(), 0600) != 0) {
    return fail(IoError::from_errno(errno, "chmod " + socket_path));
  }
  {
    auto endpoint = runtime->endpoint.lock();
    if (!endpoint) return fail(IoError::make(IoErrorKind::Other, kEndpointLockText));
    **endpoint = Endpoint{socket_path, std::string(kEndpointKindFilesystem)};
  }
  {
    auto session = runtime->session.lock();
    if (!session) return fail(IoError::make(IoErrorKind::Other, kSessionLockText));
    if (auto published = publish_runtime_descriptor(*runtime, **session); !published) {
      if (auto endpoint = runtime->endpoint.lock()) (*endpoint)->reset();
      return fail(std::move(published).error());
    }
  }

  auto core = std::make_shared<ServerCore>(runtime, std::move(app), std::move(handler), options,
                                           std::move(*name), std::move(*listener));
  try {
    std::thread thread =
        spawn_named_thread(std::string(kListenerThreadName), [core = core] { run_listener(core); });
    if (auto slot = core->listener_thread.lock()) **slot = std::move(thread);
  } catch (const std::system_error& e) {
    if (auto endpoint = runtime->endpoint.lock()) (*endpoint)->reset();
    remove_runtime_files(*runtime, socket_path);
    return std::unexpected(IoError::from_errno(e.code().value(), "broker thread"));
  }
  return BrokerServer(std::move(core));
}

}  // namespace tamberlyn::broker

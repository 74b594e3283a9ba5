#include "app/broker_server/server.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/broker_server/agent_actions.h"
#include "broker/agent.h"
#include "broker/descriptor.h"
#include "broker/platform/line_io.h"
#include "broker/platform/local_socket.h"
#include "broker/request_json.h"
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
  fs::UniqueFd wake;  // an eventfd: the stop's nudge to the listener
  std::atomic<bool> stop{false};
  ConnectionPool pool;
  PoisonMutex<std::optional<std::thread>> listener_thread;
  std::atomic<bool> stopped{false};

  ServerCore(std::shared_ptr<BrokerRuntime> r, commands::WeakAppHandle a, ExecutionHandler h,
             ServerOptions o, EndpointName n, fs::UniqueFd l, fs::UniqueFd w)
      : runtime(std::move(r)),
        app(std::move(a)),
        handler(std::move(h)),
        options(o),
        name(std::move(n)),
        listener(std::move(l)),
        wake(std::move(w)),
        pool(o.max_workers, o.max_pending) {}

  void journal(int code) {
    if (auto handle = app.lock()) journal_broker_rejection(*handle, code);
  }
};

namespace {

constexpr int kTransportFailure = 2;
constexpr int kExpired = 3;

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

// One request whose line has arrived whole, on a worker.
void serve_line(ServerCore& core, int fd, SecretBytes line, bool limited) {
  const int unreadable = limited ? code_number(AgentStatusCode::RateLimited)
                                 : code_number(AgentStatusCode::InvalidRequest);
  auto value = json::parse(line.span());
  line.clear();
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

using SteadyTime = std::chrono::steady_clock::time_point;

// The listener thread's loop. A connection is accepted, its peer checked, and then only
// watched until its request line has arrived whole: waiting for the line holds no worker, so
// idle connections, however many, never keep a request from being served. The per-user window
// counts the requests (whole lines); connections that end before their line are recorded, at
// most `user_limit` of them per user a minute, so a client that never sends anything cannot
// make the vault save without bound.
class Listener {
 public:
  explicit Listener(ServerCore& core)
      : core_(core),
        requests_(core.options.user_limit),
        failures_(core.options.user_limit),
        own_uid_(::getuid()),
        area_(kReadStepBytes) {}

  void run() {
    epoll_.reset(::epoll_create1(EPOLL_CLOEXEC));
    if (!epoll_ || !watch(core_.listener.get()) || !watch(core_.wake.get())) {
      // Without a poller, nothing can be served; the stop still finds the thread ended.
      return;
    }
    std::array<epoll_event, 64> events{};
    while (!core_.stop.load(std::memory_order_acquire)) {
      resume_accepting_if_due();
      const int n =
          ::epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()), wait_ms());
      if (n < 0 && errno != EINTR) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      for (int i = 0; i < n; ++i) {
        const int fd = events[static_cast<std::size_t>(i)].data.fd;
        if (fd == core_.wake.get()) continue;  // the stop: seen at the top of the loop
        if (fd == core_.listener.get()) {
          accept_all();
        } else {
          read_from(fd, false);
        }
      }
      expire_due();
    }
    // Connections still waiting for their line are closed unanswered.
    pending_.clear();
  }

 private:
  struct Pending {
    fs::UniqueFd fd;
    LineAccumulator line;
    SteadyTime deadline;  // the next one: the end of a silence, or `give_up`
    SteadyTime give_up;   // the end of the whole line's time
    uid_t uid = 0;
  };

  bool watch(int fd) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    return ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event) == 0;
  }

  int wait_ms() const {
    std::optional<SteadyTime> next;
    if (!deadlines_.empty()) next = deadlines_.begin()->first;
    if (accept_paused_until_ && (!next || *accept_paused_until_ < *next)) {
      next = accept_paused_until_;
    }
    if (!next) return -1;
    const auto left = *next - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds::zero()) return 0;
    // Rounded up, so a wake-up never comes before the deadline it is for.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
  }

  // A failure of the connection itself (not of its request): recorded while the peer's
  // window has room.
  void journal_failure(uid_t uid, int code) {
    if (failures_.admit(uid, core_.runtime->monotonic_clock().now()) !=
        UserRateWindow::Verdict::Proceed) {
      return;
    }
    ServerCore* core = &core_;
    (void)core_.pool.submit([core, code] { core->journal(code); });
  }

  void accept_all() {
    for (;;) {
      const int fd =
          ::accept4(core_.listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        journal_failure(own_uid_, kTransportFailure);
        // Out of descriptors and the like: the listener waits a little instead of spinning,
        // while the connections already taken go on.
        (void)::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, core_.listener.get(), nullptr);
        accept_paused_until_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
        return;
      }
      fs::UniqueFd connection(fd);
      auto uid = peer_uid(fd);
      if (!uid || *uid != own_uid_) {
        journal_failure(uid ? *uid : own_uid_, code_number(AgentStatusCode::Denied));
        continue;  // closed without a reply
      }
      if (!watch(fd)) {
        journal_failure(*uid, kTransportFailure);
        continue;
      }
      const SteadyTime give_up = line_deadline(core_.options.line_timeout);
      const SteadyTime deadline = std::min(line_deadline(core_.options.io_timeout), give_up);
      pending_.emplace(fd,
                       Pending{std::move(connection), LineAccumulator{}, deadline, give_up, *uid});
      deadlines_.emplace(deadline, fd);
      // Bytes that came with the connection are read at once.
      read_from(fd, false);
    }
  }

  void resume_accepting_if_due() {
    if (!accept_paused_until_ || std::chrono::steady_clock::now() < *accept_paused_until_) return;
    accept_paused_until_.reset();
    (void)watch(core_.listener.get());
  }

  // Reads what the connection has sent. Bytes that came put its deadline off by one more
  // silence, up to the time of the whole line; at its deadline (`due`) a connection with
  // nothing new has timed out, and so has one whose line's time is up.
  void read_from(int fd, bool due) {
    const auto it = pending_.find(fd);
    if (it == pending_.end()) return;
    Pending& connection = it->second;
    bool received = false;
    for (;;) {
      const ssize_t n = ::recv(fd, area_.data(), area_.size(), 0);
      if (n > 0) {
        switch (connection.line.feed(area_.span().first(static_cast<std::size_t>(n)))) {
          case LineAccumulator::Status::NeedMore:
            received = true;
            continue;
          case LineAccumulator::Status::Complete:
            return hand_over(it);
          case LineAccumulator::Status::Invalid:
            return drop(it, code_number(AgentStatusCode::InvalidRequest));
        }
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (received && std::chrono::steady_clock::now() < connection.give_up) {
          postpone(it);
        } else if (due) {
          drop(it, kExpired);
        }
        return;
      }
      // The end of the stream before the newline, or a socket error.
      return drop(it, code_number(AgentStatusCode::InvalidRequest));
    }
  }

  // Every connection past its deadline is read once more and then served, refused or dropped
  // as timed out; none stays pending.
  void expire_due() {
    const SteadyTime now = std::chrono::steady_clock::now();
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
      read_from(deadlines_.begin()->second, true);
    }
  }

  void postpone(std::unordered_map<int, Pending>::iterator it) {
    Pending& connection = it->second;
    const SteadyTime next =
        std::min(line_deadline(core_.options.io_timeout), connection.give_up);
    deadlines_.erase({connection.deadline, it->first});
    connection.deadline = next;
    deadlines_.emplace(next, it->first);
  }

  void forget(std::unordered_map<int, Pending>::iterator it) {
    deadlines_.erase({it->second.deadline, it->first});
    (void)::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, it->first, nullptr);
  }

  void drop(std::unordered_map<int, Pending>::iterator it, int code) {
    forget(it);
    // Recorded before the close, so a peer that sees the end of its stream knows the record
    // is on its way.
    journal_failure(it->second.uid, code);
    pending_.erase(it);  // closes the connection, wipes its bytes
  }

  void hand_over(std::unordered_map<int, Pending>::iterator it) {
    forget(it);
    Pending connection = std::move(it->second);
    pending_.erase(it);
    const auto verdict = requests_.admit(connection.uid, core_.runtime->monotonic_clock().now());
    if (verdict == UserRateWindow::Verdict::Drop) return;  // closed unread
    const bool limited = verdict == UserRateWindow::Verdict::Limited;
    auto shared = std::make_shared<Pending>(std::move(connection));
    ServerCore* core = &core_;  // the pool is joined before the core goes
    // When every worker is busy and the queue is full, the connection closes unanswered;
    // nothing of it ran, so a retry is safe.
    (void)core_.pool.submit([core, shared, limited] {
      try {
        serve_line(*core, shared->fd.get(), shared->line.take(), limited);
      } catch (...) {
        // Memory ran out while serving: the connection closes without a reply.
      }
      shared->fd.reset();
    });
  }

  ServerCore& core_;
  UserRateWindow requests_;
  UserRateWindow failures_;
  const uid_t own_uid_;
  SecretBytes area_;  // one read's bytes, wiped when released
  fs::UniqueFd epoll_;
  std::unordered_map<int, Pending> pending_;
  std::set<std::pair<SteadyTime, int>> deadlines_;
  std::optional<SteadyTime> accept_paused_until_;
};

void run_listener(const std::shared_ptr<ServerCore>& shared) {
  Listener listener(*shared);
  listener.run();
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
BrokerServer::~BrokerServer() { stop_broker_server(*this); }

const std::string& BrokerServer::endpoint() const noexcept { return core_->name.text; }

void stop_broker_server(BrokerServer& server) noexcept {
  if (!server.core_ || server.core_->stopped.exchange(true)) return;
  ServerCore& core = *server.core_;
  core.stop.store(true, std::memory_order_release);
  const std::uint64_t one = 1;
  (void)!::write(core.wake.get(), &one, sizeof one);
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
  if (auto nonblocking = set_nonblocking(listener->get()); !nonblocking) {
    return fail(std::move(nonblocking).error());
  }
  fs::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return fail(IoError::from_errno(errno, "eventfd"));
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
                                           std::move(*name), std::move(*listener), std::move(wake));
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

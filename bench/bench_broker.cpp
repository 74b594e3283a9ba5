// Latency of the agent channel's `status` through the real socket: a headless application with
// a real vault, the real runtime and server, and the real client, with 1, 8 and 32 clients
// asking at once while one more client holds a `result` wait at the handler. The reference is
// the same round trip (connect, one line, the reply, close) against a bare echo server on a
// socket in the same directory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "app/broker_server/app_services.h"
#include "broker/client/client.h"
#include "broker/platform/line_io.h"
#include "broker/platform/local_socket.h"
#include "commands/app_fixture.h"

namespace tamberlyn::broker {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kCallsPerClient = 200;

class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait_for(lock, 15s, [this] { return open_; });
    --waiting_;
    changed_.notify_all();
  }
  void wait_for_waiter() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 5s, [this] { return waiting_ > 0; });
  }
  void set_open(bool open) {
    std::lock_guard lock(mutex_);
    open_ = open;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

class Env {
 public:
  static Env& get() {
    static Env env;
    return env;
  }

  const std::filesystem::path runtime_dir() const { return app_.data_dir() / "runtime"; }
  RuntimeDescriptor descriptor() const {
    auto d = load_runtime_descriptor(runtime_dir(), now_ms());
    if (!d) std::abort();
    return std::move(*d);
  }

  // A client whose `result` waits at the handler until release_result.
  void hold_result() {
    gate_.set_open(false);
    holder_ = std::thread([this] {
      const RuntimeDescriptor d = descriptor();
      ExecutionRequest r;
      r.request_id = Uuid::v4();
      r.connection_id = Uuid::v4();
      r.session_token = d.session_token;
      r.lock_epoch = d.lock_epoch;
      r.command.value = ResultCommand{Uuid::v4(), 15'000};
      (void)exchange_execution_request(d, r);
    });
    gate_.wait_for_waiter();
  }
  void release_result() {
    gate_.set_open(true);
    holder_.join();
  }

 private:
  Env() {
    commands::AppServices services = app_.services();
    services.monotonic_clock = &system_monotonic_clock();
    services.wall_clock = &system_wall_clock();
    ServerOptions options;
    options.user_limit = std::size_t{1} << 30;  // the benchmark is one user's burst by design
    install_broker_services(
        services, app_.app(),
        [this](std::shared_ptr<commands::RelayPort>) {
          return [this](ExecutionRequest request) {
            if (request.command.kind() == CommandKind::Result) gate_.wait();
            return make_execution_error_receipt(request.request_id, ai::BrokerStatusCode::Ok);
          };
        },
        options);
    if (!app_.setup(std::move(services))) std::abort();
    app_.create_vault();
    app_.unlock();
  }

  test::AppFixture app_;
  Gate gate_;
  std::thread holder_;
};

// A bare server with the same framing: one line in, a short reply, close.
class EchoServer {
 public:
  explicit EchoServer(const std::string& path) : path_(path) {
    auto name = make_endpoint_name(path, "filesystem");
    auto listener = listen_local(*name);
    if (!listener) std::abort();
    listener_ = std::move(*listener);
    thread_ = std::thread([this] {
      for (;;) {
        auto c = accept_local(listener_.get());
        if (!c || stop_) return;
        auto line = read_request_line(c->get(), 750ms, nullptr);
        if (!line) continue;
        static constexpr std::string_view kReply = R"({"protocol":5,"code":"OK"})";
        (void)write_response_line(c->get(), as_bytes(kReply), 750ms);
      }
    });
  }
  ~EchoServer() {
    stop_ = true;
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
    ::unlink(path_.c_str());
  }

 private:
  std::string path_;
  fs::UniqueFd listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

double echo_round_trip_us(const std::string& path, const std::string& line) {
  auto name = make_endpoint_name(path, "filesystem");
  const auto start = Clock::now();
  auto c = connect_local(*name);
  if (!c) std::abort();
  if (::send(c->get(), line.data(), line.size(), MSG_NOSIGNAL) < 0) std::abort();
  char buffer[256];
  while (::recv(c->get(), buffer, sizeof buffer, 0) > 0) {
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double percentile(std::vector<double>& samples, double p) {
  std::sort(samples.begin(), samples.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1));
  return samples[i];
}

void BM_StatusLatency(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  Env& env = Env::get();
  const RuntimeDescriptor d = env.descriptor();
  BrokerRequest request;
  request.request_id = Uuid::v4();
  request.session_token = d.session_token;
  request.lock_epoch = d.lock_epoch;

  std::vector<double> samples;
  std::vector<double> reference;
  env.hold_result();
  for (auto _ : state) {
    std::vector<std::vector<double>> per_client(static_cast<std::size_t>(clients));
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        auto& mine = per_client[static_cast<std::size_t>(c)];
        mine.reserve(kCallsPerClient);
        for (int i = 0; i < kCallsPerClient; ++i) {
          const auto start = Clock::now();
          auto receipt = exchange_agent_request(d, request);
          const auto took = Clock::now() - start;
          if (!receipt || receipt->code != AgentStatusCode::Ok) std::abort();
          mine.push_back(std::chrono::duration<double, std::micro>(took).count());
        }
      });
    }
    for (auto& t : threads) t.join();
    for (auto& v : per_client) samples.insert(samples.end(), v.begin(), v.end());
  }
  env.release_result();

  // The reference, with as many clients at once.
  {
    const std::string path = (env.runtime_dir() / "echo.sock").string();
    EchoServer echo(path);
    SecretString line;
    json::Writer writer(line);
    write_broker_request(writer, request);
    line.push_back('\n');
    const std::string text(line.data(), line.size());
    std::vector<std::vector<double>> per_client(static_cast<std::size_t>(clients));
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        for (int i = 0; i < kCallsPerClient; ++i) {
          per_client[static_cast<std::size_t>(c)].push_back(echo_round_trip_us(path, text));
        }
      });
    }
    for (auto& t : threads) t.join();
    for (auto& v : per_client) reference.insert(reference.end(), v.begin(), v.end());
  }

  const double p50 = percentile(samples, 0.50);
  const double p99 = percentile(samples, 0.99);
  const double ref50 = percentile(reference, 0.50);
  const double ref99 = percentile(reference, 0.99);
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = p99;
  state.counters["ref_p50_us"] = ref50;
  state.counters["ref_p99_us"] = ref99;
  state.counters["ratio"] = p50 / ref50;
  state.counters["calls"] = static_cast<double>(samples.size());
}

BENCHMARK(BM_StatusLatency)->Arg(1)->Arg(8)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tamberlyn::broker

BENCHMARK_MAIN();

// The relay's run path against a direct spawn, timed interleaved in one process: a headless
// application with a real vault, the relay's real runtime and dispatcher behind the real broker
// server and client (as a bridge talks to it), and a standing grant for /bin/true. One sample
// of the relay is a `run` under a new request id (ACCEPTED) and then a `result` that waits for
// the outcome (COMPLETED); one sample of the reference is posix_spawn of /bin/true and its
// waitpid. Several runs of interleaved samples; each prints both medians (and how much of the
// relay's was spent until ACCEPTED), their difference and their ratio.
//
// Usage: bench_relay_run [runs] [samples per run]
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ai/access/ai_grants.h"
#include "app/broker_server/app_services.h"
#include "app/broker_server/relay_handler.h"
#include "app/core/relay_runtime.h"
#include "broker/client/client.h"
#include "commands/app_fixture.h"
#include "common/json.h"
#include "support/bridge_request.h"

extern char** environ;

namespace tamberlyn::relay {
namespace {

using Clock = std::chrono::steady_clock;
using ai::BrokerStatusCode;

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "bench_relay_run: %s\n", what);
  std::exit(1);
}

class RelayRun {
 public:
  RelayRun() {
    app_.clock().set(system_monotonic_clock().now());
    commands::AppServices services = app_.services();
    services.start_execution_runtime = [](std::shared_ptr<commands::SharedVault> vault,
                                          const commands::AppHandle& app) {
      return commands::start_execution_relay(std::move(vault), app);
    };
    broker::ServerOptions options;
    options.user_limit = std::size_t{1} << 30;  // one user's burst by design
    broker::install_broker_services(services, app_.app(), broker::relay_handler_factory(), options);
    if (!app_.setup(std::move(services))) die("set-up");
    app_.host().drain();
    app_.with_vault([](vault::VaultManager& manager) {
      vault::VaultDocument document = test::sample_document();
      document.records[0].fields[1].ai_enabled = true;
      test::create_vault(manager, std::move(document));
    });
    app_.unlock();
    auto connected = app_.invoke("connect_ai", R"({"clientName":"bench"})");
    if (!connected) die("connect_ai");
    auto id = json::parse(test::reply_text(connected));
    connection_id_ = *Uuid::parse(std::string_view(id->get_ref<const SecretString&>()));
    token_ = *vault::load_ai_connection_key(app_.keychain(), connection_id_);
    field_id_ = app_.with_vault(
        [](vault::VaultManager& m) { return m.session->document.records[0].fields[1].handle; });

    // The standing grant, approved once in the window.
    const Uuid first = fresh_id();
    if (exchange(run_command(), first).code != BrokerStatusCode::ApprovalRequired) die("card");
    auto cards = json::parse(test::reply_text(app_.invoke("pending_ai_approvals")));
    const std::string card((*cards)[0]["id"].get_ref<const SecretString&>().data(),
                           (*cards)[0]["id"].get_ref<const SecretString&>().size());
    if (!app_.invoke("resolve_ai_approval", R"({"id":")" + card + R"(","approve":true})")) {
      die("approve");
    }
    if (exchange(run_command(), first).code != BrokerStatusCode::Accepted) die("accept");
    (void)exchange(broker::ExecutionCommand{broker::ResultCommand{first, 15'000}}, fresh_id());
  }

  struct Sample {
    double accepted_ms = 0;  // the run's request until ACCEPTED
    double total_ms = 0;     // until the COMPLETED result
  };

  // One run from its request to its COMPLETED result.
  Sample sample() {
    app_.state().broker->reset_rate_window();  // untimed: 60 requests a minute per session
    const Uuid id = fresh_id();
    const auto start = Clock::now();
    if (exchange(run_command(), id).code != BrokerStatusCode::Accepted) die("run");
    const auto accepted = Clock::now();
    auto done = exchange(broker::ExecutionCommand{broker::ResultCommand{id, 15'000}}, fresh_id());
    const auto end = Clock::now();
    if (done.outcome != broker::ExecutionOutcome::Completed) die("result");
    return {std::chrono::duration<double, std::milli>(accepted - start).count(),
            std::chrono::duration<double, std::milli>(end - start).count()};
  }

 private:
  Uuid fresh_id() { return Uuid::v7(app_.wall_clock().now_ms() + (++minted_)); }

  broker::ExecutionCommand run_command() const {
    broker::RunCommand run;
    run.field_id = field_id_;
    run.tool.program = "/bin/true";
    run.tool.cwd = "/";
    run.tool.env_name = "TMBL_TOKEN";
    return broker::ExecutionCommand{std::move(run)};
  }

  broker::ExecutionReceipt exchange(broker::ExecutionCommand command, const Uuid& id) {
    auto descriptor =
        broker::load_runtime_descriptor(app_.data_dir() / "runtime", app_.wall_clock().now_ms());
    if (!descriptor) die("descriptor");
    const auto r = test::bridge_request(*descriptor, connection_id_, token_, id, std::move(command));
    auto receipt = broker::exchange_execution_request(*descriptor, r);
    if (!receipt) die("exchange");
    return std::move(*receipt);
  }

  test::AppFixture app_;
  Uuid connection_id_;
  Key32 token_;
  Uuid field_id_;
  int minted_ = 0;
};

double spawn_ms() {
  char program[] = "/bin/true";
  char* argv[] = {program, nullptr};
  const auto start = Clock::now();
  pid_t pid = -1;
  if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) die("spawn");
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace
}  // namespace tamberlyn::relay

int main(int argc, char** argv) {
  using namespace tamberlyn::relay;
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const int samples = argc > 2 ? std::atoi(argv[2]) : 40;
  RelayRun relay;
  std::printf(
      "| run | relay p50 | of it until ACCEPTED | spawn p50 | difference | ratio |\n"
      "|---|---|---|---|---|---|\n");
  std::vector<double> differences;
  for (int r = 1; r <= runs; ++r) {
    std::vector<double> through_relay;
    std::vector<double> accepted;
    std::vector<double> direct;
    for (int i = 0; i < samples; ++i) {
      const auto s = relay.sample();
      through_relay.push_back(s.total_ms);
      accepted.push_back(s.accepted_ms);
      direct.push_back(spawn_ms());
    }
    const double a = median(through_relay);
    const double b = median(direct);
    differences.push_back(a - b);
    std::printf("| %d | %.1f ms | %.1f ms | %.2f ms | +%.1f ms | %.1f |\n", r, a, median(accepted),
                b, a - b, a / b);
  }
  std::printf("median difference over the runs: +%.1f ms\n", median(differences));
  return 0;
}

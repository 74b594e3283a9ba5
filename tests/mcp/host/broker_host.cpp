// The application core without a window, for the MCP end-to-end tests: setup_app over the data
// directory that XDG_DATA_HOME names, the real broker runtime, keeper and server, the Secret
// Service keychain (the bridge reads the connection's credential from it), and the command
// functions standing in for the window. Behind the broker stands the real relay, or with
// --scripted a relay that scripts its answers: approvals wait for the test's decision (the
// "decide" line), runs finish when the test says so.
//
// Protocol, one compact JSON object per line. Out: first {"ready":true,"runtime":DIR}, then one
// reply per request {"id":N,"ok":BOOL,"reply":VALUE}. In:
//   {"id":N,"command":NAME,"args":{...}}   a window command (the reply is its value or error)
// The host lines below are the scripted relay's, except reset_window.
//   {"id":N,"host":"decide","approve":B}   the user's decision on every run or send waiting;
//                                          with "always":true also on every later one
//   {"id":N,"host":"finish","log":TEXT}    every accepted run ends with exit code 0 and TEXT
//   {"id":N,"host":"requests"}             the commands the relay saw: [[action, request_id]]
//   {"id":N,"host":"reset_window"}         empties the broker's per-session request window
// The end of the input ends the application.
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/broker_server/app_services.h"
#include "app/broker_server/relay_handler.h"
#include "app/core/app_handle.h"
#include "app/core/dispatch.h"
#include "app/core/setup.h"
#include "app/core/state.h"
#include "broker/receipt.h"
#include "common/json.h"
#include "common/time.h"
#include "platform/data_dirs.h"
#include "platform/secret_service_keychain.h"
#include "support/task_threads.h"

namespace tamberlyn {
namespace {

using ai::BrokerStatusCode;
using broker::CommandKind;
using broker::ExecutionOutcome;
using broker::ExecutionReceipt;

class ThreadHost final : public commands::AppHost {
 public:
  ~ThreadHost() override { tasks_.drain(); }
  bool has_main_window() override { return true; }
  void show_main_window() override {}
  std::expected<void, std::string> emit_event(std::string_view, std::string_view) override {
    return {};
  }
  std::expected<void, std::string> clear_browsing_data(
      std::optional<std::chrono::milliseconds>) override {
    return {};
  }
  void run_task(std::function<void()> task) override { tasks_.run(std::move(task)); }
  bool request_exit(int) override { return true; }
  std::vector<std::string> arguments() override { return {}; }
  void drain() { tasks_.drain(); }

 private:
  test::TaskThreads tasks_;
};

class UnlockedSession final : public commands::OsSession {
 public:
  bool session_unlocked() override { return true; }
};

// The relay's stand-in.
class ScriptedRelay {
 public:
  explicit ScriptedRelay(commands::WeakAppHandle app) : app_(std::move(app)) {}

  ExecutionReceipt handle(const broker::ExecutionRequest& request) {
    ExecutionReceipt r;
    r.request_id = request.request_id;
    {
      std::lock_guard lock(mutex_);
      seen_.emplace_back(std::string(broker::command_name(request.command.kind())),
                         request.request_id.to_string());
    }
    if (vault_locked()) return broker::make_execution_error_receipt(r.request_id, BrokerStatusCode::Locked);
    switch (request.command.kind()) {
      case CommandKind::ConnectionStatus:
        r.connection = broker::ConnectionInfo{request.connection_id, broker::ConnectionState::Approved};
        return r;
      case CommandKind::Operations:
        r.server_time_ms = now_ms();
        return r;
      case CommandKind::Run:
      case CommandKind::Send: {
        std::lock_guard lock(mutex_);
        Attempt& a = attempts_[request.request_id];
        if (!a.decision) a.decision = always_;
        if (a.decision && !*a.decision) {
          return broker::make_execution_error_receipt(r.request_id, BrokerStatusCode::Denied);
        }
        r.code = a.decision ? BrokerStatusCode::Accepted : BrokerStatusCode::ApprovalRequired;
        return r;
      }
      case CommandKind::Result: return result(std::get<broker::ResultCommand>(request.command.value), r);
      case CommandKind::Stop: {
        std::lock_guard lock(mutex_);
        const auto it = attempts_.find(std::get<broker::StopCommand>(request.command.value).attempt_id);
        if (it == attempts_.end()) {
          return broker::make_execution_error_receipt(r.request_id, BrokerStatusCode::InvalidRequest);
        }
        it->second.finished = true;
        it->second.log += "stopped\n";
        it->second.exit_code = -1;
        changed_.notify_all();
        return r;
      }
      default:
        return r;
    }
  }

  void decide(bool approve, bool always) {
    std::lock_guard lock(mutex_);
    if (always) always_ = approve;
    for (auto& [id, a] : attempts_) {
      if (!a.decision) a.decision = approve;
    }
  }
  void finish(const std::string& log) {
    std::lock_guard lock(mutex_);
    for (auto& [id, a] : attempts_) {
      if (a.decision && *a.decision && !a.finished) {
        a.finished = true;
        a.log += log;
        a.exit_code = 0;
      }
    }
    changed_.notify_all();
  }
  std::vector<std::pair<std::string, std::string>> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  struct Attempt {
    std::optional<bool> decision;
    bool finished = false;
    std::string log;
    std::int32_t exit_code = 0;
  };

  bool vault_locked() {
    auto handle = app_.lock();
    if (!handle) return true;
    auto state = handle->state();
    if (!state) return true;
    auto guard = state->vault->lock();
    return !guard || !(**guard).session.has_value();
  }

  ExecutionReceipt result(const broker::ResultCommand& command, ExecutionReceipt r) {
    std::unique_lock lock(mutex_);
    const auto it = attempts_.find(command.attempt_id);
    if (it == attempts_.end() || !it->second.decision || !*it->second.decision) {
      return broker::make_execution_error_receipt(r.request_id, BrokerStatusCode::InvalidRequest);
    }
    changed_.wait_for(lock, std::chrono::milliseconds(command.wait_ms),
                      [&] { return it->second.finished; });
    const Attempt& a = it->second;
    r.outcome = a.finished ? (a.exit_code == 0 ? ExecutionOutcome::Completed : ExecutionOutcome::Failed)
                           : ExecutionOutcome::Pending;
    if (a.finished) {
      broker::ToolResult tool;
      tool.exit_code = a.exit_code;
      tool.log = a.log;
      r.tool_result = std::move(tool);
    }
    return r;
  }

  commands::WeakAppHandle app_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<Uuid, Attempt> attempts_;
  std::optional<bool> always_;
  std::vector<std::pair<std::string, std::string>> seen_;
};

void write_line(json::Writer& w) {
  SecretString text = w.take();
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void reply(std::uint64_t id, bool ok, const std::function<void(json::Writer&)>& value) {
  json::Writer w;
  w.begin_object();
  w.key("id");
  w.u64(id);
  w.key("ok");
  w.boolean(ok);
  w.key("reply");
  value(w);
  w.end_object();
  write_line(w);
}

int run(bool scripted) {
  auto host = std::make_shared<ThreadHost>();
  commands::AppHandle app(host, std::make_shared<UnlockedSession>());
  auto relay = std::make_shared<ScriptedRelay>(app.weak());

  commands::AppServices services =
      commands::default_app_services(std::make_shared<platform::SecretServiceKeychain>());
  broker::ServerOptions options;
  options.user_limit = 100'000;  // the tests and the benchmark send more than a person would
  broker::HandlerFactory factory = broker::relay_handler_factory();
  if (scripted) {
    factory = [relay](std::shared_ptr<commands::RelayPort>) {
      return [relay](broker::ExecutionRequest request) { return relay->handle(request); };
    };
  }
  broker::install_broker_services(services, app, std::move(factory), options);
  const std::optional<std::filesystem::path> runtime_dir = platform::runtime_directory(services.dirs);
  if (auto started = commands::setup_app(app, std::move(services)); !started) {
    std::fprintf(stderr, "set-up failed: %s\n", started.error().c_str());
    return 1;
  }
  host->drain();
  {
    json::Writer w;
    w.begin_object();
    w.key("ready");
    w.boolean(true);
    w.key("runtime");
    w.string(runtime_dir ? runtime_dir->string() : "");
    w.end_object();
    write_line(w);
  }

  std::string line;
  while (std::getline(std::cin, line)) {
    auto parsed = json::parse(line);
    if (!parsed || !parsed->is_object()) {
      std::fputs("not a request line\n", stderr);
      continue;
    }
    json::Value& request = *parsed;
    const std::uint64_t id = request.contains("id") ? request["id"].get<std::uint64_t>() : 0;
    if (request.contains("command")) {
      const std::string name = request["command"].get<std::string>();
      json::Value args = request.contains("args") ? request["args"] : json::Value(json::Object{});
      auto answer = commands::invoke_command(app, name, std::move(args));
      if (!answer) {
        reply(id, false, [](json::Writer& w) { w.string("unknown command"); });
      } else if (*answer) {
        const SecretString& text = **answer;
        auto value = json::parse(std::string_view(text.data(), text.size()));
        reply(id, true, [&](json::Writer& w) { w.value(*value); });
      } else {
        reply(id, false, [&](json::Writer& w) { w.string(answer->error()); });
      }
      continue;
    }
    const std::string what = request.contains("host") ? request["host"].get<std::string>() : "";
    if (what == "decide") {
      relay->decide(request["approve"].get<bool>(),
                    request.contains("always") && request["always"].get<bool>());
    } else if (what == "finish") {
      relay->finish(request["log"].get<std::string>());
    } else if (what == "reset_window") {
      if (auto state = app.state()) state->broker->reset_rate_window();
    } else if (what == "requests") {
      const auto seen = relay->seen();
      reply(id, true, [&](json::Writer& w) {
        w.begin_array();
        for (const auto& [action, request_id] : seen) {
          w.begin_array();
          w.string(action);
          w.string(request_id);
          w.end_array();
        }
        w.end_array();
      });
      continue;
    }
    reply(id, true, [](json::Writer& w) { w.null(); });
  }
  host->drain();
  app.drop_managed_state();
  host->drain();
  return 0;
}

}  // namespace
}  // namespace tamberlyn

int main(int argc, char** argv) {
  return tamberlyn::run(argc > 1 && std::string_view(argv[1]) == "--scripted");
}

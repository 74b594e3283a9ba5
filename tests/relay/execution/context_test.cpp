// The relay's context and runtime: the four execution slots and the bounded wait for all of
// them, stopping all AI work (real child processes), the runtime's named threads and its release
// from one of its own threads, project grant removal, and the maintenance tick on a real vault.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "relay/execution/context.h"
#include "relay/execution/maintenance.h"
#include "vault/ai_access/ai_vault_fixture.h"

namespace tamberlyn::relay {
namespace {

using namespace std::chrono_literals;
using execution::ExecutionSlots;

tool::RunningTool spawn_sleeper() {
  tool::ToolCommand command;
  command.program = std::string("/bin/sleep");
  command.args = {"30"};
  auto run = tool::spawn_tool_child(std::move(command), {}, std::nullopt, "00112233aabbccdd",
                                    std::nullopt);
  EXPECT_TRUE(run) << run.error();
  return std::move(*run);
}

tool::ProjectGrant grant(const Uuid& id, const Uuid& connection = Uuid{}) {
  tool::ProjectGrant g;
  g.id = id;
  g.connection_id = connection;
  return g;
}

tool::ProjectRequestRecord record(std::optional<tool::RunningTool> run, const Uuid& project) {
  tool::ProjectRequestRecord r;
  r.running_tool = std::move(run);
  r.project_id = project;
  return r;
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

template <class T>
void poison(PoisonMutex<T>& mutex) {
  try {
    auto guard = mutex.lock();
    throw std::runtime_error("unwind");
  } catch (const std::runtime_error&) {
  }
}

TEST(ExecutionSlots, FourPermitsThenRefusalAndABoundedWaitForAll) {
  ExecutionSlots slots;
  std::vector<ExecutionSlots::Permit> held;
  for (int i = 0; i < 4; ++i) {
    auto permit = slots.try_acquire();
    ASSERT_TRUE(permit);
    held.push_back(std::move(*permit));
  }
  EXPECT_FALSE(slots.try_acquire());
  EXPECT_EQ(slots.available(), 0u);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(slots.acquire_all_for(60ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 60ms);

  // A permit given back on another thread wakes the waiter before its bound.
  auto waiter = std::async(std::launch::async, [&] { return slots.acquire_all_for(10s); });
  held[0].release();
  EXPECT_TRUE(slots.try_acquire().has_value());  // taken and given back at once
  held.clear();
  EXPECT_TRUE(waiter.get());
  EXPECT_EQ(slots.available(), 4u);

  auto permit = slots.try_acquire();
  slots.close();
  EXPECT_FALSE(slots.try_acquire());
  permit.reset();
  EXPECT_FALSE(slots.acquire_all_for(10ms));
}

TEST(RelayContext, StopAllEmptiesEveryTableAndEndsTheRuns) {
  auto started = execution::start_execution_runtime(nullptr, {}, {});
  ASSERT_TRUE(started) << started.error();
  RelayContext& context = **started;

  (*context.connection_requests().lock())->push_back(ai::ConnectionRequest{});
  (*context.approvals().lock())->push_back(ai::ApprovalRequest{});
  const Uuid project = Uuid::v4();
  tool::RunningTool project_run = spawn_sleeper();
  const pid_t project_pid = project_run.pid();
  {
    auto state = context.project_state->lock();
    (*state)->grants.push_back(grant(project));
    (*state)->history[Uuid::v4()] = record(std::move(project_run), project);
  }
  tool::RunningTool session_run = spawn_sleeper();
  const pid_t session_pid = session_run.pid();
  (void)tool::file_session_run(**context.session_runs->lock(),
                               AttemptKey{Uuid::v4(), Uuid::v4()}, std::move(session_run));

  // A task still holding a slot keeps the blocking stop from reporting success.
  auto permit = context.slots->try_acquire();
  ASSERT_TRUE(permit);
  EXPECT_FALSE(stop_all_ai_activity_blocking(context, 50ms));

  EXPECT_TRUE((*context.connection_requests().lock())->empty());
  EXPECT_TRUE((*context.approvals().lock())->empty());
  {
    auto state = context.project_state->lock();
    EXPECT_TRUE((*state)->grants.empty());
    EXPECT_TRUE((*state)->history.empty());
  }
  EXPECT_TRUE((*context.session_runs->lock())->empty());
  EXPECT_FALSE(alive(project_pid));
  EXPECT_FALSE(alive(session_pid));

  permit.reset();
  EXPECT_TRUE(stop_all_ai_activity_blocking(context, 50ms));

  // Without a runtime there is nothing to wait for.
  RelayContext bare;
  auto held = bare.slots->try_acquire();
  EXPECT_TRUE(stop_all_ai_activity_blocking(bare, 10ms));
}

TEST(RelayContext, ReleasingTheContextEndsItsRunsFirst) {
  auto started = execution::start_execution_runtime(nullptr, {}, {});
  ASSERT_TRUE(started);
  tool::RunningTool run = spawn_sleeper();
  const pid_t pid = run.pid();
  (void)tool::file_session_run(**(*started)->session_runs->lock(),
                               AttemptKey{Uuid::v4(), Uuid::v4()}, std::move(run));
  started->reset();
  EXPECT_FALSE(alive(pid));
}

TEST(ExecutionRuntime, ThreadsAreNamedAndTheLastReferenceMayGoOnOne) {
  auto started = execution::start_execution_runtime(nullptr, {}, {});
  ASSERT_TRUE(started);
  auto name_of_this_thread = [] {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return std::string(name);
  };
  std::promise<std::string> worker, blocking;
  (*started)->runtime->post([&] { worker.set_value(name_of_this_thread()); });
  (*started)->runtime->post_blocking([&] { blocking.set_value(name_of_this_thread()); });
  EXPECT_EQ(worker.get_future().get(), "tmbl-execution");
  EXPECT_EQ(blocking.get_future().get(), "tmbl-execution");

  // A detached task that ends up holding the last reference releases it on a worker.
  std::promise<void> released;
  auto* runtime = (*started)->runtime.get();
  runtime->post([context = std::move(*started), &released]() mutable {
    context.reset();
    released.set_value();
  });
  EXPECT_EQ(released.get_future().wait_for(10s), std::future_status::ready);
}

TEST(ProjectGrants, RemovalFilters) {
  const Uuid a = Uuid::v4(), b = Uuid::v4(), c1 = Uuid::v4(), c2 = Uuid::v4();
  const std::vector<tool::ProjectGrant> grants = {
      grant(a, c1), grant(b, c1), grant(a, c2), grant(b, c2)};
  struct Case {
    std::optional<Uuid> project, connection;
    std::vector<std::size_t> kept;  // indices into `grants`, in order
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, {}},
      {a, std::nullopt, {1, 3}},
      {std::nullopt, c1, {2, 3}},
      {b, c2, {0, 1, 2}},
      {Uuid::v4(), std::nullopt, {0, 1, 2, 3}},
  };
  for (const Case& test : cases) {
    auto list = grants;
    const std::size_t removed = tool::remove_project_grants(list, test.project, test.connection);
    std::vector<tool::ProjectGrant> expected;
    for (std::size_t i : test.kept) expected.push_back(grants[i]);
    EXPECT_EQ(list, expected);
    EXPECT_EQ(removed, grants.size() - test.kept.size());
  }
}

TEST(ProjectGrants, OnlyCommandsOfRemovedProjectsAreStopped) {
  const Uuid kept = Uuid::v4(), gone = Uuid::v4();
  std::map<Uuid, tool::ProjectRequestRecord> history;
  tool::RunningTool keep_run = spawn_sleeper();
  tool::RunningTool gone_run = spawn_sleeper();
  const pid_t keep_pid = keep_run.pid(), gone_pid = gone_run.pid();
  const Uuid keep_request = Uuid::v4();
  history[keep_request] = record(std::move(keep_run), kept);
  history[Uuid::v4()] = record(std::move(gone_run), gone);
  history[Uuid::v4()] = record(std::nullopt, gone);

  EXPECT_EQ(tool::stop_runs_of_removed_projects(history, {grant(kept)}), 2u);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_TRUE(history.contains(keep_request));
  EXPECT_FALSE(alive(gone_pid));
  EXPECT_TRUE(alive(keep_pid));
  EXPECT_EQ(tool::stop_runs_of_removed_projects(history, {}), 1u);
  EXPECT_FALSE(alive(keep_pid));
}

TEST(ProjectGrants, WipedBuffersAreEmptyAndFreed) {
  std::vector<SecretBytes> buffers;
  buffers.emplace_back(as_bytes(std::string_view("secret-one")));
  buffers.emplace_back(as_bytes(std::string_view("secret-two")));
  tool::wipe_value_buffers(buffers);
  EXPECT_TRUE(buffers.empty());
  EXPECT_EQ(buffers.capacity(), 0u);
}

class MaintenanceTest : public test::AiVaultTest {
 protected:
  std::vector<std::uint64_t> cleanups_;
  LockCleanup cleanup_ = [this](std::uint64_t epoch) { cleanups_.push_back(epoch); };
  ProjectStateTable project_state_;
};

TEST_F(MaintenanceTest, ALockDuringTheTickRunsTheCleanUpOnceWithTheNewEpoch) {
  const std::uint64_t before = manager().lock_epoch;
  int sweeps = 0;
  execution::ProjectSweep sweep = [&](tool::ProjectState&, vault::VaultManager& manager) {
    ++sweeps;
    if (sweeps == 1) {
      ASSERT_TRUE(vault::close_vault_session(manager, "manual"));
    }
  };
  execution::tick_relay_maintenance(*vault_.shared_vault(), cleanup_, project_state_, sweep);
  ASSERT_NE(manager().lock_epoch, before);
  EXPECT_EQ(cleanups_, std::vector<std::uint64_t>{manager().lock_epoch});
  execution::tick_relay_maintenance(*vault_.shared_vault(), cleanup_, project_state_, sweep);
  EXPECT_EQ(sweeps, 2);
  EXPECT_EQ(cleanups_.size(), 1u);
}

TEST_F(MaintenanceTest, APoisonedProjectStateSkipsTheSweep) {
  int sweeps = 0;
  execution::ProjectSweep sweep = [&](tool::ProjectState&, vault::VaultManager&) { ++sweeps; };
  poison(project_state_);
  execution::tick_relay_maintenance(*vault_.shared_vault(), cleanup_, project_state_, sweep);
  EXPECT_EQ(sweeps, 0);
  EXPECT_TRUE(cleanups_.empty());
}

TEST_F(MaintenanceTest, TheRuntimeTicksOnItsTimer) {
  std::atomic<int> sweeps{0};
  std::promise<void> two;
  execution::RuntimeOptions options;
  options.maintenance_interval = 10ms;
  options.sweep = [&](tool::ProjectState&, vault::VaultManager&) {
    if (++sweeps == 2) two.set_value();
  };
  auto started =
      execution::start_execution_runtime(vault_.shared_vault(), cleanup_, {}, std::move(options));
  ASSERT_TRUE(started);
  EXPECT_EQ(two.get_future().wait_for(10s), std::future_status::ready);
  started->reset();
}

}  // namespace
}  // namespace tamberlyn::relay

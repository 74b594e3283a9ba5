// The relay's own tables: the request table's denial and binding, and the run log and the
// connection request log with their bounds and their poisoning.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/tables/queues.h"
#include "ai/tables/request_table.h"

namespace tamberlyn::relay {
namespace {

// Takes the guard and unwinds by an exception while holding it.
template <class T>
void unwind_holding(PoisonMutex<T>& guarded) {
  try {
    auto guard = guarded.lock();
    ASSERT_TRUE(guard);
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error&) {
  }
}

RequestRecord record(const Uuid& connection, std::uint64_t epoch, RequestState state,
                     std::optional<Uuid> approval = std::nullopt) {
  return RequestRecord{connection, Uuid::v4(), epoch, state, approval, std::nullopt};
}

TEST(RequestTable, DenialMarksOnlyTheRequestsWaitingForThatApproval) {
  const Uuid connection = Uuid::v4();
  const Uuid approval = Uuid::v4();
  std::vector<RequestRecord> records = {
      record(connection, 3, RequestState::AwaitingApproval, approval),  // denied
      record(connection, 3, RequestState::AwaitingApproval, approval),  // denied
      record(connection, 3, RequestState::AwaitingApproval, Uuid::v4()),
      record(connection, 2, RequestState::AwaitingApproval, approval),
      record(Uuid::v4(), 3, RequestState::AwaitingApproval, approval),
      record(connection, 3, RequestState::Accepted, approval),
  };
  EXPECT_EQ(deny_requests_awaiting(records, connection, 3, approval), 2u);
  const std::vector<RequestState> states = {
      RequestState::Denied,           RequestState::Denied,
      RequestState::AwaitingApproval, RequestState::AwaitingApproval,
      RequestState::AwaitingApproval, RequestState::Accepted};
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].state, states[i]) << i;
}

TEST(RequestTable, BindingLeavesFinishedRequestsAsTheyAre) {
  const Uuid connection = Uuid::v4();
  const Uuid approval = Uuid::v4();
  struct Case {
    RequestState state;
    std::uint64_t epoch;
    BindOutcome outcome;
  };
  const Case cases[] = {
      {RequestState::New, 5, BindOutcome::Bound},
      {RequestState::AwaitingApproval, 5, BindOutcome::Bound},
      {RequestState::Denied, 5, BindOutcome::Denied},
      {RequestState::Invalidated, 5, BindOutcome::Invalidated},
      {RequestState::Accepted, 5, BindOutcome::Accepted},
      {RequestState::New, 4, BindOutcome::Missing},
  };
  for (const Case& c : cases) {
    std::vector<RequestRecord> records = {record(connection, c.epoch, c.state)};
    const RequestRecord before = records[0];
    EXPECT_EQ(
        bind_approval_to_request(records, connection, before.request_id, 5, approval, MonoTime{}),
        c.outcome);
    if (c.outcome == BindOutcome::Bound) {
      EXPECT_EQ(records[0].state, RequestState::AwaitingApproval);
      EXPECT_EQ(records[0].approval_id, approval);
    } else {
      EXPECT_EQ(records[0], before);
    }
  }
  std::vector<RequestRecord> records;
  EXPECT_EQ(bind_approval_to_request(records, connection, Uuid::v4(), 5, approval, MonoTime{}),
            BindOutcome::Missing);
}

// The bridge resends every 3 s for 45 s: its call waits while it keeps asking within that.
TEST(RequestTable, CallAwaitsApprovalWhileTheBridgeKeepsAsking) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const Uuid connection = Uuid::v4();
  const Uuid approval = Uuid::v4();
  const MonoTime start{seconds(1000)};
  struct Case {
    const char* name;
    std::vector<seconds> asks;  // after start
    seconds answered;           // after start
    bool waiting;
  };
  const Case cases[] = {
      {"answered between two resends", {seconds(0), seconds(3), seconds(6)}, seconds(8), true},
      {"answered at once", {seconds(0)}, seconds(0), true},
      {"a resend a little late", {seconds(0)}, seconds(4), true},
      {"the bridge stopped asking", {seconds(0), seconds(3)}, seconds(10), false},
      {"the last resend of the wait", {seconds(0), seconds(42), seconds(45)}, seconds(46), false},
      {"before the last resend", {seconds(0), seconds(39), seconds(42)}, seconds(43), true},
  };
  for (const Case& c : cases) {
    std::vector<RequestRecord> records = {record(connection, 5, RequestState::New)};
    for (seconds at : c.asks) {
      ASSERT_EQ(bind_approval_to_request(records, connection, records[0].request_id, 5, approval,
                                         start + at),
                BindOutcome::Bound)
          << c.name;
    }
    EXPECT_EQ(call_awaits_approval(records, connection, 5, approval, start + c.answered), c.waiting)
        << c.name;
    // Only a call of this connection and lock epoch that waits for this request counts.
    EXPECT_FALSE(call_awaits_approval(records, Uuid::v4(), 5, approval, start + c.answered));
    EXPECT_FALSE(call_awaits_approval(records, connection, 6, approval, start + c.answered));
    EXPECT_FALSE(call_awaits_approval(records, connection, 5, Uuid::v4(), start + c.answered));
  }
  // A call that moved on to another card waits anew from its first ask for it.
  std::vector<RequestRecord> records = {record(connection, 5, RequestState::New)};
  const Uuid other = Uuid::v4();
  ASSERT_EQ(bind_approval_to_request(records, connection, records[0].request_id, 5, other, start),
            BindOutcome::Bound);
  ASSERT_EQ(bind_approval_to_request(records, connection, records[0].request_id, 5, approval,
                                     start + seconds(44)),
            BindOutcome::Bound);
  EXPECT_TRUE(call_awaits_approval(records, connection, 5, approval,
                                   start + seconds(44) + milliseconds(500)));
  records[0].state = RequestState::Denied;
  EXPECT_FALSE(call_awaits_approval(records, connection, 5, approval, start + seconds(44)));
}

ai::ToolRunLog run_log(int n) {
  ai::ToolRunLog entry;
  entry.attempt_id = Uuid::v4();
  entry.program = "/bin/run" + std::to_string(n);
  return entry;
}

TEST(RunLogHistory, KeepsThe32MostRecentNewestFirst) {
  RunLogHistory history;
  ASSERT_EQ(tool_run_logs_newest_first(history), std::vector<ai::ToolRunLog>{});
  for (int i = 1; i <= 33; ++i) record_tool_run_log(history, run_log(i));
  auto listed = tool_run_logs_newest_first(history);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 32u);
  EXPECT_EQ(listed->front().program, "/bin/run33");
  EXPECT_EQ(listed->back().program, "/bin/run2");

  unwind_holding(history);
  record_tool_run_log(history, run_log(34));  // dropped, no crash
  EXPECT_EQ(tool_run_logs_newest_first(history), std::nullopt);
}

ai::ConnectionRequest connection_request(const Uuid& registration, std::uint64_t epoch,
                                         ai::BrokerStatusCode code = ai::BrokerStatusCode::Ok) {
  return ai::ConnectionRequest{registration, Uuid::v7(1'700'000'000'000), 1, epoch, code,
                               std::nullopt};
}

TEST(ConnectionRequestLog, OnePerRegistrationOfTheCurrentEpochAtMost64) {
  ConnectionRequestLog log;
  std::vector<Uuid> registrations;
  for (int i = 0; i < 65; ++i) {
    registrations.push_back(Uuid::v4());
    record_connection_request(log, connection_request(registrations.back(), 7), 7);
  }
  auto listed = connection_requests_newest_first(log, 7);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 64u);
  EXPECT_EQ(listed->front().registration_id, registrations[64]);
  EXPECT_EQ(listed->back().registration_id, registrations[1]);

  // Asking again moves the registration to the newest place with its later answer.
  ai::ConnectionRequest again = connection_request(registrations[1], 7);
  again.code = ai::BrokerStatusCode::Denied;
  again.reason = ai::DenialReason::CredentialMismatch;
  record_connection_request(log, again, 7);
  listed = connection_requests_newest_first(log, 7);
  ASSERT_EQ(listed->size(), 64u);
  EXPECT_EQ(listed->front(), again);
  EXPECT_EQ(std::count_if(listed->begin(), listed->end(),
                          [&](const auto& e) { return e.registration_id == registrations[1]; }),
            1);

  // A request of an older epoch is not recorded; one of the new epoch clears the old ones.
  record_connection_request(log, connection_request(Uuid::v4(), 6), 7);
  EXPECT_EQ(connection_requests_newest_first(log, 7)->size(), 64u);
  EXPECT_TRUE(connection_requests_newest_first(log, 8)->empty());
  EXPECT_TRUE(connection_requests_newest_first(log, std::nullopt)->empty());
  record_connection_request(log, connection_request(registrations[0], 8), 8);
  EXPECT_EQ(connection_requests_newest_first(log, 8)->size(), 1u);
  EXPECT_TRUE(connection_requests_newest_first(log, 7)->empty());

  unwind_holding(log);
  EXPECT_EQ(connection_requests_newest_first(log, 8), std::nullopt);
}

}  // namespace
}  // namespace tamberlyn::relay

// The relay's connection binding, binding fields, claim release and approval table.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "relay/approvals.h"
#include "relay/connections.h"
#include "relay/dispatch_claim.h"

namespace tamberlyn::relay {
namespace {

TEST(BoundConnection, NeedsIdDeviceAndVaultOfOneConnection) {
  const Uuid vault_id = Uuid::v4();
  const Uuid other_vault = Uuid::v4();
  std::vector<vault::AiConnection> connections(3);
  connections[0].id = Uuid::v4();
  connections[0].device_id = "device-a";
  connections[0].vault_id = other_vault;
  connections[1] = connections[0];
  connections[1].device_id = "device-b";
  connections[1].vault_id = vault_id;
  connections[2] = connections[0];
  connections[2].id = Uuid::v4();
  connections[2].device_id = "device-a";
  connections[2].vault_id = vault_id;
  connections[2].approval = vault::ConnectionApproval::Denied;  // not looked at

  const Uuid first = connections[0].id;
  EXPECT_TRUE(find_bound_ai_connection(connections, first, "device-b", vault_id));
  EXPECT_FALSE(find_bound_ai_connection(connections, first, "device-a", vault_id));
  EXPECT_TRUE(find_bound_ai_connection(connections, connections[2].id, "device-a", vault_id));
  EXPECT_FALSE(find_bound_ai_connection(connections, connections[2].id, "device-a", other_vault));
  EXPECT_FALSE(find_bound_ai_connection(connections, Uuid::v4(), "device-a", vault_id));
}

TEST(BindingFields, InOrder) {
  std::vector<vault::ToolBinding> bindings(3);
  for (auto& b : bindings) b.field_id = Uuid::v4();
  bindings[2].field_id = bindings[0].field_id;
  EXPECT_EQ(collect_binding_field_ids(bindings),
            (std::vector<Uuid>{bindings[0].field_id, bindings[1].field_id, bindings[0].field_id}));
  EXPECT_TRUE(collect_binding_field_ids({}).empty());
}

TEST(DispatchClaimRelease, ValueGone) {
  DispatchClaim claim{SecretBytes(as_bytes("s3cr3t")),
                      vault::OperationScope::send(vault::OriginScope{{"a.example.com"}}),
                      ai::OperationWireInput::run({"x"}, true)};
  drop_dispatch_claim(claim);
  EXPECT_TRUE(claim.value.empty());
  EXPECT_TRUE(claim.scope.is_run());
  EXPECT_TRUE(claim.operation.run_input().args.empty());
}

TEST(ApprovalTable, FindsByConnectionAndIdUnderItsLock) {
  ApprovalTable table;
  const Uuid connection = Uuid::v4();
  const Uuid id = Uuid::v4();
  {
    auto guard = table.lock();
    ASSERT_TRUE(guard);
    guard->entries().push_back(ApprovalRequest{id, Uuid::v4(), 1, ApprovalStatus::Pending, {}});
    guard->entries().push_back(ApprovalRequest{id, connection, 2, ApprovalStatus::Pending, {}});
    ApprovalRequest* found = guard->find(connection, id);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->lock_epoch, 2u);
    EXPECT_EQ(guard->find(connection, Uuid::v4()), nullptr);
  }
  // Held by another thread, the table waits for it.
  auto guard = table.lock();
  ASSERT_TRUE(guard);
  bool taken = false;
  std::thread other([&] {
    auto second = table.lock();
    taken = second.has_value() && second->entries().size() == 3;
  });
  guard->entries().push_back(ApprovalRequest{});
  guard.reset();
  other.join();
  EXPECT_TRUE(taken);
}

}  // namespace
}  // namespace tamberlyn::relay

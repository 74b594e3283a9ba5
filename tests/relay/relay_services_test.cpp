// The relay's connection binding, binding fields and claim release.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/tables/connections.h"
#include "ai/tables/dispatch_claim.h"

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

}  // namespace
}  // namespace tamberlyn::relay

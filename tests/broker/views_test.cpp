// The operation record as the broker writes it for AI clients.
#include "ai/views.h"

#include <string>

#include <gtest/gtest.h>

#include "common/json.h"

namespace tamberlyn::broker {
namespace {

TEST(OperationView, CompactMembersInOrderWithTheScopeObject) {
  AiOperationView view;
  view.grant_id = *Uuid::parse("00000000-0000-4000-8000-000000000001");
  view.field_id = *Uuid::parse("00000000-0000-4000-8000-000000000002");
  view.name = "token";
  view.description = "";
  view.record = "Build \"server\"";
  view.scope = vault::OperationScope::send(vault::OriginScope{{"api.example.com"}});
  SecretString out;
  json::Writer writer(out);
  write_operation_view(writer, view);
  EXPECT_EQ(std::string(out),
            R"({"grant_id":"00000000-0000-4000-8000-000000000001",)"
            R"("field_id":"00000000-0000-4000-8000-000000000002","name":"token",)"
            R"("description":"","record":"Build \"server\"",)"
            R"("scope":{"operation":"send","origin":{"hosts":["api.example.com"]}}})");
}

}  // namespace
}  // namespace tamberlyn::broker

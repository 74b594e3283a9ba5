#include "ai_bridge/commands.h"

#include <string>

#include <gtest/gtest.h>

#include "ai_bridge_install/bridge_fixture.h"
#include "common/test_helpers.h"
#include "vault/ai_access/ai_vault_fixture.h"

namespace tamberlyn::ai_bridge_install {
namespace {

using test::refused_with;

class PrepareBridgeTest : public test::AiVaultTest {};

TEST_F(PrepareBridgeTest, OnlyAConnectionOfThisDeviceAndVault) {
  EXPECT_TRUE(check_prepare_ai_bridge(manager(), connection_id_));
  const auto pending = add_connection(vault::ConnectionApproval::Pending, device_id_);
  EXPECT_TRUE(check_prepare_ai_bridge(manager(), pending.id));
  const auto elsewhere = add_connection(vault::ConnectionApproval::Approved, "other-device");
  EXPECT_TRUE(
      refused_with(check_prepare_ai_bridge(manager(), elsewhere.id), kUnknownConnectionMessage));
  EXPECT_TRUE(
      refused_with(check_prepare_ai_bridge(manager(), Uuid::v4()), kUnknownConnectionMessage));
  vault::end_vault_session(manager());
  auto locked = check_prepare_ai_bridge(manager(), connection_id_);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().kind(), vault::VaultErrorKind::Locked);
}

TEST_F(PrepareBridgeTest, TheCheckCountsAsActivity) {
  manager().last_activity_at.reset();
  ASSERT_TRUE(check_prepare_ai_bridge(manager(), connection_id_));
  EXPECT_TRUE(manager().last_activity_at);
}

TEST(PrepareBridgeAnswer, ThePathAsAJsonString) {
  auto answer =
      prepare_ai_bridge_answer(std::filesystem::path("/home/u/.local/share/x \"y\"/tamberlyn-mcp"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, R"("/home/u/.local/share/x \"y\"/tamberlyn-mcp")");

  EXPECT_TRUE(
      refused_with(prepare_ai_bridge_answer(std::filesystem::path("/home/\xff/tamberlyn-mcp")),
                   kBridgePathNotTextMessage));
  auto failed = prepare_ai_bridge_answer(
      std::unexpected(vault::VaultError::invalid_input(kBridgeBusyMessage)));
  EXPECT_TRUE(refused_with(failed, kBridgeBusyMessage));
}

TEST(AgentEntrypoint, NamesTheRunningExecutable) {
  const std::string answer = agent_entrypoint();
  auto peer = test::run_python(
      "import json, os, sys\n"
      "v = json.loads(sys.stdin.read())\n"
      "assert list(v) == ['executable'], v\n"
      "print(v['executable'])\n",
      answer);
  ASSERT_EQ(peer.exit_code, 0) << answer;
  EXPECT_EQ(peer.out, test::self_exe() + "\n");

  EXPECT_EQ(agent_entrypoint_answer(std::nullopt), R"({"executable":""})");
  EXPECT_EQ(agent_entrypoint_answer(std::filesystem::path("/a/\xff"
                                                          "b")),
            "{\"executable\":\"/a/\xEF\xBF\xBD"
            "b\"}");
}

}  // namespace
}  // namespace tamberlyn::ai_bridge_install

// The command-line roles as the program entry calls them: which first arguments they take, the
// agent role's receipts and its exit-code map, against a stand-in application.
#include "cli/cli_entry.h"

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/agent.h"

namespace tamberlyn::cli {
namespace {

// Answers with a fixed reply (none: the application is not there) and remembers the asks.
class StandInApplication final : public AgentExchange {
 public:
  explicit StandInApplication(std::optional<AgentReply> reply = std::nullopt)
      : reply_(std::move(reply)) {}

  std::optional<AgentReply> exchange(AgentAction action, const Uuid& request_id) override {
    asks.push_back({action, request_id});
    return reply_;
  }

  std::vector<std::pair<AgentAction, Uuid>> asks;

 private:
  std::optional<AgentReply> reply_;
};

// What agent_command wrote to its output.
struct Printed {
  int exit_code;
  std::string out;
};

Printed agent(std::vector<std::string> args, AgentExchange& exchange) {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  Printed p{agent_command(args, exchange, fds[1]), {}};
  ::close(fds[1]);
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof(buf))) > 0;) {
    p.out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  return p;
}

// {"protocol":5,"request_id":"<fresh v4>","action":...,"code":...}
void expect_own_receipt(const std::string& line, std::string_view action, std::string_view code) {
  static const std::regex form(
      R"re(\{"protocol":5,"request_id":"([0-9a-f-]{36})","action":"(\w+)","code":"(\w+)"\}\n)re");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m, form)) << line;
  const auto id = Uuid::parse(m[1].str());
  ASSERT_TRUE(id);
  EXPECT_EQ(id->version(), 4u);
  EXPECT_EQ(m[2].str(), action);
  EXPECT_EQ(m[3].str(), code);
}

TEST(AgentExitCode, FollowsTheSysexitsMap) {
  const std::pair<AgentStatusCode, int> table[] = {
      {AgentStatusCode::Ok, 0},
      {AgentStatusCode::Locked, 75},
      {AgentStatusCode::Unavailable, 69},
      {AgentStatusCode::Expired, 69},
      {AgentStatusCode::Denied, 77},
      {AgentStatusCode::RateLimited, 77},
      {AgentStatusCode::InvalidRequest, 64},
      {AgentStatusCode::ApprovalRequired, 75},
  };
  for (const auto& [code, exit] : table) {
    SCOPED_TRACE(std::string(agent_status_code_name(code)));
    EXPECT_EQ(agent_exit_code(code), exit);
    // The application's receipt is printed as it came, and its code decides the exit.
    StandInApplication app(AgentReply{code, R"({"protocol":5,"code":"any"})"});
    const Printed p = agent({"status"}, app);
    EXPECT_EQ(p.exit_code, exit);
    EXPECT_EQ(p.out, "{\"protocol\":5,\"code\":\"any\"}\n");
  }
}

TEST(AgentCommand, RefusesAnythingButOneActionWithoutAsking) {
  const std::vector<std::vector<std::string>> refused = {
      {}, {"status", "list"}, {"STATUS"}, {"lists"}, {""}};
  for (const auto& args : refused) {
    SCOPED_TRACE(testing::PrintToString(args));
    StandInApplication app(AgentReply{AgentStatusCode::Ok, "{}"});
    const Printed p = agent(args, app);
    EXPECT_EQ(p.exit_code, 64);
    expect_own_receipt(p.out, "status", "INVALID_REQUEST");
    EXPECT_TRUE(app.asks.empty());
  }
}

TEST(AgentCommand, WithoutTheApplicationReportsUnavailable) {
  for (const auto& [word, action] :
       {std::pair{"status", AgentAction::Status}, std::pair{"list", AgentAction::List}}) {
    SCOPED_TRACE(word);
    StandInApplication app;
    const Printed p = agent({word}, app);
    EXPECT_EQ(p.exit_code, 69);
    expect_own_receipt(p.out, word, "UNAVAILABLE");
    ASSERT_EQ(app.asks.size(), 1u);
    EXPECT_EQ(app.asks[0].first, action);
    // The receipt carries the id the request was sent under.
    EXPECT_NE(p.out.find(app.asks[0].second.to_string()), std::string::npos);
  }
  // A reply that could not be written is replaced by the fixed line; its code still counts.
  StandInApplication app(AgentReply{AgentStatusCode::Locked, ""});
  const Printed p = agent({"list"}, app);
  EXPECT_EQ(p.exit_code, 75);
  EXPECT_EQ(p.out,
            "{\"protocol\":5,\"request_id\":\"00000000-0000-0000-0000-000000000000\",\"action\":"
            "\"status\",\"code\":\"UNAVAILABLE\"}\n");
}

TEST(CliEntry, TakesOnlyItsRoleNames) {
  StandInApplication app;
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"--autostart"}, {"MCP"}, {"Agent"}, {"runner"},
                                             {"mcp "}, {"Human"}, {""}, {"--self-test"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    EXPECT_EQ(cli_entry(args, app), CliDispatch{});
  }
  EXPECT_TRUE(app.asks.empty());
}

std::vector<std::string> g_human_args;

int record_human_args(std::span<const std::string> args) {
  g_human_args.assign(args.begin(), args.end());
  return 70;
}

TEST(CliEntry, HandsTheRolesTheirArguments) {
  StandInApplication app(AgentReply{AgentStatusCode::Locked, "{}"});
  const std::vector<std::string> human = {"human", "export", "/tmp/x.tmbl"};
  EXPECT_EQ(cli_entry(human, app, record_human_args), (CliDispatch{true, 70}));
  EXPECT_EQ(g_human_args, (std::vector<std::string>{"export", "/tmp/x.tmbl"}));
  // Without a terminal client the role is a usage error.
  EXPECT_EQ(cli_entry(human, app), (CliDispatch{true, 64}));
  EXPECT_TRUE(app.asks.empty());
}

}  // namespace
}  // namespace tamberlyn::cli

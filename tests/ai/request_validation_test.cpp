// The checks a granted tool spec (or a run request) must pass, rule by rule, and the
// exact equality of grant scopes.
#include "ai/request_validation.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace tamberlyn::ai {
namespace {

using vault::Carrier;
using vault::OperationScope;
using vault::OriginScope;
using vault::ToolBinding;
using vault::ToolSpec;

ToolSpec base_spec() {
  ToolSpec spec;
  spec.program = "/usr/bin/deploy";
  spec.cwd = "/home/dev/project";
  spec.env_name = "API_TOKEN";
  return spec;
}

ToolBinding binding(std::string env_name, Carrier carrier = Carrier::Env,
                    std::vector<std::string> hosts = {}) {
  ToolBinding b;
  b.field_id = Uuid::v4();
  b.env_name = std::move(env_name);
  b.carrier = carrier;
  b.hosts = std::move(hosts);
  return b;
}

struct SpecCase {
  std::string name;
  std::function<void(ToolSpec&)> change;
  std::optional<std::string_view> expected;  // none: passes
};

TEST(ValidateToolSpec, RulesInOrder) {
  const std::string long_path = "/" + std::string(4095, 'a');
  const std::vector<SpecCase> cases = {
      {"plain spec passes", [](ToolSpec&) {}, std::nullopt},
      {"empty program", [](ToolSpec& s) { s.program.clear(); }, kPathsMessage},
      {"program of 4096 bytes", [&](ToolSpec& s) { s.program = long_path; }, std::nullopt},
      {"program of 4097 bytes", [&](ToolSpec& s) { s.program = long_path + "a"; }, kPathsMessage},
      {"cwd with a line feed", [](ToolSpec& s) { s.cwd = "/tmp/\nx"; }, kPathsMessage},
      {"cwd with DEL", [](ToolSpec& s) { s.cwd = "/tmp/\x7f"; }, kPathsMessage},
      {"program with a C1 control", [](ToolSpec& s) { s.program = "/bin/\xC2\x85x"; },
       kPathsMessage},
      {"program with other non-ASCII passes", [](ToolSpec& s) { s.program = "/bin/\xC3\xA9"; },
       std::nullopt},
      {"program not UTF-8", [](ToolSpec& s) { s.program = "/bin/\xFF"; }, kPathsMessage},
      // Paths are checked before the distribution.
      {"bad path before bad distro",
       [](ToolSpec& s) {
         s.program.clear();
         s.distro = "bad distro";
       },
       kPathsMessage},
      {"distro with absolute paths", [](ToolSpec& s) { s.distro = "Ubuntu-22.04_x"; },
       std::nullopt},
      {"distro with a relative program",
       [](ToolSpec& s) {
         s.distro = "Ubuntu";
         s.program = "bin/deploy";
       },
       kDistroMessage},
      {"relative program without distro", [](ToolSpec& s) { s.program = "bin/deploy"; },
       std::nullopt},
      {"distro with a space", [](ToolSpec& s) { s.distro = "Ubuntu 22"; }, kDistroMessage},
      {"distro of 64 characters", [](ToolSpec& s) { s.distro = std::string(64, 'd'); },
       std::nullopt},
      {"distro of 65 characters", [](ToolSpec& s) { s.distro = std::string(65, 'd'); },
       kDistroMessage},
      {"empty distro", [](ToolSpec& s) { s.distro = ""; }, kDistroMessage},
      {"env name with a digit first", [](ToolSpec& s) { s.env_name = "1TOKEN"; }, kEnvNameMessage},
      {"env name in lower case", [](ToolSpec& s) { s.env_name = "token"; }, kEnvNameMessage},
      {"env name with a hyphen", [](ToolSpec& s) { s.env_name = "API-TOKEN"; }, kEnvNameMessage},
      {"reserved PATH", [](ToolSpec& s) { s.env_name = "PATH"; }, kEnvNameMessage},
      {"reserved TMBL_RUN", [](ToolSpec& s) { s.env_name = "TMBL_RUN"; }, kEnvNameMessage},
      {"env name of 64", [](ToolSpec& s) { s.env_name = std::string(64, 'A'); }, std::nullopt},
      {"env name of 65", [](ToolSpec& s) { s.env_name = std::string(65, 'A'); }, kEnvNameMessage},
      {"64 bindings",
       [](ToolSpec& s) {
         for (int i = 0; i < 64; ++i) s.bindings.push_back(binding("B" + std::to_string(i)));
       },
       std::nullopt},
      {"65 bindings",
       [](ToolSpec& s) {
         for (int i = 0; i < 65; ++i) s.bindings.push_back(binding("B" + std::to_string(i)));
       },
       kTooManyBindingsMessage},
      {"two env items with one name",
       [](ToolSpec& s) { s.bindings.push_back(binding("API_TOKEN")); }, kEnvNameOverlapMessage},
      // The overlap rule comes before the binding-name rule.
      {"overlap before a bad binding name",
       [](ToolSpec& s) {
         s.bindings.push_back(binding("bad"));
         s.bindings.push_back(binding("API_TOKEN"));
       },
       kEnvNameOverlapMessage},
      {"binding with a nil field",
       [](ToolSpec& s) {
         s.bindings.push_back(binding("OTHER"));
         s.bindings.back().field_id = Uuid{};
       },
       kEnvNameMessage},
      {"binding with a reserved name",
       [](ToolSpec& s) { s.bindings.push_back(binding("LD_PRELOAD")); }, kEnvNameMessage},
      {"agent item named SSH_AUTH_SOCK",
       [](ToolSpec& s) { s.bindings.push_back(binding("SSH_AUTH_SOCK", Carrier::Agent)); },
       std::nullopt},
      {"two agent items are no overlap",
       [](ToolSpec& s) {
         s.env_name = "SSH_AUTH_SOCK";
         s.carrier = Carrier::Agent;
         s.bindings.push_back(binding("SSH_AUTH_SOCK", Carrier::Agent));
       },
       std::nullopt},
      {"env item named SSH_AUTH_SOCK", [](ToolSpec& s) { s.env_name = "SSH_AUTH_SOCK"; },
       kSshAuthSockReservedMessage},
      {"file item named SSH_AUTH_SOCK",
       [](ToolSpec& s) { s.bindings.push_back(binding("SSH_AUTH_SOCK", Carrier::File)); },
       kSshAuthSockReservedMessage},
      {"env item with a host", [](ToolSpec& s) { s.hosts = {"api.example.com"}; },
       kHostsOnlyWithProxyMessage},
      {"agent item of another name",
       [](ToolSpec& s) { s.bindings.push_back(binding("AGENT", Carrier::Agent)); },
       kAgentCarrierMessage},
      {"agent item with a host",
       [](ToolSpec& s) {
         s.bindings.push_back(binding("SSH_AUTH_SOCK", Carrier::Agent, {"a.example.com"}));
       },
       kAgentCarrierMessage},
      {"proxy with a lower-case name",
       [](ToolSpec& s) {
         s.carrier = Carrier::Proxy;
         s.hosts = {"api.example.com"};
       },
       std::nullopt},
      {"proxy without hosts", [](ToolSpec& s) { s.carrier = Carrier::Proxy; }, kProxyHostsMessage},
      {"proxy with an upper-case host",
       [](ToolSpec& s) {
         s.carrier = Carrier::Proxy;
         s.hosts = {"API.example.com"};
       },
       kProxyHostsMessage},
      {"proxy with 17 hosts",
       [](ToolSpec& s) {
         s.carrier = Carrier::Proxy;
         for (int i = 0; i < 17; ++i) s.hosts.push_back("h" + std::to_string(i) + ".example.com");
       },
       kProxyHostsMessage},
      {"proxy with 16 hosts",
       [](ToolSpec& s) {
         s.carrier = Carrier::Proxy;
         for (int i = 0; i < 16; ++i) s.hosts.push_back("h" + std::to_string(i) + ".example.com");
       },
       std::nullopt},
      // Items are checked in order: the request's own item first.
      {"own item fails before a binding",
       [](ToolSpec& s) {
         s.hosts = {"a.example.com"};
         s.bindings.push_back(binding("SOCK", Carrier::Agent));
       },
       kHostsOnlyWithProxyMessage},
  };
  for (const SpecCase& c : cases) {
    ToolSpec spec = base_spec();
    c.change(spec);
    auto message = validate_tool_spec(spec);
    if (c.expected) {
      EXPECT_EQ(message, c.expected) << c.name;
    } else {
      EXPECT_EQ(message, std::nullopt) << c.name << ": " << message.value_or("");
    }
  }
}

TEST(ValidateToolSpec, ArgumentsOfARunRequest) {
  const ToolSpec spec = base_spec();
  std::vector<std::string> args(64, "x");
  args.back() = std::string(4096, 'a');
  EXPECT_EQ(validate_tool_spec(spec, args), std::nullopt);
  args.push_back("x");
  EXPECT_EQ(validate_tool_spec(spec, args), kArgsMessage);
  std::vector<std::string> with_nul = {std::string("a\0b", 3)};
  EXPECT_EQ(validate_tool_spec(spec, with_nul), kArgsMessage);
  std::vector<std::string> too_long = {std::string(4097, 'a')};
  EXPECT_EQ(validate_tool_spec(spec, too_long), kArgsMessage);
  // Arguments come after the paths and the distribution, before the names.
  ToolSpec bad_name = base_spec();
  bad_name.env_name = "bad";
  EXPECT_EQ(validate_tool_spec(bad_name, too_long), kArgsMessage);
}

TEST(CarrierHost, Table) {
  struct Case {
    std::string_view host;
    bool valid;
  };
  const Case cases[] = {
      {"api.example.com", true},
      {"a-b.example.co", true},
      {"localhost", false},
      {"API.example.com", false},
      {"*.example.com", false},
      {".example.com", false},
      {"example.com.", false},
      {"192.168.0.1", false},
      {"1.2.3.4", false},
      {"999.1.1.1", true},
      {"", false},
      {"exa_mple.com", false},
      {"ex ample.com", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_carrier_host(c.host), c.valid) << c.host;
  const std::string label(63, 'a');
  std::string host = label + "." + label + "." + label + "." + std::string(61, 'a');
  ASSERT_EQ(host.size(), 253u);
  EXPECT_TRUE(is_valid_carrier_host(host));
  EXPECT_FALSE(is_valid_carrier_host(host + "a"));
}

TEST(OperationScopesEqual, EveryMemberExactly) {
  ToolSpec a = base_spec();
  a.bindings.push_back(binding("ONE"));
  a.bindings.push_back(binding("TWO"));
  const OperationScope run_a = OperationScope::run(a);
  EXPECT_TRUE(operation_scopes_equal(run_a, OperationScope::run(a)));

  const std::vector<std::function<void(ToolSpec&)>> changes = {
      [](ToolSpec& s) { s.program += "x"; },
      [](ToolSpec& s) { s.publisher = "Team"; },
      [](ToolSpec& s) { s.distro = "Ubuntu"; },
      [](ToolSpec& s) { s.cwd = "/home/dev/Project"; },
      [](ToolSpec& s) { s.env_name = "API_KEY"; },
      [](ToolSpec& s) {
        s.script_hash = vault::ScriptHash{"run.sh", "abc"};
      },
      [](ToolSpec& s) { std::swap(s.bindings[0], s.bindings[1]); },
      [](ToolSpec& s) { s.bindings[1].hosts = {"a.example.com"}; },
      [](ToolSpec& s) { s.carrier = Carrier::File; },
      [](ToolSpec& s) { s.hosts = {"a.example.com"}; },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    ToolSpec b = a;
    changes[i](b);
    EXPECT_FALSE(operation_scopes_equal(a, b)) << "change " << i;
    EXPECT_FALSE(operation_scopes_equal(run_a, OperationScope::run(b))) << "change " << i;
  }

  const OperationScope send_ab =
      OperationScope::send(OriginScope{{"a.example.com", "b.example.com"}});
  const OperationScope send_ba =
      OperationScope::send(OriginScope{{"b.example.com", "a.example.com"}});
  EXPECT_TRUE(operation_scopes_equal(send_ab, send_ab));
  EXPECT_FALSE(operation_scopes_equal(send_ab, send_ba));
  EXPECT_FALSE(operation_scopes_equal(send_ab, run_a));
  EXPECT_FALSE(operation_scopes_equal(OperationScope::send(OriginScope{}), run_a));
}

}  // namespace
}  // namespace tamberlyn::ai

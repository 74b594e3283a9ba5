// The checks a granted tool spec (or a run request) and a send request must pass, rule by rule,
// the host a send's URL names, and the equality rules of grant scopes and tools.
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

// A request that passes every rule; each case changes one thing.
SendRequest base_request() {
  SendRequest request;
  request.method = "POST";
  request.url = "https://api.example.com/v1/items";
  request.headers = {{"Authorization", "Bearer {{tmbl}}"}};
  request.body = "{\"name\":\"x\"}";
  return request;
}

struct SendCase {
  std::string name;
  std::function<void(SendRequest&)> change;
  std::optional<std::string_view> expected;  // none: passes
};

TEST(ValidateSendRequest, RulesAndLimits) {
  const std::string url_prefix = "https://api.example.com/";
  const auto url_of = [&](std::size_t bytes) {
    return url_prefix + std::string(bytes - url_prefix.size(), 'p');
  };
  const auto headers_of = [](std::size_t n) {
    std::vector<std::pair<std::string, std::string>> headers;
    for (std::size_t i = 0; i < n; ++i) headers.emplace_back("X-H" + std::to_string(i), "v");
    return headers;
  };
  const std::vector<SendCase> cases = {
      {"plain request passes", [](SendRequest&) {}, std::nullopt},
      {"PATCH", [](SendRequest& r) { r.method = "PATCH"; }, std::nullopt},
      {"DELETE", [](SendRequest& r) { r.method = "DELETE"; }, std::nullopt},
      {"lower-case get", [](SendRequest& r) { r.method = "get"; }, kMethodMessage},
      {"OPTIONS", [](SendRequest& r) { r.method = "OPTIONS"; }, kMethodMessage},
      {"empty method", [](SendRequest& r) { r.method.clear(); }, kMethodMessage},
      // The method comes before everything else.
      {"method before URL",
       [](SendRequest& r) {
         r.method = "TRACE";
         r.url = "http://x";
       },
       kMethodMessage},
      {"http URL", [](SendRequest& r) { r.url = "http://api.example.com/"; }, kUrlMessage},
      {"upper-case scheme", [](SendRequest& r) { r.url = "HTTPS://api.example.com/"; },
       kUrlMessage},
      {"URL of 7 bytes", [](SendRequest& r) { r.url = "https:/"; }, kUrlMessage},
      {"URL of 8 bytes has no host", [](SendRequest& r) { r.url = "https://"; }, kUrlHostMessage},
      {"URL of 4096 bytes", [&](SendRequest& r) { r.url = url_of(4096); }, std::nullopt},
      {"URL of 4097 bytes", [&](SendRequest& r) { r.url = url_of(4097); }, kUrlMessage},
      {"URL with a space", [](SendRequest& r) { r.url = "https://api.example.com/a b"; },
       kUrlMessage},
      {"URL with a tab", [](SendRequest& r) { r.url = "https://api.example.com/a\tb"; },
       kUrlMessage},
      {"URL with DEL", [](SendRequest& r) { r.url = "https://api.example.com/\x7f"; }, kUrlMessage},
      {"URL with NEL", [](SendRequest& r) { r.url = "https://api.example.com/\xC2\x85"; },
       kUrlMessage},
      {"URL with a no-break space",
       [](SendRequest& r) { r.url = "https://api.example.com/\xC2\xA0"; }, kUrlMessage},
      {"URL with an ideographic space",
       [](SendRequest& r) { r.url = "https://api.example.com/\xE3\x80\x80"; }, kUrlMessage},
      {"URL with other non-ASCII passes",
       [](SendRequest& r) { r.url = "https://api.example.com/\xC3\xA9"; }, std::nullopt},
      {"URL not UTF-8", [](SendRequest& r) { r.url = "https://api.example.com/\xFF"; },
       kUrlMessage},
      {"URL of an IP address", [](SendRequest& r) { r.url = "https://10.0.0.1/"; },
       kUrlHostMessage},
      {"URL on port 8443", [](SendRequest& r) { r.url = "https://api.example.com:8443/"; },
       kUrlHostMessage},
      {"32 headers", [&](SendRequest& r) { r.headers = headers_of(32); }, std::nullopt},
      {"33 headers", [&](SendRequest& r) { r.headers = headers_of(33); }, kHeaderCountMessage},
      {"no headers", [](SendRequest& r) { r.headers.clear(); }, std::nullopt},
      {"header name of 128",
       [](SendRequest& r) {
         r.headers = {{std::string(128, 'X'), "v"}};
       },
       std::nullopt},
      {"header name of 129",
       [](SendRequest& r) {
         r.headers = {{std::string(129, 'X'), "v"}};
       },
       kHeaderMessage},
      {"empty header name",
       [](SendRequest& r) {
         r.headers = {{"", "v"}};
       },
       kHeaderMessage},
      {"header name with a colon",
       [](SendRequest& r) {
         r.headers = {{"X:Y", "v"}};
       },
       kHeaderMessage},
      {"header name with a space",
       [](SendRequest& r) {
         r.headers = {{"X Y", "v"}};
       },
       kHeaderMessage},
      {"header name with _ and -",
       [](SendRequest& r) {
         r.headers = {{"X_a-B9", "v"}};
       },
       std::nullopt},
      {"Content-Length",
       [](SendRequest& r) {
         r.headers = {{"Content-Length", "3"}};
       },
       kHeaderMessage},
      {"HOST",
       [](SendRequest& r) {
         r.headers = {{"HOST", "evil.example"}};
       },
       kHeaderMessage},
      {"Transfer-Encoding",
       [](SendRequest& r) {
         r.headers = {{"Transfer-Encoding", "x"}};
       },
       kHeaderMessage},
      {"Proxy-Authorization",
       [](SendRequest& r) {
         r.headers = {{"proxy-authorization", "x"}};
       },
       kHeaderMessage},
      {"Expect",
       [](SendRequest& r) {
         r.headers = {{"Expect", "100-continue"}};
       },
       kHeaderMessage},
      {"Connection",
       [](SendRequest& r) {
         r.headers = {{"Connection", "close"}};
       },
       kHeaderMessage},
      {"value with a tab passes",
       [](SendRequest& r) {
         r.headers = {{"X", "a\tb"}};
       },
       std::nullopt},
      {"value with a carriage return",
       [](SendRequest& r) {
         r.headers = {{"X", "a\rb"}};
       },
       kHeaderMessage},
      {"value with a line feed",
       [](SendRequest& r) {
         r.headers = {{"X", "a\nb"}};
       },
       kHeaderMessage},
      {"value with NUL",
       [](SendRequest& r) {
         r.headers = {{"X", std::string("a\0b", 3)}};
       },
       kHeaderMessage},
      {"value of 8192",
       [](SendRequest& r) {
         r.headers = {{"X", std::string(8192, 'v')}};
       },
       std::nullopt},
      {"value of 8193",
       [](SendRequest& r) {
         r.headers = {{"X", std::string(8193, 'v')}};
       },
       kHeaderMessage},
      {"no body", [](SendRequest& r) { r.body.reset(); }, std::nullopt},
      {"empty body", [](SendRequest& r) { r.body = ""; }, std::nullopt},
      {"body of 24576", [](SendRequest& r) { r.body = std::string(24576, 'b'); }, std::nullopt},
      {"body of 24577", [](SendRequest& r) { r.body = std::string(24577, 'b'); }, kBodyMessage},
      {"body with tab, CR and LF", [](SendRequest& r) { r.body = "a\tb\r\nc"; }, std::nullopt},
      {"body with a bell", [](SendRequest& r) { r.body = "a\x07"; }, kBodyMessage},
      {"body with a C1 control", [](SendRequest& r) { r.body = "a\xC2\x9F"; }, kBodyMessage},
      {"body not UTF-8", [](SendRequest& r) { r.body = "a\xC3"; }, kBodyMessage},
      {"total of 28672",
       [](SendRequest& r) {
         r.url = "https://api.example.com/" + std::string(4096 - 24, 'p');
         r.headers = {{"X", "vvvv"}};
         r.body = std::string(28672 - 4096 - 5, 'b');
       },
       std::nullopt},
      {"total of 28673",
       [](SendRequest& r) {
         r.url = "https://api.example.com/" + std::string(4096 - 24, 'p');
         r.headers = {{"X", "vvvv"}};
         r.body = std::string(28672 - 4096 - 5 + 1, 'b');
       },
       kSendTotalMessage},
      {"longest URL, header and body",
       [](SendRequest& r) {
         r.url = "https://api.example.com/" + std::string(4096 - 24, 'p');
         r.headers = {{std::string(128, 'X'), std::string(8192, 'v')}};
         r.body = std::string(24576, 'b');
       },
       kSendTotalMessage},
  };
  for (const SendCase& c : cases) {
    SendRequest request = base_request();
    c.change(request);
    auto message = validate_send_request(request);
    if (c.expected) {
      EXPECT_EQ(message, c.expected) << c.name;
    } else {
      EXPECT_EQ(message, std::nullopt) << c.name << ": " << message.value_or("");
    }
  }
}

TEST(HttpsUrlHost, Table) {
  struct Case {
    std::string_view url;
    std::optional<std::string_view> host;
  };
  const Case cases[] = {
      {"https://api.example.com", "api.example.com"},
      {"https://api.example.com/v1?q=1", "api.example.com"},
      {"https://api.example.com?q=1", "api.example.com"},
      {"https://api.example.com#frag", "api.example.com"},
      {"https://api.example.com:443/x", "api.example.com"},
      {"https://API.Example.COM./x", "api.example.com"},
      {"https://api.example.com..:443", "api.example.com"},
      {"https://api.example.com:80/", std::nullopt},
      {"https://api.example.com:/", std::nullopt},
      {"https://api.example.com:4430/", std::nullopt},
      {"https://api.example.com:0443/", std::nullopt},
      {"https://user@api.example.com/", std::nullopt},
      {"https://user:pw@api.example.com/", std::nullopt},
      {"https://localhost/", std::nullopt},
      {"https://10.1.2.3/", std::nullopt},
      {"https://10.1.2.3:443/", std::nullopt},
      {"https://[::1]/", std::nullopt},
      {"https://[::1]:443/", std::nullopt},
      {"https://a:b:c/", std::nullopt},
      {"https://exa_mple.com/", std::nullopt},
      {"https://.../", std::nullopt},
      {"https://", std::nullopt},
      {"http://api.example.com/", std::nullopt},
      {"HTTPS://api.example.com/", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto host = https_url_host(c.url);
    if (c.host) {
      EXPECT_EQ(host, std::string(*c.host)) << c.url;
    } else {
      EXPECT_EQ(host, std::nullopt) << c.url << " gave " << host.value_or("");
    }
  }
  const std::string label(63, 'a');
  const std::string longest = label + "." + label + "." + label + "." + std::string(61, 'a');
  EXPECT_EQ(https_url_host("https://" + longest + "/"), longest);
  EXPECT_EQ(https_url_host("https://" + longest + "a/"), std::nullopt);
}

TEST(SameToolIdentity, IgnoresOnlyPublisherAndScript) {
  ToolSpec a = base_spec();
  a.bindings.push_back(binding("ONE"));
  ToolSpec b = a;
  b.publisher = "Other Team";
  b.script_hash = vault::ScriptHash{"run.sh", "digest"};
  EXPECT_TRUE(same_tool_identity(a, b));
  EXPECT_FALSE(operation_scopes_equal(a, b));

  const std::vector<std::function<void(ToolSpec&)>> changes = {
      [](ToolSpec& s) { s.program += "x"; },
      [](ToolSpec& s) { s.distro = "Ubuntu"; },
      [](ToolSpec& s) { s.cwd += "/sub"; },
      [](ToolSpec& s) { s.env_name = "OTHER"; },
      [](ToolSpec& s) { s.bindings[0].env_name = "TWO"; },
      [](ToolSpec& s) { s.bindings.clear(); },
      [](ToolSpec& s) { s.carrier = Carrier::File; },
      [](ToolSpec& s) { s.hosts = {"a.example.com"}; },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    ToolSpec c = a;
    changes[i](c);
    EXPECT_FALSE(same_tool_identity(a, c)) << "change " << i;
  }
  EXPECT_TRUE(tool_bindings_equal(a.bindings, b.bindings));
  EXPECT_FALSE(tool_bindings_equal(a.bindings, {}));
}

}  // namespace
}  // namespace tamberlyn::ai

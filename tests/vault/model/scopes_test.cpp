#include "vault/model/scopes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json.h"
#include "vault/model/body_helpers.h"
#include "vault/model/scopes_json.h"

namespace tamberlyn::vault {
namespace {

constexpr const char* kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

using test::parse;

std::string scope_json(const OperationScope& scope) {
  json::Writer w;
  write_operation_scope_json(w, scope);
  const SecretString s = w.take();
  return std::string(s.data(), s.size());
}

std::string tool_json(const ToolSpec& tool) {
  json::Writer w;
  write_tool_spec_json(w, tool);
  const SecretString s = w.take();
  return std::string(s.data(), s.size());
}

// Hands out members as a walker over JSON text would, repeated names included.
class ListWalker final : public MapWalker {
 public:
  explicit ListWalker(std::vector<BufferedMember> members) : members_(std::move(members)) {}
  ScopeResult<std::optional<BufferedMember>> next() override {
    if (pos_ == members_.size()) return std::optional<BufferedMember>{};
    return std::optional<BufferedMember>(members_[pos_++]);
  }

 private:
  std::vector<BufferedMember> members_;
  std::size_t pos_ = 0;
};

const std::string kTool = R"({"program":"/usr/bin/gh","cwd":"/w","env_name":"GH_TOKEN"})";

enum class Reader { Scope, Tool, Binding, Bindings, Carrier };

struct ErrorCase {
  Reader reader;
  std::string input;
  std::string error;
};

template <class R>
std::string message_of(const R& r) {
  return r.has_value() ? std::string("<ok>") : r.error().message;
}

std::string read_error(Reader reader, const json::Value& v) {
  switch (reader) {
    case Reader::Scope:
      return message_of(read_operation_scope(v));
    case Reader::Tool:
      return message_of(read_tool_spec_from_content(v));
    case Reader::Binding:
      return message_of(read_tool_binding_from_content(v));
    case Reader::Bindings:
      return message_of(read_tool_bindings_from_content(v));
    case Reader::Carrier:
      return message_of(read_carrier_from_content(v));
  }
  return {};
}

TEST(ScopeReaders, ErrorTexts) {
  const std::string u = std::string("\"") + kUuid + "\"";
  const std::vector<ErrorCase> cases = {
      // Scope shape and tag.
      {Reader::Scope, R"("run")",
       R"(invalid type: string "run", expected internally tagged enum OperationScope)"},
      {Reader::Scope, "null",
       "invalid type: unit value, expected internally tagged enum OperationScope"},
      {Reader::Scope, "{}", "missing field `operation`"},
      {Reader::Scope, "[]", "missing field `operation`"},
      {Reader::Scope, R"({"tool":)" + kTool + "}", "missing field `operation`"},
      {Reader::Scope, R"({"operation":"Run","tool":)" + kTool + "}",
       "unknown variant `Run`, expected `run` or `send`"},
      {Reader::Scope, R"({"operation":5})",
       "invalid type: integer `5`, expected variant identifier"},
      {Reader::Scope, R"({"operation":null})",
       "invalid type: unit value, expected variant identifier"},
      {Reader::Scope, R"(["send"])",
       "invalid length 0, expected struct variant OperationScope::Send with 1 element"},
      {Reader::Scope, R"(["run"])",
       "invalid length 0, expected struct variant OperationScope::Run with 1 element"},
      {Reader::Scope, R"(["send",{"hosts":[]},1])",
       "invalid length 2, expected fewer elements in array"},
      {Reader::Scope, R"({"operation":"run","tool":)" + kTool + R"(,"extra":1})",
       "unknown field `extra`, expected `tool`"},
      {Reader::Scope, R"({"operation":"send","tool":)" + kTool + "}",
       "unknown field `tool`, expected `origin`"},
      {Reader::Scope, R"({"operation":"send"})", "missing field `origin`"},
      {Reader::Scope, R"({"operation":"send","origin":{}})", "missing field `hosts`"},
      {Reader::Scope, R"({"operation":"send","origin":[]})",
       "invalid length 0, expected struct OriginScope with 1 element"},
      {Reader::Scope, R"({"operation":"send","origin":5})",
       "invalid type: integer `5`, expected struct OriginScope"},
      {Reader::Scope, R"({"operation":"send","origin":{"hosts":null}})",
       "invalid type: unit value, expected a sequence"},
      {Reader::Scope, R"({"operation":"send","origin":{"hosts":[1]}})",
       "invalid type: integer `1`, expected a string"},
      {Reader::Scope, R"({"operation":"send","origin":{"hosts":[],"port":1}})",
       "unknown field `port`, expected `hosts`"},
      {Reader::Scope, R"({"operation":"run","tool":-3})",
       "invalid type: integer `-3`, expected struct ToolSpec"},
      // Tool spec.
      {Reader::Tool, R"("x")", R"(invalid type: string "x", expected struct ToolSpec)"},
      {Reader::Tool, R"(["p",null,null,"/w"])",
       "invalid length 4, expected struct ToolSpec with 9 elements"},
      {Reader::Tool, R"(["p",null,null,"/w","E",null,[],"env",[],1])",
       "invalid length 10, expected fewer elements in array"},
      {Reader::Tool, R"({"program":"p","env_name":"E"})", "missing field `cwd`"},
      {Reader::Tool, R"({"program":true,"cwd":"/w","env_name":"E"})",
       "invalid type: boolean `true`, expected a string"},
      {Reader::Tool, R"({"program":"p","cwd":"/w","env_name":1.5})",
       "invalid type: floating point `1.5`, expected a string"},
      {Reader::Tool, R"({"program":"p","cwd":"/w","env_name":{}})",
       "invalid type: map, expected a string"},
      {Reader::Tool, R"({"program":"p","cwd":null,"env_name":"E"})",
       "invalid type: unit value, expected a string"},
      {Reader::Tool, R"({"program":"p","cwd":"/w","env_name":"E","bindings":null})",
       "invalid type: unit value, expected a sequence"},
      {Reader::Tool, R"({"program":"p","cwd":"/w","env_name":"E","carrier":null})",
       "invalid type: unit value, expected string or map"},
      {Reader::Tool, R"({"program":"p","cwd":"/w","env_name":"E","hosts":null})",
       "invalid type: unit value, expected a sequence"},
      {Reader::Tool, R"({"program":"p","cwd":"/w","env_name":"E","script_hash":{"path":"a"}})",
       "missing field `sha256`"},
      {Reader::Tool, R"({"program":"p","cwd":"/w","env_name":"E","script_hash":["a"]})",
       "invalid length 1, expected struct ScriptHash with 2 elements"},
      {Reader::Tool, R"({"program":"p","cwd":"/w","env_name":"E","script_hash":"abc"})",
       R"(invalid type: string "abc", expected struct ScriptHash)"},
      {Reader::Tool, R"({"program":"p","cwd":"/w","env_name":"E","zzz":0})",
       "unknown field `zzz`, expected one of `program`, `publisher`, `distro`, `cwd`, "
       "`env_name`, `script_hash`, `bindings`, `carrier`, `hosts`"},
      {Reader::Tool, R"({"program":"p","cwd":"/w","env_name":"E","script_hash":"a\"b\\c\n"})",
       R"(invalid type: string "a\"b\\c\n", expected struct ScriptHash)"},
      // Bindings.
      {Reader::Binding, "{}", "missing field `field_id`"},
      {Reader::Binding, R"({"field_id":)" + u + "}", "missing field `env_name`"},
      {Reader::Binding, R"({"field_id":)" + u + R"(,"env_name":"A","x":1})",
       "unknown field `x`, expected one of `field_id`, `env_name`, `carrier`, `hosts`"},
      {Reader::Binding, R"({"field_id":"nope","env_name":"A"})",
       R"(invalid value: string "nope", expected a formatted UUID string)"},
      {Reader::Binding, R"({"field_id":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16],"env_name":"A"})",
       "invalid type: sequence, expected a formatted UUID string"},
      {Reader::Binding, "[" + u + "]",
       "invalid length 1, expected struct ToolBinding with 4 elements"},
      {Reader::Binding, "[" + u + R"(,"A","env",[],5])",
       "invalid length 5, expected fewer elements in array"},
      {Reader::Binding, "null", "invalid type: unit value, expected struct ToolBinding"},
      {Reader::Binding, R"({"field_id":)" + u + R"(,"env_name":"A","carrier":"Env"})",
       "unknown variant `Env`, expected one of `env`, `file`, `proxy`, `agent`"},
      {Reader::Bindings, R"({"a":1})", "invalid type: map, expected a sequence"},
      {Reader::Bindings, R"([{"env_name":"A"}])", "missing field `field_id`"},
      // Carriers.
      {Reader::Carrier, R"("Proxy")",
       "unknown variant `Proxy`, expected one of `env`, `file`, `proxy`, `agent`"},
      {Reader::Carrier, R"({"Proxy":null})",
       "unknown variant `Proxy`, expected one of `env`, `file`, `proxy`, `agent`"},
      {Reader::Carrier, "{}", "invalid value: map, expected map with a single key"},
      {Reader::Carrier, R"({"proxy":null,"env":null})",
       "invalid value: map, expected map with a single key"},
      {Reader::Carrier, "null", "invalid type: unit value, expected string or map"},
      {Reader::Carrier, "3", "invalid type: integer `3`, expected string or map"},
      {Reader::Carrier, "false", "invalid type: boolean `false`, expected string or map"},
      {Reader::Carrier, "[]", "invalid type: sequence, expected string or map"},
      {Reader::Carrier, R"({"proxy":5})", "invalid type: integer `5`, expected unit"},
      {Reader::Carrier, R"({"proxy":[]})", "invalid type: sequence, expected unit"},
  };
  for (const ErrorCase& c : cases) {
    const json::Value v = parse(c.input);
    EXPECT_EQ(read_error(c.reader, v), c.error) << c.input;
  }
}

TEST(ScopeReaders, DuplicatesFromBufferedMembers) {
  const json::Value tool = parse(kTool);
  {
    ListWalker w({{"operation", "run"}, {"tool", tool}, {"operation", "run"}});
    EXPECT_EQ(read_operation_scope_members(w).error().message, "duplicate field `operation`");
  }
  {
    ListWalker w({{"tool", tool}, {"operation", "run"}, {"tool", tool}});
    EXPECT_EQ(read_operation_scope_members(w).error().message, "duplicate field `tool`");
  }
  {
    ListWalker w({{"operation", "run"}, {"tool", tool}});
    ASSERT_TRUE(read_operation_scope_members(w).has_value());
  }
  const std::vector<BufferedMember> spec = {
      {"program", "p"}, {"cwd", "/a"}, {"env_name", "E"}, {"cwd", "/b"}};
  EXPECT_EQ(read_tool_spec_from_content(Content::members(spec)).error().message,
            "duplicate field `cwd`");
}

TEST(ScopeReaders, NextTaggedMapEntrySplitsTagExactly) {
  ListWalker w({{"Operation", "x"}, {"operation", "run"}, {"operatio", 1}});
  std::vector<bool> tags;
  for (;;) {
    auto e = next_tagged_map_entry(w, "operation");
    ASSERT_TRUE(e.has_value());
    if (!*e) break;
    tags.push_back((*e)->is_tag);
  }
  EXPECT_EQ(tags, (std::vector<bool>{false, true, false}));
}

TEST(ScopeReaders, TagAnywhereAndWrittenFirst) {
  const auto a = read_operation_scope(parse(R"({"tool":)" + kTool + R"(,"operation":"run"})"));
  const auto b = read_operation_scope(parse(R"({"operation":"run","tool":)" + kTool + "}"));
  ASSERT_TRUE(a.has_value()) << a.error().message;
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(scope_json(*a),
            R"({"operation":"run","tool":{"program":"/usr/bin/gh","publisher":null,"cwd":"/w",)"
            R"("env_name":"GH_TOKEN","script_hash":null,"bindings":[]}})");
}

TEST(ScopeReaders, SendScopes) {
  const auto arr = read_operation_scope(parse(R"(["send",{"hosts":["api.example.com"]}])"));
  ASSERT_TRUE(arr.has_value()) << arr.error().message;
  ASSERT_TRUE(arr->is_send());
  EXPECT_EQ(arr->origin().hosts, std::vector<std::string>{"api.example.com"});

  const auto nested = read_operation_scope(parse(R"(["send",[["a","b"]]])"));
  ASSERT_TRUE(nested.has_value()) << nested.error().message;
  EXPECT_EQ(nested->origin().hosts, (std::vector<std::string>{"a", "b"}));

  const auto empty = read_operation_scope(parse(R"({"operation":"send","origin":{"hosts":[]}})"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(scope_json(*empty), R"({"operation":"send","origin":{"hosts":[]}})");
}

TEST(ScopeReaders, ToolSpecDefaultsAndOptionalMembers) {
  const auto five = read_tool_spec_from_content(parse(R"(["p",null,null,"/w","E"])"));
  ASSERT_TRUE(five.has_value()) << five.error().message;
  EXPECT_EQ(five->program, "p");
  EXPECT_FALSE(five->publisher);
  EXPECT_FALSE(five->distro);
  EXPECT_EQ(five->cwd, "/w");
  EXPECT_EQ(five->env_name, "E");
  EXPECT_FALSE(five->script_hash);
  EXPECT_TRUE(five->bindings.empty());
  EXPECT_EQ(five->carrier, Carrier::Env);
  EXPECT_TRUE(five->hosts.empty());

  // publisher null stays as null; distro null is dropped on writing.
  const auto t = read_tool_spec_from_content(
      parse(R"({"program":"p","publisher":null,"distro":null,"cwd":"/w","env_name":"E"})"));
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(tool_json(*t),
            R"({"program":"p","publisher":null,"cwd":"/w","env_name":"E","script_hash":null,)"
            R"("bindings":[]})");
  const auto back = read_tool_spec_from_content(parse(tool_json(*t)));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, *t);
}

TEST(ScopeReaders, FullToolSpecRoundTrips) {
  ToolSpec t;
  t.program = "/usr/bin/python3";
  t.publisher = "Debian";
  t.distro = "Ubuntu-22.04";
  t.cwd = "/home/u/proj";
  t.env_name = "API_KEY";
  t.script_hash = ScriptHash{"/home/u/proj/run.py", "sha256:abc"};
  t.bindings.push_back(ToolBinding{*Uuid::parse(kUuid), "DB_PASS", Carrier::File, {}});
  t.bindings.push_back(ToolBinding{*Uuid::parse(kUuid), "TOKEN", Carrier::Proxy, {"a.example"}});
  t.carrier = Carrier::Agent;
  t.hosts = {"x", "y"};
  const std::string text = tool_json(t);
  EXPECT_EQ(
      text,
      std::string(R"({"program":"/usr/bin/python3","publisher":"Debian","distro":"Ubuntu-22.04",)"
                  R"("cwd":"/home/u/proj","env_name":"API_KEY","script_hash":{"path":)"
                  R"("/home/u/proj/run.py","sha256":"sha256:abc"},"bindings":[{"field_id":")") +
          kUuid + R"(","env_name":"DB_PASS","carrier":"file"},{"field_id":")" + kUuid +
          R"(","env_name":"TOKEN","carrier":"proxy","hosts":["a.example"]}],)"
          R"("carrier":"agent","hosts":["x","y"]})");
  const auto back = read_tool_spec_from_content(parse(text));
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, t);

  json::Writer w;
  w.begin_object();
  write_operation_scope_field(w, OperationScope::run(t));
  w.end_object();
  const json::Value wrapped = parse(std::string(w.take().c_str()));
  const auto scope = read_operation_scope(wrapped.at("scope"));
  ASSERT_TRUE(scope.has_value()) << scope.error().message;
  EXPECT_EQ(scope->tool(), t);
}

TEST(ScopeReaders, CarrierForms) {
  for (const char* text : {R"("proxy")", R"({"proxy":null})", R"({"proxy":{}})"}) {
    const auto c = read_carrier_from_content(parse(text));
    ASSERT_TRUE(c.has_value()) << text;
    EXPECT_EQ(*c, Carrier::Proxy);
  }
  const std::vector<BufferedMember> one = {{"agent", nullptr}};
  EXPECT_EQ(read_carrier_from_content(Content::members(one)).value(), Carrier::Agent);
  for (Carrier c : {Carrier::Env, Carrier::File, Carrier::Proxy, Carrier::Agent}) {
    EXPECT_EQ(carrier_from_name(carrier_name(c)), c);
  }
}

TEST(ScopeReaders, BindingUuidForms) {
  for (const char* id : {"0F8FAD5B-D9CB-469F-A165-70867728950E", "0f8fad5bd9cb469fa16570867728950e",
                         "{0f8fad5b-d9cb-469f-a165-70867728950e}",
                         "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e"}) {
    const auto b = read_tool_binding_from_content(
        parse(std::string(R"({"field_id":")") + id + R"(","env_name":"A"})"));
    ASSERT_TRUE(b.has_value()) << id;
    EXPECT_EQ(b->field_id.to_string(), kUuid);
  }
}

TEST(ScopeReaders, BindingFieldNames) {
  EXPECT_EQ(match_tool_binding_field_name("field_id").value(), 0u);
  EXPECT_EQ(match_tool_binding_field_name("env_name").value(), 1u);
  EXPECT_EQ(match_tool_binding_field_name("carrier").value(), 2u);
  EXPECT_EQ(match_tool_binding_field_name("hosts").value(), 3u);
  EXPECT_EQ(match_tool_binding_field_name("Hosts").error().message,
            "unknown field `Hosts`, expected one of `field_id`, `env_name`, `carrier`, `hosts`");
}

TEST(ScopeEquality, ExactMembers) {
  const OperationScope a = OperationScope::send(OriginScope{{"a.example", "b.example"}});
  EXPECT_EQ(a, OperationScope::send(OriginScope{{"a.example", "b.example"}}));
  EXPECT_NE(a, OperationScope::send(OriginScope{{"b.example", "a.example"}}));
  EXPECT_NE(a, OperationScope::send(OriginScope{{"A.example", "b.example"}}));
  EXPECT_NE(a, OperationScope::send(OriginScope{{"a.example", "b.example", "b.example"}}));
  EXPECT_NE(OperationScope::run(ToolSpec{}), OperationScope::send(OriginScope{}));

  ToolSpec t;
  t.program = "p";
  t.bindings.push_back(ToolBinding{*Uuid::parse(kUuid), "E", Carrier::Env, {}});
  ToolSpec other = t;
  EXPECT_EQ(OperationScope::run(t), OperationScope::run(other));
  other.bindings[0].field_id.bytes[15] ^= 1;
  EXPECT_NE(t, other);
  other = t;
  other.publisher = "";
  EXPECT_NE(t, other);  // an empty publisher is not an absent one
  other = t;
  other.bindings[0].carrier = Carrier::File;
  EXPECT_NE(t, other);
  other = t;
  other.script_hash = ScriptHash{};
  EXPECT_NE(t, other);
}

}  // namespace
}  // namespace tamberlyn::vault

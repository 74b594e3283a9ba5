#include "broker/request.h"

#include <type_traits>

#include "ai/approval_request.h"
#include "ai/request_validation.h"
#include "broker/project_action_json.h"
#include "broker/record_json.h"
#include "broker/request_json.h"
#include "common/crypto.h"
#include "common/result.h"
#include "vault/model/scopes_json.h"

namespace tamberlyn::broker {

namespace {

using json::MemberSpec;
using json::RecordShape;
using json::UnknownKeys;

constexpr std::string_view kCommandTag = "action";
constexpr std::string_view kInputTag = "operation";
constexpr MemberSpec kCommandTagMember{kCommandTag, true, true};
constexpr MemberSpec kInputTagMember{kInputTag, true, true};

ReadError from_scope_error(vault::ScopeReadError e) { return ReadError{std::move(e.message)}; }

template <class T>
ReadResult<T> from_scope(vault::ScopeResult<T> r) {
  if (!r) return std::unexpected(from_scope_error(std::move(r).error()));
  return std::move(*r);
}

// Reads a record of `members`; `assign` is called for each member present but the tag (0).
template <class T, class Assign>
ReadResult<T> read_tagged_variant(const json::Value& value, std::span<const MemberSpec> members,
                                  std::string_view expectation, UnknownKeys unknown,
                                  Assign assign) {
  T out{};
  const RecordShape shape{expectation, members, unknown};
  TMBL_TRY_VOID(json::read_record(
      value, shape, [&](std::size_t index, const json::Value& v) -> ReadResult<void> {
        if (index == 0) return {};
        return assign(out, index, v);
      }));
  return out;
}

// ---- ToolRequest and SendRequest ----

constexpr MemberSpec kToolRequestMembers[] = {{"program", true, true},
                                              {"args"},
                                              {"cwd", true, true},
                                              {"env_name", true, true},
                                              {"bindings"},
                                              {"distro"},
                                              {"session"},
                                              {"group"},
                                              {"carrier"},
                                              {"hosts"}};
constexpr RecordShape kToolRequestShape{"struct ToolRequest", kToolRequestMembers,
                                        UnknownKeys::Refuse};

constexpr MemberSpec kSendRequestMembers[] = {
    {"method", true, true}, {"url", true, true}, {"headers"}, {"body"}};
constexpr RecordShape kSendRequestShape{"struct SendRequest", kSendRequestMembers,
                                        UnknownKeys::Refuse};

ReadResult<std::pair<std::string, std::string>> read_header(const json::Value& v) {
  constexpr std::string_view kExpect = "a tuple of size 2";
  if (!v.is_array()) return std::unexpected(json::invalid_type_error(v, kExpect));
  const auto& pair = v.get_ref<const json::Array&>();
  if (pair.size() != 2) return std::unexpected(json::invalid_length_error(pair.size(), kExpect));
  std::string name = TMBL_TRY(json::read_text(pair[0]));
  std::string value = TMBL_TRY(json::read_text(pair[1]));
  return std::pair{std::move(name), std::move(value)};
}

// ---- OperationWireInput ----

constexpr std::string_view kInputNames[] = {"run", "send"};
constexpr MemberSpec kRunInputMembers[] = {kInputTagMember, {"args"}, {"session"}};
constexpr MemberSpec kSendInputMembers[] = {kInputTagMember, {"request", true, true}};

// ---- ExecutionCommand ----

constexpr MemberSpec kConnectionStatusMembers[] = {kCommandTagMember, {"request_approval"}};
constexpr MemberSpec kProjectsMembers[] = {kCommandTagMember};
constexpr MemberSpec kProjectMembers[] = {
    kCommandTagMember, {"project_id", true, true}, {"operation", true, true}};
constexpr MemberSpec kAfterMembers[] = {kCommandTagMember, {"after"}};
constexpr MemberSpec kSharedValueMembers[] = {
    kCommandTagMember, {"field_id", true, true}, {"revision", true, true}, {"offset"}};
constexpr MemberSpec kExecuteMembers[] = {
    kCommandTagMember, {"grant_id", true, true}, {"input", true, true}};
constexpr MemberSpec kResultMembers[] = {
    kCommandTagMember, {"attempt_id", true, true}, {"wait_ms"}};
constexpr MemberSpec kRunMembers[] = {
    kCommandTagMember, {"field_id", true, true}, {"tool", true, true}};
constexpr MemberSpec kSendMembers[] = {
    kCommandTagMember, {"field_id", true, true}, {"request", true, true}};
constexpr MemberSpec kStopMembers[] = {kCommandTagMember, {"attempt_id", true, true}};

template <class T>
ReadResult<ExecutionCommand> command_of(ReadResult<T> variant) {
  if (!variant) return std::unexpected(std::move(variant).error());
  return ExecutionCommand{std::move(*variant)};
}

// The three paging commands differ only in their type.
template <class T>
ReadResult<ExecutionCommand> read_after_command(const json::Value& value,
                                                std::string_view expectation) {
  return command_of(
      read_tagged_variant<T>(value, kAfterMembers, expectation, UnknownKeys::Refuse,
                             [](T& c, std::size_t, const json::Value& v) -> ReadResult<void> {
                               c.after = TMBL_TRY(json::read_optional_uuid(v));
                               return {};
                             }));
}

// ---- ExecutionRequest ----

constexpr MemberSpec kRequestMembers[] = {{"diagnostics"},
                                          {"protocol", true, true},
                                          {"request_id", true, true},
                                          {"connection_id", true, true},
                                          {"session_token", true, true},
                                          {"connection_token", true, true},
                                          {"lock_epoch", true, true},
                                          {"command", true, true}};
constexpr RecordShape kRequestShape{"struct ExecutionRequest", kRequestMembers,
                                    UnknownKeys::Refuse};

}  // namespace

std::string_view command_name(CommandKind kind) noexcept {
  return kCommandNames[static_cast<std::size_t>(kind)];
}

ExecutionRequest::~ExecutionRequest() {
  // Short texts sit inside the string object, where the allocator's wipe does not reach.
  secure_wipe(session_token.data(), session_token.capacity() + 1);
}

bool ExecutionRequest::operator==(const ExecutionRequest& other) const {
  // Both compares run whatever the first one finds.
  const bool sessions_equal = crypto::constant_time_equal(
      as_bytes(std::string_view(session_token)), as_bytes(std::string_view(other.session_token)));
  const bool connections_equal =
      crypto::constant_time_equal(connection_token.span(), other.connection_token.span());
  return sessions_equal && connections_equal && diagnostics == other.diagnostics &&
         protocol == other.protocol && request_id == other.request_id &&
         connection_id == other.connection_id && lock_epoch == other.lock_epoch &&
         command == other.command;
}

// ---- readers ----

ReadResult<ToolRequest> read_tool_request(const json::Value& value) {
  ToolRequest t;
  TMBL_TRY_VOID(json::read_record(
      value, kToolRequestShape, [&](std::size_t index, const json::Value& v) -> ReadResult<void> {
        switch (index) {
          case 0:
            t.program = TMBL_TRY(json::read_text(v));
            break;
          case 1:
            t.args = TMBL_TRY(json::read_string_list(v));
            break;
          case 2:
            t.cwd = TMBL_TRY(json::read_text(v));
            break;
          case 3:
            t.env_name = TMBL_TRY(json::read_text(v));
            break;
          case 4:
            t.bindings = TMBL_TRY(from_scope(vault::read_tool_bindings_from_content(v)));
            break;
          case 5:
            t.distro = TMBL_TRY(json::read_optional_text(v));
            break;
          case 6:
            t.session = TMBL_TRY(json::read_bool(v));
            break;
          case 7:
            t.group = TMBL_TRY(json::read_optional_uuid(v));
            break;
          case 8:
            t.carrier = TMBL_TRY(from_scope(vault::read_carrier_from_content(v)));
            break;
          default:
            t.hosts = TMBL_TRY(json::read_string_list(v));
            break;
        }
        return {};
      }));
  return t;
}

ReadResult<ai::SendRequest> read_send_request(const json::Value& value) {
  ai::SendRequest r;
  TMBL_TRY_VOID(json::read_record(
      value, kSendRequestShape, [&](std::size_t index, const json::Value& v) -> ReadResult<void> {
        switch (index) {
          case 0:
            r.method = TMBL_TRY(json::read_text(v));
            break;
          case 1:
            r.url = TMBL_TRY(json::read_text(v));
            break;
          case 2:
            r.headers = TMBL_TRY((json::read_vector<std::pair<std::string, std::string>>(
                v, [](const json::Value& e) { return read_header(e); })));
            break;
          default:
            r.body = TMBL_TRY(json::read_optional_text(v));
            break;
        }
        return {};
      }));
  return r;
}

ReadResult<ai::OperationWireInput> read_operation_wire_input(const json::Value& value) {
  const std::size_t index =
      TMBL_TRY(json::read_variant_tag(value, kInputTag, kInputNames, json::TagForm::WordOrIndex,
                                       "internally tagged enum OperationWireInput"));
  if (index == 0) {
    auto run = TMBL_TRY((read_tagged_variant<ai::RunInput>(
        value, kRunInputMembers, "struct variant OperationWireInput::Run", UnknownKeys::Refuse,
        [](ai::RunInput& in, std::size_t i, const json::Value& v) -> ReadResult<void> {
          if (i == 1) {
            in.args = TMBL_TRY(json::read_string_list(v));
          } else {
            in.session = TMBL_TRY(json::read_bool(v));
          }
          return {};
        })));
    return ai::OperationWireInput{std::move(run)};
  }
  auto send = TMBL_TRY((read_tagged_variant<ai::SendInput>(
      value, kSendInputMembers, "struct variant OperationWireInput::Send", UnknownKeys::Refuse,
      [](ai::SendInput& in, std::size_t, const json::Value& v) -> ReadResult<void> {
        in.request = TMBL_TRY(read_send_request(v));
        return {};
      })));
  ai::OperationWireInput input{std::move(send)};
  if (const auto refused = ai::validate_send_input(input)) {
    return std::unexpected(ReadError{std::string(*refused)});
  }
  return input;
}

ReadResult<ExecutionCommand> read_execution_command(const json::Value& value) {
  const std::size_t index =
      TMBL_TRY(json::read_variant_tag(value, kCommandTag, kCommandNames, json::TagForm::Word,
                                       "internally tagged enum ExecutionCommand"));
  switch (static_cast<CommandKind>(index)) {
    case CommandKind::ConnectionStatus:
      return command_of(read_tagged_variant<ConnectionStatusCommand>(
          value, kConnectionStatusMembers, "struct variant ExecutionCommand::ConnectionStatus",
          UnknownKeys::Refuse,
          [](ConnectionStatusCommand& c, std::size_t, const json::Value& v) -> ReadResult<void> {
            c.request_approval = TMBL_TRY(json::read_bool(v));
            return {};
          }));
    case CommandKind::Projects:
      // Whatever else an object holds is ignored; an array may hold the tag alone.
      return command_of(read_tagged_variant<ProjectsCommand>(
          value, kProjectsMembers, "struct variant ExecutionCommand::Projects", UnknownKeys::Skip,
          [](ProjectsCommand&, std::size_t, const json::Value&) -> ReadResult<void> {
            return {};
          }));
    case CommandKind::Project:
      return command_of(read_tagged_variant<ProjectCommand>(
          value, kProjectMembers, "struct variant ExecutionCommand::Project", UnknownKeys::Refuse,
          [](ProjectCommand& c, std::size_t i, const json::Value& v) -> ReadResult<void> {
            if (i == 1) {
              c.project_id = TMBL_TRY(json::read_uuid(v));
            } else {
              c.operation = TMBL_TRY(read_project_action(v));
            }
            return {};
          }));
    case CommandKind::Fields:
      return read_after_command<FieldsCommand>(value, "struct variant ExecutionCommand::Fields");
    case CommandKind::SharedFields:
      return read_after_command<SharedFieldsCommand>(
          value, "struct variant ExecutionCommand::SharedFields");
    case CommandKind::SharedValue:
      return command_of(read_tagged_variant<SharedValueCommand>(
          value, kSharedValueMembers, "struct variant ExecutionCommand::SharedValue",
          UnknownKeys::Refuse,
          [](SharedValueCommand& c, std::size_t i, const json::Value& v) -> ReadResult<void> {
            if (i == 1) {
              c.field_id = TMBL_TRY(json::read_uuid(v));
            } else if (i == 2) {
              c.revision = TMBL_TRY(json::read_uuid(v));
            } else {
              c.offset = TMBL_TRY(json::read_u64(v));
            }
            return {};
          }));
    case CommandKind::Operations:
      return read_after_command<OperationsCommand>(value,
                                                   "struct variant ExecutionCommand::Operations");
    case CommandKind::Execute:
      return command_of(read_tagged_variant<ExecuteCommand>(
          value, kExecuteMembers, "struct variant ExecutionCommand::Execute", UnknownKeys::Refuse,
          [](ExecuteCommand& c, std::size_t i, const json::Value& v) -> ReadResult<void> {
            if (i == 1) {
              c.grant_id = TMBL_TRY(json::read_uuid(v));
            } else {
              c.input = TMBL_TRY(read_operation_wire_input(v));
            }
            return {};
          }));
    case CommandKind::Result:
      return command_of(read_tagged_variant<ResultCommand>(
          value, kResultMembers, "struct variant ExecutionCommand::Result", UnknownKeys::Refuse,
          [](ResultCommand& c, std::size_t i, const json::Value& v) -> ReadResult<void> {
            if (i == 1) {
              c.attempt_id = TMBL_TRY(json::read_uuid(v));
            } else {
              c.wait_ms = TMBL_TRY(json::read_u64(v));
            }
            return {};
          }));
    case CommandKind::Run:
      return command_of(read_tagged_variant<RunCommand>(
          value, kRunMembers, "struct variant ExecutionCommand::Run", UnknownKeys::Refuse,
          [](RunCommand& c, std::size_t i, const json::Value& v) -> ReadResult<void> {
            if (i == 1) {
              c.field_id = TMBL_TRY(json::read_uuid(v));
            } else {
              c.tool = TMBL_TRY(read_tool_request(v));
            }
            return {};
          }));
    case CommandKind::Send:
      return command_of(read_tagged_variant<SendCommand>(
          value, kSendMembers, "struct variant ExecutionCommand::Send", UnknownKeys::Refuse,
          [](SendCommand& c, std::size_t i, const json::Value& v) -> ReadResult<void> {
            if (i == 1) {
              c.field_id = TMBL_TRY(json::read_uuid(v));
            } else {
              c.request = TMBL_TRY(read_send_request(v));
            }
            return {};
          }));
    case CommandKind::Stop:
      break;
  }
  return command_of(read_tagged_variant<StopCommand>(
      value, kStopMembers, "struct variant ExecutionCommand::Stop", UnknownKeys::Refuse,
      [](StopCommand& c, std::size_t, const json::Value& v) -> ReadResult<void> {
        c.attempt_id = TMBL_TRY(json::read_uuid(v));
        return {};
      }));
}

ReadResult<ExecutionRequest> read_execution_request(const json::Value& value) {
  ExecutionRequest r;
  TMBL_TRY_VOID(json::read_record(
      value, kRequestShape, [&](std::size_t index, const json::Value& v) -> ReadResult<void> {
        switch (index) {
          case 0:
            r.diagnostics = TMBL_TRY(json::read_bool(v));
            break;
          case 1:
            r.protocol = TMBL_TRY(json::read_u32(v));
            break;
          case 2:
            r.request_id = TMBL_TRY(json::read_uuid(v));
            break;
          case 3:
            r.connection_id = TMBL_TRY(json::read_uuid(v));
            break;
          case 4:
            TMBL_TRY_VOID(read_token_text(v, r.session_token));
            break;
          case 5:
            r.connection_token = TMBL_TRY(json::read_key32(v));
            break;
          case 6:
            r.lock_epoch = TMBL_TRY(json::read_u64(v));
            break;
          default:
            r.command = TMBL_TRY(read_execution_command(v));
            break;
        }
        return {};
      }));
  return r;
}

ReadResult<ExecutionRequest> parse_execution_request(std::string_view line) {
  return parse_record(line, read_execution_request);
}

// ---- writers ----

void write_tool_request_json(json::Writer& out, const ToolRequest& tool) {
  out.begin_object();
  json::write_json_string_field(out, "program", tool.program);
  json::write_json_string_list_field(out, "args", tool.args);
  json::write_json_string_field(out, "cwd", tool.cwd);
  json::write_json_string_field(out, "env_name", tool.env_name);
  vault::write_tool_bindings_field(out, tool.bindings);
  if (tool.distro) json::write_json_string_field(out, "distro", *tool.distro);
  json::write_json_bool_field(out, "session", tool.session);
  if (tool.group) json::write_json_uuid_field(out, "group", *tool.group);
  if (tool.carrier != vault::Carrier::Env) vault::write_carrier_field(out, tool.carrier);
  if (!tool.hosts.empty()) json::write_json_string_list_field(out, "hosts", tool.hosts);
  out.end_object();
}

void write_execution_command(json::Writer& out, const ExecutionCommand& command) {
  out.begin_object();
  json::write_json_string_field(out, kCommandTag, command_name(command.kind()));
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, ConnectionStatusCommand>) {
          json::write_json_bool_field(out, "request_approval", c.request_approval);
        } else if constexpr (std::is_same_v<T, ProjectsCommand>) {
          // the tag alone
        } else if constexpr (std::is_same_v<T, ProjectCommand>) {
          json::write_json_uuid_field(out, "project_id", c.project_id);
          out.key("operation");
          write_project_action(out, c.operation);
        } else if constexpr (std::is_same_v<T, FieldsCommand> ||
                             std::is_same_v<T, SharedFieldsCommand> ||
                             std::is_same_v<T, OperationsCommand>) {
          json::write_json_optional_uuid_field(out, "after", c.after);
        } else if constexpr (std::is_same_v<T, SharedValueCommand>) {
          json::write_json_uuid_field(out, "field_id", c.field_id);
          json::write_json_uuid_field(out, "revision", c.revision);
          json::write_json_u64_field(out, "offset", c.offset);
        } else if constexpr (std::is_same_v<T, ExecuteCommand>) {
          json::write_json_uuid_field(out, "grant_id", c.grant_id);
          out.key("input");
          ai::write_operation_wire_input(out, c.input);
        } else if constexpr (std::is_same_v<T, ResultCommand>) {
          json::write_json_uuid_field(out, "attempt_id", c.attempt_id);
          json::write_json_u64_field(out, "wait_ms", c.wait_ms);
        } else if constexpr (std::is_same_v<T, RunCommand>) {
          json::write_json_uuid_field(out, "field_id", c.field_id);
          out.key("tool");
          write_tool_request_json(out, c.tool);
        } else if constexpr (std::is_same_v<T, SendCommand>) {
          json::write_json_uuid_field(out, "field_id", c.field_id);
          ai::write_send_request_json(out, c.request);
        } else {
          static_assert(std::is_same_v<T, StopCommand>);
          json::write_json_uuid_field(out, "attempt_id", c.attempt_id);
        }
      },
      command.value);
  out.end_object();
}

void write_execution_request(json::Writer& out, const ExecutionRequest& request) {
  out.begin_object();
  json::write_json_bool_field(out, "diagnostics", request.diagnostics);
  json::write_json_u32_field(out, "protocol", request.protocol);
  json::write_json_uuid_field(out, "request_id", request.request_id);
  json::write_json_uuid_field(out, "connection_id", request.connection_id);
  json::write_json_string_field(out, "session_token", request.session_token);
  json::write_json_bytes_field(out, "connection_token", request.connection_token.span());
  json::write_json_u64_field(out, "lock_epoch", request.lock_epoch);
  out.key("command");
  write_execution_command(out, request.command);
  out.end_object();
}

// ---- digests ----

Digest32 connection_token_digest(const Key32& connection_token) {
  return crypto::sha256(connection_token.span());
}

Digest32 execution_command_digest(const ExecutionCommand& command) {
  json::Writer out;
  write_execution_command(out, command);
  const SecretString text = out.take();
  return crypto::sha256(as_bytes(std::string_view(text.data(), text.size())));
}

}  // namespace tamberlyn::broker

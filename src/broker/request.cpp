#include "broker/request.h"

#include "ai/approval_request.h"
#include "ai/operation_json.h"
#include "ai/request_validation.h"
#include "broker/project_action_json.h"
#include "broker/record_json.h"
#include "broker/request_json.h"
#include "common/crypto.h"
#include "common/record_codec.h"
#include "common/result.h"
#include "vault/model/scopes_json.h"

namespace tamberlyn::broker {

namespace {

using json::Presence;

ReadError from_scope_error(vault::ScopeReadError e) { return ReadError{std::move(e.message)}; }

template <class T>
ReadResult<T> from_scope(vault::ScopeResult<T> r) {
  if (!r) return std::unexpected(from_scope_error(std::move(r).error()));
  return std::move(*r);
}

// ---- ToolRequest ----

void write_bindings(json::Writer& out, const std::vector<vault::ToolBinding>& bindings) {
  out.begin_array();
  for (const vault::ToolBinding& b : bindings) vault::write_tool_binding_json(out, b);
  out.end_array();
}

ReadResult<std::vector<vault::ToolBinding>> read_bindings(const json::Value& v) {
  return from_scope(vault::read_tool_bindings_from_content(v));
}

constexpr json::Member<ToolRequest> kToolRequestMembers[] = {
    json::field<&ToolRequest::program>("program", json::text),
    json::field<&ToolRequest::args>("args", json::text_list, Presence::Defaulted),
    json::field<&ToolRequest::cwd>("cwd", json::text),
    json::field<&ToolRequest::env_name>("env_name", json::text),
    json::field<&ToolRequest::bindings>("bindings", json::custom<write_bindings, read_bindings>,
                                        Presence::Defaulted),
    json::field<&ToolRequest::distro>("distro", json::nullable(json::text),
                                      Presence::WrittenWhenSet),
    json::field<&ToolRequest::session>("session", json::boolean, Presence::Defaulted),
    json::field<&ToolRequest::group>("group", json::nullable(json::uuid), Presence::WrittenWhenSet),
    // Left out when env.
    json::field<&ToolRequest::carrier>("carrier", ai::kCarrierName, Presence::WrittenWhenSet),
    json::field<&ToolRequest::hosts>("hosts", json::text_list, Presence::WrittenWhenSet)};
constexpr json::Record<ToolRequest> kToolRequestRecord{"struct ToolRequest", kToolRequestMembers};

// ---- ExecutionCommand ----

ReadResult<ai::OperationWireInput> read_input(const json::Value& v) {
  return read_operation_wire_input(v);
}

constexpr json::Member<ConnectionStatusCommand> kConnectionStatusMembers[] = {
    json::field<&ConnectionStatusCommand::request_approval>("request_approval", json::boolean,
                                                            Presence::Defaulted)};
constexpr json::Record<ConnectionStatusCommand> kConnectionStatusRecord{
    "struct variant ExecutionCommand::ConnectionStatus", kConnectionStatusMembers};

constexpr json::Member<ProjectCommand> kProjectMembers[] = {
    json::field<&ProjectCommand::project_id>("project_id", json::uuid),
    json::field<&ProjectCommand::operation>(
        "operation", json::custom<write_project_action, read_project_action>)};
constexpr json::Record<ProjectCommand> kProjectRecord{"struct variant ExecutionCommand::Project",
                                                      kProjectMembers};

constexpr json::Member<FieldsCommand> kFieldsMembers[] = {
    json::field<&FieldsCommand::after>("after", json::nullable(json::uuid), Presence::Defaulted)};
constexpr json::Record<FieldsCommand> kFieldsRecord{"struct variant ExecutionCommand::Fields",
                                                    kFieldsMembers};

constexpr json::Member<SharedFieldsCommand> kSharedFieldsMembers[] = {
    json::field<&SharedFieldsCommand::after>("after", json::nullable(json::uuid),
                                             Presence::Defaulted)};
constexpr json::Record<SharedFieldsCommand> kSharedFieldsRecord{
    "struct variant ExecutionCommand::SharedFields", kSharedFieldsMembers};

constexpr json::Member<SharedValueCommand> kSharedValueMembers[] = {
    json::field<&SharedValueCommand::field_id>("field_id", json::uuid),
    json::field<&SharedValueCommand::revision>("revision", json::uuid),
    json::field<&SharedValueCommand::offset>("offset", json::u64, Presence::Defaulted)};
constexpr json::Record<SharedValueCommand> kSharedValueRecord{
    "struct variant ExecutionCommand::SharedValue", kSharedValueMembers};

constexpr json::Member<OperationsCommand> kOperationsMembers[] = {
    json::field<&OperationsCommand::after>("after", json::nullable(json::uuid),
                                           Presence::Defaulted)};
constexpr json::Record<OperationsCommand> kOperationsRecord{
    "struct variant ExecutionCommand::Operations", kOperationsMembers};

constexpr json::Member<ExecuteCommand> kExecuteMembers[] = {
    json::field<&ExecuteCommand::grant_id>("grant_id", json::uuid),
    json::field<&ExecuteCommand::input>("input",
                                        json::custom<ai::write_operation_wire_input, read_input>)};
constexpr json::Record<ExecuteCommand> kExecuteRecord{"struct variant ExecutionCommand::Execute",
                                                      kExecuteMembers};

constexpr json::Member<ResultCommand> kResultMembers[] = {
    json::field<&ResultCommand::attempt_id>("attempt_id", json::uuid),
    json::field<&ResultCommand::wait_ms>("wait_ms", json::u64, Presence::Defaulted)};
constexpr json::Record<ResultCommand> kResultRecord{"struct variant ExecutionCommand::Result",
                                                    kResultMembers};

constexpr json::Member<RunCommand> kRunMembers[] = {
    json::field<&RunCommand::field_id>("field_id", json::uuid),
    json::field<&RunCommand::tool>("tool", json::record<kToolRequestRecord>)};
constexpr json::Record<RunCommand> kRunRecord{"struct variant ExecutionCommand::Run", kRunMembers};

constexpr json::Member<SendCommand> kSendMembers[] = {
    json::field<&SendCommand::field_id>("field_id", json::uuid),
    json::field<&SendCommand::request>("request", json::record<ai::kSendRequestRecord>)};
constexpr json::Record<SendCommand> kSendRecord{"struct variant ExecutionCommand::Send",
                                                kSendMembers};

constexpr json::Member<StopCommand> kStopMembers[] = {
    json::field<&StopCommand::attempt_id>("attempt_id", json::uuid)};
constexpr json::Record<StopCommand> kStopRecord{"struct variant ExecutionCommand::Stop",
                                                kStopMembers};

constexpr json::VariantTag kCommandTag{"action", kCommandNames, json::TagForm::Word,
                                       "internally tagged enum ExecutionCommand"};
// Whatever else an object holds is ignored; an array may hold the tag alone.
constexpr json::Record<ProjectsCommand> kProjectsRecord{
    "struct variant ExecutionCommand::Projects", {}, json::UnknownKeys::Skip};

// ---- ExecutionRequest ----

constexpr json::Member<ExecutionRequest> kRequestMembers[] = {
    json::field<&ExecutionRequest::diagnostics>("diagnostics", json::boolean, Presence::Defaulted),
    json::field<&ExecutionRequest::protocol>("protocol", json::u32),
    json::field<&ExecutionRequest::request_id>("request_id", json::uuid),
    json::field<&ExecutionRequest::connection_id>("connection_id", json::uuid),
    json::field<&ExecutionRequest::session_token>("session_token", json::secret_text),
    json::field<&ExecutionRequest::connection_token>("connection_token", json::key32),
    json::field<&ExecutionRequest::lock_epoch>("lock_epoch", json::u64),
    json::field<&ExecutionRequest::command>(
        "command", json::custom<write_execution_command, read_execution_command>)};
constexpr json::Record<ExecutionRequest> kRequestRecord{"struct ExecutionRequest", kRequestMembers};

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
  return json::read_declared(value, kToolRequestRecord);
}

ReadResult<ai::SendRequest> read_send_request(const json::Value& value) {
  return json::read_declared(value, ai::kSendRequestRecord);
}

ReadResult<ai::OperationWireInput> read_operation_wire_input(const json::Value& value) {
  ai::OperationWireInput input;
  TMBL_TRY_VOID(json::read_variant_into(value, input.value, ai::kOperationInputTag,
                                        ai::kRunInputRecord, ai::kSendInputRecord));
  if (const auto refused = ai::validate_send_input(input)) {
    return std::unexpected(ReadError{std::string(*refused)});
  }
  return input;
}

ReadResult<ExecutionCommand> read_execution_command(const json::Value& value) {
  ExecutionCommand command;
  TMBL_TRY_VOID(json::read_variant_into(
      value, command.value, kCommandTag, kConnectionStatusRecord, kProjectsRecord, kProjectRecord,
      kFieldsRecord, kSharedFieldsRecord, kSharedValueRecord, kOperationsRecord, kExecuteRecord,
      kResultRecord, kRunRecord, kSendRecord, kStopRecord));
  return command;
}

ReadResult<ExecutionRequest> read_execution_request(const json::Value& value) {
  return json::read_declared(value, kRequestRecord);
}

ReadResult<ExecutionRequest> parse_execution_request(std::string_view line) {
  return parse_record(line, read_execution_request);
}

// ---- writers ----

void write_tool_request_json(json::Writer& out, const ToolRequest& tool) {
  json::write_record(out, tool, kToolRequestRecord);
}

void write_execution_command(json::Writer& out, const ExecutionCommand& command) {
  json::write_variant(out, command.value, kCommandTag, kConnectionStatusRecord, kProjectsRecord,
                      kProjectRecord, kFieldsRecord, kSharedFieldsRecord, kSharedValueRecord,
                      kOperationsRecord, kExecuteRecord, kResultRecord, kRunRecord, kSendRecord,
                      kStopRecord);
}

void write_execution_request(json::Writer& out, const ExecutionRequest& request) {
  json::write_record(out, request, kRequestRecord);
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

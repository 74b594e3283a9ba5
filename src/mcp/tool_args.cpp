#include "mcp/tool_args.h"

#include <algorithm>
#include <utility>

#include "broker/project_action_json.h"
#include "common/result.h"
#include "vault/model/json_io.h"
#include "vault/model/scopes.h"

namespace tamberlyn::mcp {

namespace {

using K = MemberKind;
using D = MemberDefault;

// ---- Declarations --------------------------------------------------------------------------

constexpr std::string_view kRequestIdRetryDescription =
    "Keep request_id while waiting for approval or querying the same attempt. After a denial, "
    "never retry automatically. Only if the user explicitly asks to try again, omit request_id "
    "to start a new approval request.";

constexpr MemberDecl kProjectListMembers[] = {
    {.name = "action", .kind = K::Tag, .required = true, .tag = "list"},
    {.name = "path", .kind = K::Text, .default_value = D::EmptyText},
    {.name = "after", .kind = K::TextOrNull, .default_value = D::Null},
};
constexpr MemberDecl kProjectReadMembers[] = {
    {.name = "action", .kind = K::Tag, .required = true, .tag = "read"},
    {.name = "path", .kind = K::Text, .required = true},
    {.name = "offset", .kind = K::UnsignedSize, .default_value = D::Zero},
    {.name = "revision", .kind = K::TextOrNull, .default_value = D::Null},
};
constexpr MemberDecl kProjectWriteMembers[] = {
    {.name = "action", .kind = K::Tag, .required = true, .tag = "write"},
    {.name = "path", .kind = K::Text, .required = true},
    {.name = "content", .kind = K::Text, .required = true},
    {.name = "expected_revision", .kind = K::TextOrNull},
};
constexpr MemberDecl kProjectEditMembers[] = {
    {.name = "action", .kind = K::Tag, .required = true, .tag = "edit"},
    {.name = "path", .kind = K::Text, .required = true},
    {.name = "expected_revision", .kind = K::Text, .required = true},
    {.name = "old_text", .kind = K::Text, .required = true},
    {.name = "new_text", .kind = K::Text, .required = true},
};
constexpr MemberDecl kProjectRunMembers[] = {
    {.name = "action", .kind = K::Tag, .required = true, .tag = "run"},
    {.name = "program", .kind = K::Text, .required = true},
    {.name = "args", .kind = K::TextList, .default_value = D::EmptyList},
    {.name = "cwd", .kind = K::Text, .default_value = D::EmptyText},
};
constexpr MemberDecl kProjectResultMembers[] = {
    {.name = "action", .kind = K::Tag, .required = true, .tag = "result"},
    {.name = "attempt_id", .kind = K::Text, .required = true},
};
constexpr MemberDecl kProjectStopMembers[] = {
    {.name = "action", .kind = K::Tag, .required = true, .tag = "stop"},
    {.name = "attempt_id", .kind = K::Text, .required = true},
    {.name = "dry_run", .kind = K::Boolean, .default_value = D::False},
};

constexpr RecordDecl kProjectActionVariants[] = {
    {"ProjectAction::List", kProjectListMembers},
    {"ProjectAction::Read", kProjectReadMembers},
    {"ProjectAction::Write", kProjectWriteMembers,
     "None means create a new file. Existing files require the revision returned by read."},
    {"ProjectAction::Edit", kProjectEditMembers},
    {"ProjectAction::Run", kProjectRunMembers},
    {"ProjectAction::Result", kProjectResultMembers},
    {"ProjectAction::Stop", kProjectStopMembers},
};

constexpr MemberDecl kProjectArgsMembers[] = {
    {.name = "project_id",
     .kind = K::Text,
     .required = true,
     .description =
         "Session-scoped project ID from tamberlyn_projects, granted by the human in the app."},
    {.name = "operation",
     .kind = K::Operation,
     .required = true,
     .description = R"(Structured operation object, for example {"action":"read","path":"README.md"}. Do not JSON-encode it as a string.)"},
    {.name = "request_id",
     .kind = K::TextOrNull,
     .description =
         "Keep this ID when retrying a write, edit or run. Use a new ID for a new action."},
};

constexpr MemberDecl kOperationsArgsMembers[] = {
    {.name = "request_id",
     .kind = K::TextOrNull,
     .description =
         "Optional request ID for correlating an approval-list query. This does not grant "
         "permission."},
    {.name = "after",
     .kind = K::TextOrNull,
     .description = "Cursor from the previous list's next_after. Omit it for the first query."},
};

constexpr MemberDecl kSharedValueArgsMembers[] = {
    {.name = "field_id", .kind = K::Text, .required = true},
    {.name = "revision", .kind = K::Text, .required = true},
    {.name = "offset", .kind = K::UnsignedSize, .default_value = D::Zero},
};

constexpr MemberDecl kFieldsArgsMembers[] = {
    {.name = "request_id",
     .kind = K::TextOrNull,
     .description =
         "Optional request ID for correlating a metadata query. This does not request "
         "connection permission."},
};

constexpr MemberDecl kRunBindingMembers[] = {
    {.name = "field_id", .kind = K::Text, .required = true},
    {.name = "env_name",
     .kind = K::Text,
     .required = true,
     .description = "Environment variable name to receive the value. SSH_AUTH_SOCK is reserved: "
                    "Linux has no SSH agent carrier."},
    {.name = "carrier",
     .kind = K::TextOrNull,
     .default_value = D::Null,
     .description =
         "Carrier: env (default, value as-is) \u00b7 file (temporary file path; also for SSH keys, "
         "as Linux has no SSH agent carrier) \u00b7 proxy (fake token; Tamberlyn replaces it with "
         "the real value only for requests to hosts)."},
    {.name = "hosts",
     .kind = K::TextList,
     .default_value = D::EmptyList,
     .description =
         R"(Host where the proxy carrier may insert the value (for example, ["api.github.com"] or ["api.vercel.com"]). Wildcards and IP addresses are not accepted.)"},
};

}  // namespace

const RecordDecl kRunBindingDecl{"RunBinding", kRunBindingMembers};

namespace {

constexpr MemberDecl kRunArgsMembers[] = {
    {.name = "field_id",
     .kind = K::TextOrNull,
     .default_value = D::Null,
     .description = "ID from tamberlyn_fields. Must be a text item with AI access enabled. Omit "
                    "it when using group."},
    {.name = "group",
     .kind = K::TextOrNull,
     .default_value = D::Null,
     .description =
         "record_id from tamberlyn_fields. When provided, all AI-enabled items in that group are "
         "injected as environment variables named after the item names (uppercase and "
         "underscores) (for groups imported from .env). Items bound to send are excluded."},
    {.name = "session",
     .kind = K::Boolean,
     .default_value = D::False,
     .description =
         "Set true for a long-running command (development server or watch). Returns ACCEPTED "
         "immediately and tamberlyn_result returns running logs (running=true). Use "
         "tamberlyn_stop to end it."},
    {.name = "program",
     .kind = K::Text,
     .required = true,
     .description =
         "Absolute path to the executable. On Linux it is launched directly, without a shell or "
         "WSL; a script needs its #! line and execute permission. For other scripts (.py, .js, "
         "etc.), use the interpreter as program and put the script path in args."},
    {.name = "args",
     .kind = K::TextList,
     .default_value = D::EmptyList,
     .description =
         "Arguments for this run. Do not put value placeholders in them (values are supplied "
         "only through environment variables). Arguments can change on every run independently "
         "of approval."},
    {.name = "cwd",
     .kind = K::Text,
     .required = true,
     .description = "Absolute path to the working directory."},
    {.name = "env_name",
     .kind = K::TextOrNull,
     .default_value = D::Null,
     .description = "Environment variable name for the value (uppercase, digits, and "
                    "underscores). Omit it when using group."},
    {.name = "request_id", .kind = K::TextOrNull, .description = kRequestIdRetryDescription},
    {.name = "bindings",
     .kind = K::RecordList,
     .description =
         R"(Additional items to inject in the same run (maximum 64): [{"field_id": "...", "env_name": "OTHER_KEY", "carrier": "proxy", "hosts": ["api.github.com"]}]. Each item may use a separate carrier, and they are approved together on one approval card.)",
     .items = &kRunBindingDecl},
    {.name = "carrier",
     .kind = K::TextOrNull,
     .default_value = D::Null,
     .description =
         "Carrier for the primary item: env (default), file, or proxy (Linux has no SSH agent "
         "carrier; give an SSH key through file). Use proxy with the API host in hosts when using "
         "a server API token with a CLI (gh, vercel, npm, etc.). The value then does not enter the "
         "process. Tools that do not follow proxies (AWS CLI, docker login) can use only env."},
    {.name = "hosts",
     .kind = K::TextList,
     .default_value = D::EmptyList,
     .description = "Host list where the value may be inserted when carrier=proxy (lowercase "
                    "exact host names; wildcards and IP addresses are not allowed)."},
};

constexpr MemberDecl kSendHeaderMembers[] = {
    {.name = "name", .kind = K::Text, .required = true},
    {.name = "value", .kind = K::Text, .required = true},
};

}  // namespace

const RecordDecl kSendHeaderDecl{"SendHeader", kSendHeaderMembers};

namespace {

constexpr MemberDecl kSendArgsMembers[] = {
    {.name = "field_id",
     .kind = K::Text,
     .required = true,
     .description = "ID from tamberlyn_fields. Must be a text item with AI access enabled."},
    {.name = "method",
     .kind = K::Text,
     .required = true,
     .description = "GET \u00b7 POST \u00b7 PUT \u00b7 PATCH \u00b7 DELETE \u00b7 HEAD"},
    {.name = "url",
     .kind = K::Text,
     .required = true,
     .description =
         "Absolute https:// URL. Use {{tmbl}} where the value goes, including in the query."},
    {.name = "headers",
     .kind = K::RecordList,
     .description = R"(Header list. Use {{tmbl}} where the value goes (for example, Authorization: "Bearer {{tmbl}}").)",
     .items = &kSendHeaderDecl},
    {.name = "body",
     .kind = K::TextOrNull,
     .default_value = D::Null,
     .description = "Optional body. Use {{tmbl}} where the value goes."},
    {.name = "request_id", .kind = K::TextOrNull, .description = kRequestIdRetryDescription},
    {.name = "wait_seconds",
     .kind = K::U64OrNull,
     .default_value = D::Null,
     .description =
         "Time to wait for the response in seconds (maximum 60). Defaults to 60."},
};

constexpr MemberDecl kStopArgsMembers[] = {
    {.name = "attempt_id",
     .kind = K::Text,
     .required = true,
     .description = "request_id from tamberlyn_run(session=true)."},
};

constexpr MemberDecl kResultArgsMembers[] = {
    {.name = "attempt_id", .kind = K::Text, .required = true},
    {.name = "wait_seconds",
     .kind = K::U64OrNull,
     .default_value = D::Null,
     .description =
         "If the result is not ready, wait this many seconds (maximum 60, default 30) before "
         "responding. Use this for long-running work such as builds."},
};

}  // namespace

const RecordDecl kProjectArgsDecl{"ProjectArgs", kProjectArgsMembers};
const RecordDecl kOperationsArgsDecl{"OperationsArgs", kOperationsArgsMembers};
const RecordDecl kSharedValueArgsDecl{"SharedValueArgs", kSharedValueArgsMembers};
const RecordDecl kFieldsArgsDecl{"FieldsArgs", kFieldsArgsMembers};
const RecordDecl kRunArgsDecl{"RunArgs", kRunArgsMembers};
const RecordDecl kSendArgsDecl{"SendArgs", kSendArgsMembers};
const RecordDecl kStopArgsDecl{"StopArgs", kStopArgsMembers};
const RecordDecl kResultArgsDecl{"ResultArgs", kResultArgsMembers};

namespace {

// ---- Reading -------------------------------------------------------------------------------

using Fault = std::string;

template <class T>
ArgsResult<T> from_vault(vault::ReadResult<T> r) {
  if (!r) return std::unexpected(std::move(r).error().message);
  return std::move(*r);
}

// The reference token of a JSON Pointer back to its key ("~1" is "/", "~0" is "~").
std::string unescape_token(std::string_view token) {
  std::string out;
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (token[i] == '~' && i + 1 < token.size()) {
      out += token[i + 1] == '1' ? '/' : '~';
      ++i;
    } else {
      out += token[i];
    }
  }
  return out;
}

// The first repeated key directly inside `pointer` (or anywhere below it, when `deep`).
std::optional<std::string> repeated_key_under(std::span<const std::string> repeated,
                                              std::string_view pointer, bool deep) {
  for (const std::string& p : repeated) {
    if (p.size() <= pointer.size() + 1 || !p.starts_with(pointer) || p[pointer.size()] != '/') {
      continue;
    }
    const std::string_view rest = std::string_view(p).substr(pointer.size() + 1);
    if (!deep && rest.find('/') != std::string_view::npos) continue;
    const std::size_t last = rest.rfind('/');
    return unescape_token(last == std::string_view::npos ? rest : rest.substr(last + 1));
  }
  return std::nullopt;
}

std::string_view key_view(const json::Object::key_type& key) { return {key.data(), key.size()}; }

struct ReadContext {
  std::span<const std::string> repeated;
};

using MemberReader =
    vault::FunctionRef<ArgsResult<void>(std::size_t, const json::Value&, const std::string&)>;

// The structure of one record: an object, no key repeated, none undeclared, the required ones
// present. `read` gets each present member that is not a null standing for "not given".
ArgsResult<void> read_declared(const json::Value& value, const RecordDecl& decl,
                               const std::string& pointer, const ReadContext& ctx,
                               MemberReader read) {
  if (!value.is_object()) {
    return std::unexpected(
        vault::invalid_type_error(value, "struct " + std::string(decl.name)).message);
  }
  if (auto key = repeated_key_under(ctx.repeated, pointer, false)) {
    return std::unexpected(vault::ScopeReadError::duplicate_field(*key).message);
  }
  const auto& object = value.get_ref<const json::Object&>();
  for (const auto& [key, member] : object) {
    const std::string_view name = key_view(key);
    const bool declared = std::any_of(decl.members.begin(), decl.members.end(),
                                      [&](const MemberDecl& m) { return m.name == name; });
    if (!declared) {
      std::vector<std::string_view> names;
      for (const MemberDecl& m : decl.members) names.push_back(m.name);
      return std::unexpected(vault::ScopeReadError::unknown_field(name, names).message);
    }
  }
  for (std::size_t i = 0; i < decl.members.size(); ++i) {
    const MemberDecl& m = decl.members[i];
    const auto it = object.find(json::Object::key_type(m.name.data(), m.name.size()));
    if (it == object.end()) {
      if (m.required) return std::unexpected(vault::ScopeReadError::missing_field(m.name).message);
      continue;
    }
    if (it->second.is_null() && (m.kind == K::TextOrNull || m.kind == K::U64OrNull)) continue;
    TMBL_TRY_VOID(read(i, it->second, pointer + "/" + std::string(m.name)));
  }
  return {};
}

ArgsResult<std::string> text(const json::Value& v) { return from_vault(vault::read_text(v)); }
ArgsResult<std::optional<std::string>> optional_text(const json::Value& v) {
  return from_vault(vault::read_optional_text(v));
}
ArgsResult<std::vector<std::string>> text_list(const json::Value& v) {
  return from_vault(vault::read_string_list(v));
}

template <class T, class ReadOne>
ArgsResult<std::vector<T>> record_list(const json::Value& value, const std::string& pointer,
                                       ReadOne read_one) {
  if (!value.is_array()) return std::unexpected(vault::invalid_type_error(value, "a sequence").message);
  std::vector<T> out;
  const auto& items = value.get_ref<const json::Array&>();
  out.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    out.push_back(TMBL_TRY(read_one(items[i], pointer + "/" + std::to_string(i))));
  }
  return out;
}

ArgsResult<RunBinding> read_run_binding(const json::Value& value, const std::string& pointer,
                                        const ReadContext& ctx) {
  RunBinding b;
  TMBL_TRY_VOID(read_declared(value, kRunBindingDecl, pointer, ctx,
                              [&](std::size_t i, const json::Value& v,
                                  const std::string&) -> ArgsResult<void> {
                                switch (i) {
                                  case 0:
                                    b.field_id = TMBL_TRY(text(v));
                                    break;
                                  case 1:
                                    b.env_name = TMBL_TRY(text(v));
                                    break;
                                  case 2:
                                    b.carrier = TMBL_TRY(optional_text(v));
                                    break;
                                  default:
                                    b.hosts = TMBL_TRY(text_list(v));
                                }
                                return {};
                              }));
  return b;
}

ArgsResult<SendHeader> read_send_header(const json::Value& value, const std::string& pointer,
                                        const ReadContext& ctx) {
  SendHeader h;
  TMBL_TRY_VOID(read_declared(
      value, kSendHeaderDecl, pointer, ctx,
      [&](std::size_t i, const json::Value& v, const std::string&) -> ArgsResult<void> {
        (i == 0 ? h.name : h.value) = TMBL_TRY(text(v));
        return {};
      }));
  return h;
}

ArgsResult<broker::ProjectAction> read_project_action_argument(const json::Value& value,
                                                               const std::string& pointer,
                                                               const ReadContext& ctx) {
  if (auto key = repeated_key_under(ctx.repeated, pointer, true)) {
    return std::unexpected(vault::ScopeReadError::duplicate_field(*key).message);
  }
  return from_vault(broker::read_project_action(value));
}

const std::string kRoot;

}  // namespace

ArgsResult<ProjectArgs> parse_project_args(const json::Value& arguments,
                                           std::span<const std::string> repeated_keys) {
  const ReadContext ctx{repeated_keys};
  ProjectArgs a;
  TMBL_TRY_VOID(read_declared(arguments, kProjectArgsDecl, kRoot, ctx,
                              [&](std::size_t i, const json::Value& v,
                                  const std::string& pointer) -> ArgsResult<void> {
                                if (i == 0) {
                                  a.project_id = TMBL_TRY(text(v));
                                } else if (i == 1) {
                                  a.operation =
                                      TMBL_TRY(read_project_action_argument(v, pointer, ctx));
                                } else {
                                  a.request_id = TMBL_TRY(optional_text(v));
                                }
                                return {};
                              }));
  return a;
}

ArgsResult<OperationsArgs> parse_operations_args(const json::Value& arguments,
                                                 std::span<const std::string> repeated_keys) {
  OperationsArgs a;
  TMBL_TRY_VOID(read_declared(
      arguments, kOperationsArgsDecl, kRoot, {repeated_keys},
      [&](std::size_t i, const json::Value& v, const std::string&) -> ArgsResult<void> {
        (i == 0 ? a.request_id : a.after) = TMBL_TRY(optional_text(v));
        return {};
      }));
  return a;
}

ArgsResult<SharedValueArgs> parse_shared_value_args(const json::Value& arguments,
                                                    std::span<const std::string> repeated_keys) {
  SharedValueArgs a;
  TMBL_TRY_VOID(read_declared(
      arguments, kSharedValueArgsDecl, kRoot, {repeated_keys},
      [&](std::size_t i, const json::Value& v, const std::string&) -> ArgsResult<void> {
        if (i == 2) {
          a.offset = TMBL_TRY(from_vault(vault::read_u64(v)));
        } else {
          (i == 0 ? a.field_id : a.revision) = TMBL_TRY(text(v));
        }
        return {};
      }));
  return a;
}

ArgsResult<FieldsArgs> parse_fields_args(const json::Value& arguments,
                                         std::span<const std::string> repeated_keys) {
  FieldsArgs a;
  TMBL_TRY_VOID(read_declared(
      arguments, kFieldsArgsDecl, kRoot, {repeated_keys},
      [&](std::size_t, const json::Value& v, const std::string&) -> ArgsResult<void> {
        a.request_id = TMBL_TRY(optional_text(v));
        return {};
      }));
  return a;
}

ArgsResult<RunArgs> parse_run_args(const json::Value& arguments,
                                   std::span<const std::string> repeated_keys) {
  const ReadContext ctx{repeated_keys};
  RunArgs a;
  TMBL_TRY_VOID(read_declared(
      arguments, kRunArgsDecl, kRoot, ctx,
      [&](std::size_t i, const json::Value& v, const std::string& pointer) -> ArgsResult<void> {
        switch (i) {
          case 0:
            a.field_id = TMBL_TRY(optional_text(v));
            break;
          case 1:
            a.group = TMBL_TRY(optional_text(v));
            break;
          case 2:
            a.session = TMBL_TRY(from_vault(vault::read_bool(v)));
            break;
          case 3:
            a.program = TMBL_TRY(text(v));
            break;
          case 4:
            a.args = TMBL_TRY(text_list(v));
            break;
          case 5:
            a.cwd = TMBL_TRY(text(v));
            break;
          case 6:
            a.env_name = TMBL_TRY(optional_text(v));
            break;
          case 7:
            a.request_id = TMBL_TRY(optional_text(v));
            break;
          case 8:
            a.bindings = TMBL_TRY(record_list<RunBinding>(
                v, pointer, [&](const json::Value& item, const std::string& p) {
                  return read_run_binding(item, p, ctx);
                }));
            break;
          case 9:
            a.carrier = TMBL_TRY(optional_text(v));
            break;
          default:
            a.hosts = TMBL_TRY(text_list(v));
        }
        return {};
      }));
  return a;
}

ArgsResult<SendArgs> parse_send_args(const json::Value& arguments,
                                     std::span<const std::string> repeated_keys) {
  const ReadContext ctx{repeated_keys};
  SendArgs a;
  TMBL_TRY_VOID(read_declared(
      arguments, kSendArgsDecl, kRoot, ctx,
      [&](std::size_t i, const json::Value& v, const std::string& pointer) -> ArgsResult<void> {
        switch (i) {
          case 0:
            a.field_id = TMBL_TRY(text(v));
            break;
          case 1:
            a.method = TMBL_TRY(text(v));
            break;
          case 2:
            a.url = TMBL_TRY(text(v));
            break;
          case 3:
            a.headers = TMBL_TRY(record_list<SendHeader>(
                v, pointer, [&](const json::Value& item, const std::string& p) {
                  return read_send_header(item, p, ctx);
                }));
            break;
          case 4:
            a.body = TMBL_TRY(optional_text(v));
            break;
          case 5:
            a.request_id = TMBL_TRY(optional_text(v));
            break;
          default:
            a.wait_seconds = TMBL_TRY(from_vault(vault::read_optional_u64(v)));
        }
        return {};
      }));
  return a;
}

ArgsResult<StopArgs> parse_stop_args(const json::Value& arguments,
                                     std::span<const std::string> repeated_keys) {
  StopArgs a;
  TMBL_TRY_VOID(read_declared(
      arguments, kStopArgsDecl, kRoot, {repeated_keys},
      [&](std::size_t, const json::Value& v, const std::string&) -> ArgsResult<void> {
        a.attempt_id = TMBL_TRY(text(v));
        return {};
      }));
  return a;
}

ArgsResult<ResultArgs> parse_result_args(const json::Value& arguments,
                                         std::span<const std::string> repeated_keys) {
  ResultArgs a;
  TMBL_TRY_VOID(read_declared(
      arguments, kResultArgsDecl, kRoot, {repeated_keys},
      [&](std::size_t i, const json::Value& v, const std::string&) -> ArgsResult<void> {
        if (i == 0) {
          a.attempt_id = TMBL_TRY(text(v));
        } else {
          a.wait_seconds = TMBL_TRY(from_vault(vault::read_optional_u64(v)));
        }
        return {};
      }));
  return a;
}

// ---- Schemas -------------------------------------------------------------------------------

namespace {

json::Value object_schema(const RecordDecl& record);

json::Value type_list(std::string_view first, std::string_view second) {
  json::Value list = json::Value::array();
  list.push_back(json::Value(first));
  list.push_back(json::Value(second));
  return list;
}

json::Value member_schema(const MemberDecl& m) {
  json::Value s = json::Value::object();
  switch (m.kind) {
    case K::Text:
      s["type"] = "string";
      break;
    case K::TextOrNull:
      s["type"] = type_list("string", "null");
      break;
    case K::Boolean:
      s["type"] = "boolean";
      break;
    case K::TextList:
      s["type"] = "array";
      s["items"] = json::Value::object();
      s["items"]["type"] = "string";
      break;
    case K::RecordList:
      s["type"] = "array";
      s["items"] = object_schema(*m.items);
      break;
    case K::UnsignedSize:
      s["type"] = "integer";
      s["format"] = "uint";
      s["minimum"] = std::uint64_t{0};
      break;
    case K::U64OrNull:
      s["type"] = type_list("integer", "null");
      s["format"] = "uint64";
      s["minimum"] = std::uint64_t{0};
      break;
    case K::Operation:
      s = project_action_schema();
      break;
    case K::Tag:
      s["type"] = "string";
      s["const"] = json::Value(m.tag);
      break;
  }
  if (!m.description.empty()) s["description"] = json::Value(m.description);
  switch (m.default_value) {
    case D::None:
      break;
    case D::Null:
      s["default"] = nullptr;
      break;
    case D::False:
      s["default"] = false;
      break;
    case D::Zero:
      s["default"] = std::uint64_t{0};
      break;
    case D::EmptyList:
      s["default"] = json::Value::array();
      break;
    case D::EmptyText:
      s["default"] = "";
      break;
  }
  return s;
}

json::Value object_schema(const RecordDecl& record) {
  json::Value s = json::Value::object();
  s["type"] = "object";
  s["additionalProperties"] = false;
  json::Value properties = json::Value::object();
  json::Value required = json::Value::array();
  for (const MemberDecl& m : record.members) {
    properties[json::Object::key_type(m.name.data(), m.name.size())] = member_schema(m);
    if (m.required) required.push_back(json::Value(m.name));
  }
  s["properties"] = std::move(properties);
  if (!required.empty()) s["required"] = std::move(required);
  if (!record.description.empty()) s["description"] = json::Value(record.description);
  return s;
}

}  // namespace

json::Value generate_root_schema(const RecordDecl& record) {
  json::Value s = object_schema(record);
  s["title"] = json::Value(record.name);
  s["$schema"] = json::Value(kJsonSchemaDraft202012);
  return s;
}

json::Value build_send_header_schema() { return object_schema(kSendHeaderDecl); }
json::Value build_run_binding_schema() { return object_schema(kRunBindingDecl); }

json::Value build_send_headers_schema() {
  return member_schema({.name = "headers", .kind = K::RecordList, .items = &kSendHeaderDecl});
}

json::Value build_run_bindings_schema() {
  return member_schema({.name = "bindings", .kind = K::RecordList, .items = &kRunBindingDecl});
}

json::Value project_action_schema() {
  json::Value variants = json::Value::array();
  for (const RecordDecl& variant : kProjectActionVariants) variants.push_back(object_schema(variant));
  json::Value s = json::Value::object();
  s["oneOf"] = std::move(variants);
  return s;
}

}  // namespace tamberlyn::mcp

#include "broker/project_action.h"

#include "broker/project_action_json.h"
#include "common/crypto.h"
#include "common/json.h"
#include "common/json_members.h"
#include "common/result.h"

namespace tamberlyn::broker {

namespace {

using json::MemberSpec;
using json::ReadResult;

constexpr std::string_view kTag = "action";
constexpr MemberSpec kTagMember{kTag, true, true};

// The reading step of one variant: `members` starts with the tag, which the caller has matched.
template <class T, class Assign>
ReadResult<T> read_variant(const json::Value& value, std::span<const MemberSpec> members,
                           std::string_view expectation, Assign assign) {
  T out{};
  const json::RecordShape shape{expectation, members, json::UnknownKeys::Refuse};
  TMBL_TRY_VOID(json::read_record(
      value, shape, [&](std::size_t index, const json::Value& v) -> ReadResult<void> {
        if (index == 0) return {};
        return assign(out, index, v);
      }));
  return out;
}

constexpr MemberSpec kListMembers[] = {kTagMember, {"path"}, {"after"}};
constexpr MemberSpec kReadMembers[] = {kTagMember, {"path", true, true}, {"offset"}, {"revision"}};
constexpr MemberSpec kWriteMembers[] = {
    kTagMember, {"path", true, true}, {"expected_revision"}, {"content", true, true}};
constexpr MemberSpec kEditMembers[] = {kTagMember,
                                       {"path", true, true},
                                       {"expected_revision", true, true},
                                       {"old_text", true, true},
                                       {"new_text", true, true}};
constexpr MemberSpec kRunMembers[] = {kTagMember, {"program", true, true}, {"args"}, {"cwd"}};
constexpr MemberSpec kResultMembers[] = {kTagMember, {"attempt_id", true, true}};
constexpr MemberSpec kStopMembers[] = {kTagMember, {"attempt_id", true, true}, {"dry_run"}};

ReadResult<ProjectListAction> read_list(const json::Value& value) {
  return read_variant<ProjectListAction>(
      value, kListMembers, "struct variant ProjectAction::List",
      [](ProjectListAction& a, std::size_t i, const json::Value& v) -> ReadResult<void> {
        if (i == 1) {
          a.path = TMBL_TRY(json::read_text(v));
        } else {
          a.after = TMBL_TRY(json::read_optional_text(v));
        }
        return {};
      });
}

ReadResult<ProjectReadAction> read_read(const json::Value& value) {
  return read_variant<ProjectReadAction>(
      value, kReadMembers, "struct variant ProjectAction::Read",
      [](ProjectReadAction& a, std::size_t i, const json::Value& v) -> ReadResult<void> {
        if (i == 1) {
          a.path = TMBL_TRY(json::read_text(v));
        } else if (i == 2) {
          a.offset = TMBL_TRY(json::read_u64(v));
        } else {
          a.revision = TMBL_TRY(json::read_optional_text(v));
        }
        return {};
      });
}

ReadResult<ProjectWriteAction> read_write(const json::Value& value) {
  return read_variant<ProjectWriteAction>(
      value, kWriteMembers, "struct variant ProjectAction::Write",
      [](ProjectWriteAction& a, std::size_t i, const json::Value& v) -> ReadResult<void> {
        if (i == 1) {
          a.path = TMBL_TRY(json::read_text(v));
        } else if (i == 2) {
          a.expected_revision = TMBL_TRY(json::read_optional_text(v));
        } else {
          a.content = TMBL_TRY(json::read_text(v));
        }
        return {};
      });
}

ReadResult<ProjectEditAction> read_edit(const json::Value& value) {
  return read_variant<ProjectEditAction>(
      value, kEditMembers, "struct variant ProjectAction::Edit",
      [](ProjectEditAction& a, std::size_t i, const json::Value& v) -> ReadResult<void> {
        std::string* targets[] = {nullptr, &a.path, &a.expected_revision, &a.old_text, &a.new_text};
        *targets[i] = TMBL_TRY(json::read_text(v));
        return {};
      });
}

ReadResult<ProjectRunAction> read_run(const json::Value& value) {
  return read_variant<ProjectRunAction>(
      value, kRunMembers, "struct variant ProjectAction::Run",
      [](ProjectRunAction& a, std::size_t i, const json::Value& v) -> ReadResult<void> {
        if (i == 1) {
          a.program = TMBL_TRY(json::read_text(v));
        } else if (i == 2) {
          a.args = TMBL_TRY(json::read_string_list(v));
        } else {
          a.cwd = TMBL_TRY(json::read_text(v));
        }
        return {};
      });
}

ReadResult<ProjectResultAction> read_result(const json::Value& value) {
  return read_variant<ProjectResultAction>(
      value, kResultMembers, "struct variant ProjectAction::Result",
      [](ProjectResultAction& a, std::size_t, const json::Value& v) -> ReadResult<void> {
        a.attempt_id = TMBL_TRY(json::read_uuid(v));
        return {};
      });
}

ReadResult<ProjectStopAction> read_stop(const json::Value& value) {
  return read_variant<ProjectStopAction>(
      value, kStopMembers, "struct variant ProjectAction::Stop",
      [](ProjectStopAction& a, std::size_t i, const json::Value& v) -> ReadResult<void> {
        if (i == 1) {
          a.attempt_id = TMBL_TRY(json::read_uuid(v));
        } else {
          a.dry_run = TMBL_TRY(json::read_bool(v));
        }
        return {};
      });
}

template <class T>
ReadResult<ProjectAction> wrap(ReadResult<T> variant) {
  if (!variant) return std::unexpected(std::move(variant).error());
  return ProjectAction{std::move(*variant)};
}

void write_optional_text(json::Writer& out, std::string_view key,
                         const std::optional<std::string>& value) {
  json::write_json_optional_string_field(out, key, value);
}

}  // namespace

std::string_view project_action_name(ProjectActionKind kind) noexcept {
  return kProjectActionNames[static_cast<std::size_t>(kind)];
}

json::ReadResult<ProjectAction> read_project_action(const json::Value& value) {
  const std::size_t index = TMBL_TRY(
      json::read_variant_tag(value, kTag, kProjectActionNames, json::TagForm::WordOrIndex,
                              "internally tagged enum ProjectAction"));
  switch (static_cast<ProjectActionKind>(index)) {
    case ProjectActionKind::List:
      return wrap(read_list(value));
    case ProjectActionKind::Read:
      return wrap(read_read(value));
    case ProjectActionKind::Write:
      return wrap(read_write(value));
    case ProjectActionKind::Edit:
      return wrap(read_edit(value));
    case ProjectActionKind::Run:
      return wrap(read_run(value));
    case ProjectActionKind::Result:
      return wrap(read_result(value));
    case ProjectActionKind::Stop:
      break;
  }
  return wrap(read_stop(value));
}

void write_project_action(json::Writer& out, const ProjectAction& action) {
  out.begin_object();
  json::write_json_string_field(out, kTag, project_action_name(action.kind()));
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, ProjectListAction>) {
          json::write_json_string_field(out, "path", a.path);
          write_optional_text(out, "after", a.after);
        } else if constexpr (std::is_same_v<T, ProjectReadAction>) {
          json::write_json_string_field(out, "path", a.path);
          json::write_json_u64_field(out, "offset", a.offset);
          write_optional_text(out, "revision", a.revision);
        } else if constexpr (std::is_same_v<T, ProjectWriteAction>) {
          json::write_json_string_field(out, "path", a.path);
          write_optional_text(out, "expected_revision", a.expected_revision);
          json::write_json_string_field(out, "content", a.content);
        } else if constexpr (std::is_same_v<T, ProjectEditAction>) {
          json::write_json_string_field(out, "path", a.path);
          json::write_json_string_field(out, "expected_revision", a.expected_revision);
          json::write_json_string_field(out, "old_text", a.old_text);
          json::write_json_string_field(out, "new_text", a.new_text);
        } else if constexpr (std::is_same_v<T, ProjectRunAction>) {
          json::write_json_string_field(out, "program", a.program);
          json::write_json_string_list_field(out, "args", a.args);
          json::write_json_string_field(out, "cwd", a.cwd);
        } else if constexpr (std::is_same_v<T, ProjectResultAction>) {
          json::write_json_uuid_field(out, "attempt_id", a.attempt_id);
        } else {
          json::write_json_uuid_field(out, "attempt_id", a.attempt_id);
          json::write_json_bool_field(out, "dry_run", a.dry_run);
        }
      },
      action.value);
  out.end_object();
}

Digest32 project_request_fingerprint(const Uuid& project_id, const ProjectAction& action) {
  json::Writer out;
  out.begin_array();
  json::write_json_uuid(out, project_id);
  write_project_action(out, action);
  out.end_array();
  const SecretString text = out.take();
  return crypto::sha256(as_bytes(std::string_view(text.data(), text.size())));
}

std::string file_revision(std::span<const std::uint8_t> content) {
  return crypto::hex_lower(crypto::sha256(content));
}

std::string file_revision(std::string_view content) { return file_revision(as_bytes(content)); }

}  // namespace tamberlyn::broker

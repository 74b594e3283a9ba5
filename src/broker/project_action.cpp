#include "broker/project_action.h"

#include "broker/project_action_json.h"
#include "common/crypto.h"
#include "common/json.h"
#include "common/json_members.h"
#include "common/record_codec.h"
#include "common/result.h"

namespace tamberlyn::broker {

namespace {

using json::Presence;

constexpr json::Member<ProjectListAction> kListMembers[] = {
    json::field<&ProjectListAction::path>("path", json::text, Presence::Defaulted),
    json::field<&ProjectListAction::after>("after", json::nullable(json::text),
                                           Presence::Defaulted)};
constexpr json::Record<ProjectListAction> kListRecord{"struct variant ProjectAction::List",
                                                      kListMembers};

constexpr json::Member<ProjectReadAction> kReadMembers[] = {
    json::field<&ProjectReadAction::path>("path", json::text),
    json::field<&ProjectReadAction::offset>("offset", json::u64, Presence::Defaulted),
    json::field<&ProjectReadAction::revision>("revision", json::nullable(json::text),
                                              Presence::Defaulted)};
constexpr json::Record<ProjectReadAction> kReadRecord{"struct variant ProjectAction::Read",
                                                      kReadMembers};

constexpr json::Member<ProjectWriteAction> kWriteMembers[] = {
    json::field<&ProjectWriteAction::path>("path", json::text),
    json::field<&ProjectWriteAction::expected_revision>(
        "expected_revision", json::nullable(json::text), Presence::Defaulted),
    json::field<&ProjectWriteAction::content>("content", json::text)};
constexpr json::Record<ProjectWriteAction> kWriteRecord{"struct variant ProjectAction::Write",
                                                        kWriteMembers};

constexpr json::Member<ProjectEditAction> kEditMembers[] = {
    json::field<&ProjectEditAction::path>("path", json::text),
    json::field<&ProjectEditAction::expected_revision>("expected_revision", json::text),
    json::field<&ProjectEditAction::old_text>("old_text", json::text),
    json::field<&ProjectEditAction::new_text>("new_text", json::text)};
constexpr json::Record<ProjectEditAction> kEditRecord{"struct variant ProjectAction::Edit",
                                                      kEditMembers};

constexpr json::Member<ProjectRunAction> kRunMembers[] = {
    json::field<&ProjectRunAction::program>("program", json::text),
    json::field<&ProjectRunAction::args>("args", json::text_list, Presence::Defaulted),
    json::field<&ProjectRunAction::cwd>("cwd", json::text, Presence::Defaulted)};
constexpr json::Record<ProjectRunAction> kRunRecord{"struct variant ProjectAction::Run",
                                                    kRunMembers};

constexpr json::Member<ProjectResultAction> kResultMembers[] = {
    json::field<&ProjectResultAction::attempt_id>("attempt_id", json::uuid)};
constexpr json::Record<ProjectResultAction> kResultRecord{"struct variant ProjectAction::Result",
                                                          kResultMembers};

constexpr json::Member<ProjectStopAction> kStopMembers[] = {
    json::field<&ProjectStopAction::attempt_id>("attempt_id", json::uuid),
    json::field<&ProjectStopAction::dry_run>("dry_run", json::boolean, Presence::Defaulted)};
constexpr json::Record<ProjectStopAction> kStopRecord{"struct variant ProjectAction::Stop",
                                                      kStopMembers};

constexpr json::VariantTag kActionTag{"action", kProjectActionNames, json::TagForm::WordOrIndex,
                                      "internally tagged enum ProjectAction"};

}  // namespace

std::string_view project_action_name(ProjectActionKind kind) noexcept {
  return kProjectActionNames[static_cast<std::size_t>(kind)];
}

json::ReadResult<ProjectAction> read_project_action(const json::Value& value) {
  ProjectAction action;
  TMBL_TRY_VOID(json::read_variant_into(value, action.value, kActionTag, kListRecord, kReadRecord,
                                        kWriteRecord, kEditRecord, kRunRecord, kResultRecord,
                                        kStopRecord));
  return action;
}

void write_project_action(json::Writer& out, const ProjectAction& action) {
  json::write_variant(out, action.value, kActionTag, kListRecord, kReadRecord, kWriteRecord,
                      kEditRecord, kRunRecord, kResultRecord, kStopRecord);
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

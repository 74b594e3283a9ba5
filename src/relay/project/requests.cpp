#include "relay/project/requests.h"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ai/access/ai_grants.h"
#include "broker/project_action.h"
#include "common/crypto.h"
#include "common/unicode.h"
#include "relay/project/files.h"
#include "relay/project/state.h"
#include "vault/manager/locked_vault.h"

namespace tamberlyn::relay::project {

namespace {

using ai::BrokerStatusCode;
namespace actions = ::tamberlyn::broker;

constexpr std::size_t kMaxListedName = 512;
constexpr std::size_t kListCandidateLimit = 33;
constexpr std::size_t kMaxProgramPath = 4'096;
constexpr std::size_t kMaxRunArgs = 128;

// An answer value, or the sentence of a refusal.
using ProjectAnswer = std::variant<json::Value, Refusal>;
// What the request ends with: an answer, or an error code of its own.
using ProjectOutcome = std::variant<ProjectAnswer, BrokerStatusCode>;

bool project_deadline_reached(const std::optional<MonoTime>& deadline, const MonotonicClock& clock) {
  return deadline.has_value() && clock.now() >= *deadline;
}

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

json::Value projects_answer(const tool::ProjectState& state, const Uuid& connection_id,
                            std::uint64_t epoch) {
  json::Value list = json::Value::array();
  for (const tool::ProjectGrant& grant : state.grants) {
    if (grant.connection_id != connection_id || grant.lock_epoch != epoch) continue;
    json::Value entry = json::Value::object();
    entry["id"] = json::Value(grant.id.to_string());
    entry["name"] = json::Value(grant.name);
    entry["run"] = grant.run;
    entry["write"] = grant.write;
    list.push_back(std::move(entry));
  }
  json::Value out = json::Value::object();
  out["platform"] = json::Value(kProjectPlatform);
  out["projects"] = std::move(list);
  out["shell"] = json::Value(kProjectShell);
  return out;
}

json::Value written_answer(std::string_view content) {
  json::Value out = json::Value::object();
  out["revision"] = json::Value(actions::file_revision(content));
  out["written"] = true;
  return out;
}

ProjectAnswer list_folder(const tool::ProjectGrant& grant, const actions::ProjectListAction& a) {
  auto path = resolve_project_path(grant.root, a.path, PathFor::Existing);
  if (!path) return path.error();
  auto dir = open_project_directory(*path);
  if (!dir) return kCouldNotList;

  std::vector<std::pair<std::string, bool>> candidates;
  const auto by_name = [](const auto& x, const auto& y) { return x.first < y.first; };
  auto visited = visit_project_directory(dir->get(), [&](fs::DirectoryEntry&& entry) {
    const std::string& name = entry.name;
    if (!unicode::is_valid_utf8(name) || name.size() > kMaxListedName ||
        has_control_character(name) || is_secret_file_name(name) || (a.after && name <= *a.after)) {
      return;
    }
    if (entry.type != fs::FileType::Directory && entry.type != fs::FileType::Regular) return;
    candidates.emplace_back(std::move(entry.name), entry.type == fs::FileType::Directory);
    // Memory stays bounded whatever the folder holds: the first 17 names tell the page and
    // whether another follows.
    if (candidates.size() == kListCandidateLimit) {
      std::sort(candidates.begin(), candidates.end(), by_name);
      candidates.resize(kProjectListPage + 1);
    }
  });
  if (!visited) return visited.error().context.starts_with("stat") ? kCouldNotInspectEntry
                                                                   : kCouldNotList;
  std::sort(candidates.begin(), candidates.end(), by_name);
  json::Value next_after = nullptr;
  if (candidates.size() > kProjectListPage) {
    candidates.resize(kProjectListPage);
    next_after = json::Value(candidates.back().first);
  }
  json::Value entries = json::Value::array();
  for (const auto& [name, directory] : candidates) {
    json::Value entry = json::Value::object();
    entry["directory"] = directory;
    entry["name"] = json::Value(name);
    entries.push_back(std::move(entry));
  }
  json::Value out = json::Value::object();
  out["entries"] = std::move(entries);
  out["next_after"] = std::move(next_after);
  return out;
}

ProjectAnswer read_file_page(const tool::ProjectGrant& grant, const actions::ProjectReadAction& a) {
  auto path = resolve_project_path(grant.root, a.path, PathFor::Existing);
  if (!path) return path.error();
  auto text = read_project_text_file(*path);
  if (!text) return text.error();
  std::string revision = actions::file_revision(*text);
  if ((a.revision && *a.revision != revision) || (!a.revision && a.offset != 0)) {
    return kReadChanged;
  }
  const std::uint64_t length = text->size();
  if (a.offset != 0 &&
      (a.offset > length || (a.offset < length && is_utf8_continuation((*text)[a.offset])))) {
    return kBadOffset;
  }
  const std::size_t offset = static_cast<std::size_t>(a.offset);
  std::size_t end = std::min<std::size_t>(offset + kProjectReadPage, text->size());
  while (end > offset && end < text->size() && is_utf8_continuation((*text)[end])) --end;
  json::Value out = json::Value::object();
  out["content"] = json::Value(std::string_view(*text).substr(offset, end - offset));
  if (end < text->size()) {
    out["next_offset"] = static_cast<std::uint64_t>(end);
  } else {
    out["next_offset"] = nullptr;
  }
  out["revision"] = json::Value(revision);
  return out;
}

ProjectAnswer write_file(const tool::ProjectGrant& grant, const actions::ProjectWriteAction& a) {
  if (!grant.write) return kEditingOff;
  if (a.content.size() > kProjectPartLimit || a.content.find('\0') != std::string::npos) {
    return kWriteTooLarge;
  }
  auto path = resolve_project_path(grant.root, a.path, PathFor::Creation);
  if (!path) return path.error();
  std::optional<std::string> current;
  auto meta = fs::stat_path(path->absolute(), fs::Follow::No);
  if (meta || !meta.error().is_not_found()) {
    auto text = read_project_text_file(*path);
    if (!text) return text.error();
    if (!a.expected_revision || *a.expected_revision != actions::file_revision(*text)) {
      return kWriteChanged;
    }
    current = std::move(*text);
  } else if (a.expected_revision) {
    return kWriteChanged;
  }
  if (auto saved = save_project_file(*path, a.content, current); !saved) return saved.error();
  return written_answer(a.content);
}

ProjectAnswer edit_file(const tool::ProjectGrant& grant, const actions::ProjectEditAction& a) {
  if (!grant.write) return kEditingOff;
  if (a.old_text.empty() || a.old_text.size() > kProjectPartLimit ||
      a.new_text.size() > kProjectPartLimit || a.new_text.find('\0') != std::string::npos) {
    return kEditParts;
  }
  auto path = resolve_project_path(grant.root, a.path, PathFor::Existing);
  if (!path) return path.error();
  auto text = read_project_text_file(*path);
  if (!text) return text.error();
  if (a.expected_revision != actions::file_revision(*text)) return kEditChanged;
  std::size_t found = std::string::npos;
  std::size_t matches = 0;
  for (std::size_t at = text->find(a.old_text); at != std::string::npos;
       at = text->find(a.old_text, at + a.old_text.size())) {
    if (++matches > 1) break;
    found = at;
  }
  if (matches != 1) return kEditMatch;
  if (text->size() - a.old_text.size() + a.new_text.size() > kMaxProjectTextFile) {
    return kEditTooLarge;
  }
  std::string edited = *text;
  edited.replace(found, a.old_text.size(), a.new_text);
  if (auto saved = save_project_file(*path, edited, *text); !saved) return saved.error();
  return written_answer(edited);
}

struct StartedCommand {
  json::Value answer;
  tool::RunningTool run;
};

std::variant<StartedCommand, Refusal> start_command(const tool::ProjectGrant& grant,
                                                    const tool::ProjectState& state,
                                                    const Uuid& request_id,
                                                    const actions::ProjectRunAction& a) {
  if (!grant.run) return kRunOff;
  const auto running = std::count_if(state.history.begin(), state.history.end(),
                                     [](const auto& entry) { return entry.second.running_tool.has_value(); });
  if (static_cast<std::size_t>(running) >= kMaxProjectCommands) return kTooManyCommands;
  const bool bounded_args =
      a.args.size() <= kMaxRunArgs &&
      std::all_of(a.args.begin(), a.args.end(), [](const std::string& arg) {
        return arg.size() <= kProjectPartLimit && arg.find('\0') == std::string::npos;
      });
  if (a.program.empty() || a.program.size() > kMaxProgramPath || !a.program.starts_with('/') ||
      a.program.find('\0') != std::string::npos || !bounded_args) {
    return kRunBounds;
  }
  auto cwd = resolve_project_path(grant.root, a.cwd, PathFor::Existing);
  if (!cwd) return cwd.error();
  if (!open_project_directory(*cwd)) return kRunCwd;
  auto run = project_command_env(a.program, a.args, cwd->absolute());
  if (!run) return run.error();
  json::Value answer = json::Value::object();
  answer["attempt_id"] = json::Value(request_id.to_string());
  answer["running"] = true;
  return StartedCommand{std::move(answer), std::move(*run)};
}

tool::ProjectRequestRecord* find_record(tool::ProjectState& state, const tool::ProjectGrant& grant,
                                        const Uuid& attempt_id) {
  auto it = state.history.find(attempt_id);
  if (it == state.history.end() || it->second.project_id != grant.id) return nullptr;
  return &it->second;
}

ProjectAnswer command_result(tool::ProjectState& state, const tool::ProjectGrant& grant,
                             const Uuid& attempt_id) {
  tool::ProjectRequestRecord* record = find_record(state, grant, attempt_id);
  if (record == nullptr) return kResultUnavailable;
  if (!record->running_tool) return record->result;
  broker::ToolResult snapshot = tool::read_redacted_run_log(*record->running_tool).result;
  snapshot.running = true;
  return finished_command_value(std::move(snapshot));
}

ProjectAnswer stop_command(tool::ProjectState& state, const tool::ProjectGrant& grant,
                           const actions::ProjectStopAction& a) {
  tool::ProjectRequestRecord* record = find_record(state, grant, a.attempt_id);
  if (record == nullptr) return kResultUnavailable;
  if (!a.dry_run && record->running_tool) {
    tool::RunningTool run = std::move(*record->running_tool);
    record->running_tool.reset();
    record->result = finished_command_value(
        tool::terminate_tool_run(std::move(run), tool::RunStop::Stopped).result);
  }
  json::Value out = json::Value::object();
  out["dry_run"] = a.dry_run;
  out["stopped"] = !a.dry_run;
  return out;
}

ProjectAnswer project_action(tool::ProjectState& state, const broker::ExecutionRequest& request,
                             const broker::ProjectCommand& command, std::uint64_t epoch) {
  const auto grant_it =
      std::find_if(state.grants.begin(), state.grants.end(), [&](const tool::ProjectGrant& g) {
        return g.id == command.project_id && g.connection_id == request.connection_id &&
               g.lock_epoch == epoch;
      });
  if (grant_it == state.grants.end()) return kProjectAccessOff;
  // A copy: the action may not change the grant list, but the reference must not dangle.
  const tool::ProjectGrant grant = *grant_it;
  const actions::ProjectAction& action = command.operation;
  const Digest32 fingerprint = actions::project_request_fingerprint(command.project_id, action);

  const auto kind = action.kind();
  const bool remembered = kind == actions::ProjectActionKind::Write ||
                          kind == actions::ProjectActionKind::Edit ||
                          kind == actions::ProjectActionKind::Run;
  if (remembered && !state.history.empty()) {
    auto found = state.history.find(request.request_id);
    if (found != state.history.end()) {
      if (found->second.project_id == grant.id && crypto::constant_time_equal(found->second.fingerprint, fingerprint)) {
        return found->second.result;
      }
      return kRequestIdReused;
    }
    if (state.history.size() >= tool::kMaxProjectRequests) return kHistoryFull;
  }

  std::optional<tool::RunningTool> run;
  ProjectAnswer answer = std::visit(
      [&](const auto& a) -> ProjectAnswer {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, actions::ProjectListAction>) {
          return list_folder(grant, a);
        } else if constexpr (std::is_same_v<A, actions::ProjectReadAction>) {
          return read_file_page(grant, a);
        } else if constexpr (std::is_same_v<A, actions::ProjectWriteAction>) {
          return write_file(grant, a);
        } else if constexpr (std::is_same_v<A, actions::ProjectEditAction>) {
          return edit_file(grant, a);
        } else if constexpr (std::is_same_v<A, actions::ProjectRunAction>) {
          auto started = start_command(grant, state, request.request_id, a);
          if (auto* refusal = std::get_if<Refusal>(&started)) return *refusal;
          auto& command_started = std::get<StartedCommand>(started);
          run.emplace(std::move(command_started.run));
          return std::move(command_started.answer);
        } else if constexpr (std::is_same_v<A, actions::ProjectResultAction>) {
          return command_result(state, grant, a.attempt_id);
        } else {
          return stop_command(state, grant, a);
        }
      },
      action.value);

  if (remembered) {
    if (const auto* value = std::get_if<json::Value>(&answer)) {
      tool::ProjectRequestRecord record;
      record.running_tool = std::move(run);
      record.result = *value;
      record.project_id = grant.id;
      record.fingerprint = fingerprint;
      state.history.insert_or_assign(request.request_id, std::move(record));
    }
  }
  return answer;
}

ProjectOutcome carry_out(const ProjectRequestScope& scope, vault::VaultManager& manager,
                         std::uint64_t epoch, const broker::ExecutionRequest& request,
                         const Digest32& token_digest, const std::optional<MonoTime>& deadline) {
  if (project_deadline_reached(deadline, scope.clock)) return BrokerStatusCode::Expired;
  if (request.lock_epoch != epoch) return BrokerStatusCode::Denied;
  if (!vault::list_connection_operations(manager, request.connection_id, token_digest,
                                         std::nullopt)) {
    return BrokerStatusCode::Denied;
  }
  auto state = scope.project_state.lock();
  if (!state) return BrokerStatusCode::Unavailable;
  sweep_project_runs(**state, manager, scope.clock);
  ProjectAnswer answer;
  if (std::holds_alternative<broker::ProjectsCommand>(request.command.value)) {
    answer = projects_answer(**state, request.connection_id, manager.lock_epoch);
  } else if (const auto* command = std::get_if<broker::ProjectCommand>(&request.command.value)) {
    answer = project_action(**state, request, *command, manager.lock_epoch);
  } else {
    return BrokerStatusCode::InvalidRequest;
  }
  // What the action changed stays changed; only the answer is dropped.
  if (project_deadline_reached(deadline, scope.clock)) return BrokerStatusCode::Expired;
  return answer;
}

}  // namespace

broker::ExecutionReceipt handle_project_request(const ProjectRequestScope& scope,
                                                const broker::ExecutionRequest& request,
                                                const Digest32& token_digest,
                                                const std::optional<MonoTime>& deadline) {
  std::optional<ProjectOutcome> outcome;
  {
    auto locked = vault::LockedVault::lock(scope.vault, scope.lock_cleanup);
    if (!locked) {
      return broker::make_execution_error_receipt(request.request_id,
                                                  BrokerStatusCode::Unavailable);
    }
    outcome.emplace(
        carry_out(scope, **locked, locked->noted_epoch(), request, token_digest, deadline));
  }

  if (const auto* code = std::get_if<BrokerStatusCode>(&*outcome)) {
    return broker::make_execution_error_receipt(request.request_id, *code);
  }
  const auto& answer = std::get<ProjectAnswer>(*outcome);
  if (const auto* refusal = std::get_if<Refusal>(&answer)) {
    return broker::set_receipt_detail(
        broker::make_execution_error_receipt(request.request_id, BrokerStatusCode::Denied),
        std::string(*refusal));
  }
  broker::ExecutionReceipt receipt;
  receipt.request_id = request.request_id;
  receipt.code = BrokerStatusCode::Ok;
  const SecretString text = json::write_compact(std::get<json::Value>(answer));
  receipt.project = std::string(text.data(), text.size());
  return receipt;
}

}  // namespace tamberlyn::relay::project

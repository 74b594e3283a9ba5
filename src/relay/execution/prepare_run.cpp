#include "relay/execution/prepare_run.h"

#include <algorithm>
#include <array>
#include <utility>
#include <variant>

#include "ai/request_validation.h"
#include "relay/tool/identity.h"
#include "vault/model/carrier_rows.h"

namespace tamberlyn::relay::execution {

namespace {

using ai::BrokerStatusCode;
using namespace std::string_view_literals;

constexpr std::array kInterpreters = {"python"sv,     "python3"sv, "node"sv, "deno"sv,   "bun"sv,
                                      "ruby"sv,       "perl"sv,    "php"sv,  "lua"sv,    "bash"sv,
                                      "sh"sv,         "zsh"sv,     "fish"sv, "dash"sv,   "cmd"sv,
                                      "powershell"sv, "pwsh"sv,    "wsl"sv,  "env"sv,    "npx"sv,
                                      "uv"sv,         "uvx"sv,     "pipx"sv, "dotnet"sv, "java"sv};

constexpr std::size_t kMaxDerivedNameBytes = 64;
constexpr std::size_t kMaxItemNameBytes = 60;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool hides_value(vault::Carrier carrier) {
  const vault::CarrierRow* row = vault::find_carrier_row(carrier);
  return row != nullptr && row->hides_value;
}

broker::ExecutionReceipt with_detail(const Uuid& request_id, BrokerStatusCode code,
                                     std::string_view detail) {
  return broker::set_receipt_detail(error_receipt(request_id, code), std::string(detail));
}

using Lookup = std::variant<GrantQuestion, broker::ExecutionReceipt>;

}  // namespace

std::string env_name_for_item(std::set<std::string>& used, std::string_view label) {
  std::string name;
  const auto text = trim(label);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 'a' && c <= 'z') {
      name.push_back(static_cast<char>(c - 'a' + 'A'));
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      name.push_back(static_cast<char>(c));
    } else {
      name.push_back('_');
      // A non-ASCII character counts once: skip its continuation bytes.
      if (c >= 0x80) {
        while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) ++i;
      }
    }
  }
  if (name.empty()) name = "_";
  if (name.front() >= '0' && name.front() <= '9') name.insert(name.begin(), '_');
  if (name.size() > kMaxDerivedNameBytes) name.resize(kMaxDerivedNameBytes);
  if (!ai::is_allowed_env_name(name) || name == ai::kSshAuthSockName) name.insert(0, "DATA_");
  if (name.size() > kMaxItemNameBytes) name.resize(kMaxItemNameBytes);
  std::string chosen = name;
  for (std::size_t n = 2; used.contains(chosen); ++n) chosen = name + "_" + std::to_string(n);
  used.insert(chosen);
  return chosen;
}

bool detect_script_interpreter(std::string_view program) {
  const auto cut = program.find_last_of("/\\");
  std::string name(cut == std::string_view::npos ? program : program.substr(cut + 1));
  std::transform(name.begin(), name.end(), name.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  std::string stem = name;
  if (stem.ends_with(".exe")) stem.resize(stem.size() - 4);
  while (!stem.empty() && ((stem.back() >= '0' && stem.back() <= '9') || stem.back() == '.')) {
    stem.pop_back();
  }
  const auto known = [](std::string_view word) {
    return std::find(kInterpreters.begin(), kInterpreters.end(), word) != kInterpreters.end();
  };
  return known(stem) || known(name);
}

void inject_group_items(broker::RunCommand& run, std::span<const GroupItem> items) {
  std::set<std::string> used;
  run.tool.bindings.clear();
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto name = env_name_for_item(used, items[i].label);
    if (i == 0) {
      run.field_id = items[i].field_id;
      run.tool.env_name = std::move(name);
    } else {
      run.tool.bindings.push_back(
          vault::ToolBinding{items[i].field_id, std::move(name), vault::Carrier::Env, {}});
    }
  }
  run.tool.group.reset();
}

GrantAnswer prepare_run_request(const GrantIntake& intake, const IntakeRequest& request,
                                const Deadline& deadline, const broker::RunCommand& run) {
  auto spec = tool::resolve_program_and_cwd(run.tool, tool::IdentityRead::Cached);
  if (!spec) {
    return with_detail(request.request_id, BrokerStatusCode::InvalidRequest, spec.error().text());
  }
  const auto scope = vault::OperationScope::run(*spec);
  std::vector<Uuid> field_ids{run.field_id};
  for (const auto& binding : spec->bindings) field_ids.push_back(binding.field_id);

  auto lookup = with_vault_manager(
      intake.access, [&](vault::VaultManager& manager, std::uint64_t epoch) -> StatusOr<Lookup> {
        if (deadline_reached(deadline, intake.access.clock)) {
          return std::unexpected(BrokerStatusCode::Expired);
        }
        if (epoch != request.lock_epoch) return std::unexpected(BrokerStatusCode::Denied);
        auto revisions = check_request_record(manager, intake.requests, request, field_ids);
        if (!revisions) return std::unexpected(revisions.error());

        const auto service_refusal = [&](vault::Carrier carrier,
                                         const Uuid& field_id) -> std::optional<Lookup> {
          if (hides_value(carrier)) return std::nullopt;
          auto bound = field_bound_to_service(manager, field_id);
          if (!bound) return Lookup(error_receipt(request.request_id, BrokerStatusCode::Denied));
          if (*bound) {
            return Lookup(
                with_detail(request.request_id, BrokerStatusCode::Denied, kServiceBoundDetail));
          }
          return std::nullopt;
        };

        GrantQuestion question{scope, {}, std::move(*revisions), hides_value(spec->carrier), {}};
        if (auto refused = service_refusal(spec->carrier, run.field_id)) return *refused;
        auto primary = look_up_field_grant(manager, request, run.field_id, scope);
        if (!primary) return std::unexpected(primary.error());
        question.fields.push_back(std::move(*primary));

        for (const auto& binding : spec->bindings) {
          if (binding.field_id == run.field_id) {
            return Lookup(with_detail(request.request_id, BrokerStatusCode::InvalidRequest,
                                      kRepeatedPrimaryDetail));
          }
          if (auto refused = service_refusal(binding.carrier, binding.field_id)) return *refused;
          auto grant = look_up_field_grant(manager, request, binding.field_id, scope);
          if (!grant) return std::unexpected(BrokerStatusCode::Denied);
          question.card.extra_fields.push_back(
              ai::ApprovalExtraField{binding.field_id, grant->record, grant->field,
                                     binding.env_name, binding.carrier, binding.hosts});
          question.fields.push_back(std::move(*grant));
          question.values_hidden = question.values_hidden && hides_value(binding.carrier);
        }
        return Lookup(std::move(question));
      });
  if (!lookup) return error_receipt(request.request_id, lookup.error());
  if (auto* receipt = std::get_if<broker::ExecutionReceipt>(&*lookup)) return std::move(*receipt);
  auto question = std::get<GrantQuestion>(std::move(*lookup));
  question.card.tool = *spec;
  question.card.args = run.tool.args;
  question.card.session = run.tool.session;
  question.card.interpreter = detect_script_interpreter(spec->program);
  return find_or_request_grant(intake, request, std::move(question));
}

}  // namespace tamberlyn::relay::execution

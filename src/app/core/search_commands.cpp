#include "app/core/search_commands.h"

#include <sched.h>

#include <optional>
#include <string>
#include <utility>

#include "app/core/frame.h"
#include "common/json.h"
#include "records/search_engine.h"
#include "vault/manager/manager.h"

namespace tamberlyn::commands {

namespace {

using vault::VaultError;
using vault::VaultManager;

// Slices per call: the first and at most two continuations.
constexpr int kSearchSlicesPerCall = 3;

SecretString search_page_json(const records::SearchPage& page) {
  SecretString out("{\"hits\":[");
  for (std::size_t i = 0; i < page.hits.size(); ++i) {
    const records::SearchHit& hit = page.hits[i];
    if (i > 0) out.push_back(',');
    out.append("{\"record_id\":");
    json::append_string_literal(out, hit.record_id.to_string());
    out.append(",\"field_id\":");
    json::append_string_literal(out, hit.field_id.to_string());
    out.append(hit.value_match ? ",\"value_match\":true}" : ",\"value_match\":false}");
  }
  out.append("],\"total\":");
  out.append(std::to_string(page.total));
  out.append(page.complete ? ",\"complete\":true" : ",\"complete\":false");
  out.append(",\"cursor\":");
  json::append_string_literal(out, page.cursor.to_string());
  out.push_back('}');
  return out;
}

}  // namespace

CommandReply search_fields_command(CommandCall& call, SecretBytes query, bool include_values,
                                   std::optional<Uuid> cursor, std::uint64_t limit) {
  std::optional<records::SearchPage> page;
  for (int slice = 0; slice < kSearchSlicesPerCall; ++slice) {
    if (slice > 0) {
      if (page->complete) break;
      // Lets the auto-lock worker, the relay and other commands take the mutex in between.
      sched_yield();
    }
    const std::string_view slice_query = slice == 0 ? query.view() : std::string_view();
    auto result = run_in_frame(
        call.app, call.state,
        [&](VaultManager& manager) -> std::expected<records::SearchPage, CommandError> {
          if (auto gate = vault::check_vault_access_and_touch(manager); !gate) {
            return std::unexpected(CommandError(std::move(gate).error()));
          }
          return as_command_result(
              records::run_search_slice(manager, slice_query, include_values, cursor, limit));
        });
    if (!result) return std::unexpected(std::move(result).error());
    cursor = result->cursor;
    page = std::move(*result);
  }
  return search_page_json(*page);
}

CommandReply cancel_search_command(CommandCall& call, const Uuid& cursor) {
  // No access check: a search is dropped also while the vault is locked.
  auto result =
      run_in_frame(call.app, call.state, [&](VaultManager& manager) -> std::expected<void, CommandError> {
        records::cancel_search_session(manager, cursor);
        return {};
      });
  if (!result) return std::unexpected(std::move(result).error());
  return SecretString("null");
}

}  // namespace tamberlyn::commands

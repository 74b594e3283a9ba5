// The command dispatcher: the one table of the page's commands (name, argument list, handler),
// the reading of a call's arguments before its handler runs, and the answer to the page.
//
// A handler receives the call (command.h: the application handle, the state, the checked
// arguments) and answers a JSON value or an error string; handlers that touch the vault run their
// work inside the command frame (frame.h).
//
// dispatch_command starts the call as a task on the host's pool; invoke_command runs it on the
// caller's thread, for tests and for a host that stands in for the window.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/app_handle.h"
#include "app/core/command.h"
#include "app/core/messages.h"
#include "app/core/state.h"
#include "common/bytes.h"
#include "common/json.h"

namespace tamberlyn::commands {

// The table, in the order of the page's command list.
[[nodiscard]] std::span<const CommandSpec> command_table();

// The entry of `name`: exact and case-sensitive. Null when the table has none.
[[nodiscard]] const CommandSpec* find_command(std::string_view name);

// take_app_state: the state registered with the handle, or the error of a command called before
// setup registered it.
[[nodiscard]] std::expected<std::shared_ptr<AppState>, std::string> take_app_state(
    const AppHandle& app, std::string_view command);

// Runs one call on this thread: the state taken, the arguments read, the handler run. None when
// the table has no such command.
[[nodiscard]] std::optional<CommandReply> invoke_command(const AppHandle& app,
                                                         std::string_view name,
                                                         json::Value arguments);

// What the page receives: resolved with the JSON value, or rejected with the error string as a
// JSON string.
struct InvokeResponse {
  bool ok = false;
  SecretString json;
};
[[nodiscard]] InvokeResponse resolve_invoke_result(CommandReply reply);

using InvokeResolver = std::function<void(InvokeResponse)>;

// Matches the name and, when the table has it, starts the call as a task on the command's lane
// and answers `resolver` from there; true. False when the table has no such command: the host
// answers with its own unknown-command error.
bool dispatch_command(const AppHandle& app, std::string_view name, json::Value arguments,
                      InvokeResolver resolver);

}  // namespace tamberlyn::commands

// A page command as its handler sees it: the call (the application handle, the state, the
// checked arguments), the reply (a JSON value or an error string), and the table's entry that
// names the command, its arguments and its handler. The dispatcher (dispatch.h) holds the table
// and runs the calls; a command's own header needs only these.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/app_handle.h"
#include "app/core/args.h"
#include "app/core/state.h"
#include "common/bytes.h"

namespace tamberlyn::commands {

// A command's answer: the compact JSON text of its value, or its error string.
using CommandReply = std::expected<SecretString, std::string>;

struct CommandCall {
  const AppHandle& app;
  AppState& state;
  std::string_view name;
  CommandArgs args;
  // Set by a handler whose call the page is never answered (an installed update ends the
  // application); its reply is then dropped.
  bool withhold_answer = false;
};

using CommandHandler = CommandReply (*)(CommandCall& call);

// Where dispatch_command runs a call: the pool of command tasks, or the host's lock lane, which
// commands waiting for a dialog or a peer never fill.
enum class CommandLane : bool { Pool, Lock };

struct CommandSpec {
  std::string_view name;
  std::vector<ArgSpec> args;  // in the order the command reads them
  CommandHandler handler;
  CommandLane lane = CommandLane::Pool;
};

}  // namespace tamberlyn::commands

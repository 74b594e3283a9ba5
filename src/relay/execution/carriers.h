// Value carriers and the launch of an approved run. Each bound value reaches the program by its
// carrier: an environment variable, a private file in the run's own temporary directory, a fake
// token that the run's HTTPS proxy swaps for the value, or an SSH agent key (checked, then
// refused: no agent is served on this system). The launch adds the run marker TMBL_RUN, builds
// the command natively or through WSL and starts it with its output captured.
//
// The launch blocks (directories, files, keys, the spawn) and runs on the runtime's pool for
// blocking work. Every copy of a value it makes or receives is wiped when released.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tables/dispatch_claim.h"
#include "common/bytes.h"
#include "relay/execution/runtime.h"
#include "relay/tool/identity.h"
#include "relay/tool/running_tool.h"
#include "vault/model/scopes.h"

namespace tamberlyn::relay::execution {

inline constexpr std::string_view kValueCountMismatchText =
    "The number of values does not match the requested bindings";
inline constexpr std::string_view kRandomBytesText = "Could not generate random bytes";
inline constexpr std::string_view kTempDirText = "Could not create a temporary directory";
inline constexpr std::string_view kWslTempDirText = "Could not create a temporary directory in WSL";
inline constexpr std::string_view kTempDirUnavailableText = "The temporary directory is unavailable";
inline constexpr std::string_view kTempFileText = "Could not write a temporary file";
inline constexpr std::string_view kProxyUnavailableText = "Could not start the proxy";
inline constexpr std::string_view kAgentKeyFormatText =
    "The SSH agent carrier requires an OpenSSH private key";
inline constexpr std::string_view kAgentKeyEncryptedText =
    "Store the SSH private key without its passphrase; the vault encrypts it";
inline constexpr std::string_view kAgentKeyAlgorithmText =
    "The SSH agent carrier supports only Ed25519 and RSA keys";
inline constexpr std::string_view kAgentUnavailableText =
    "The SSH agent carrier is not available on this operating system";

inline constexpr std::string_view kRunMarkerVariable = "TMBL_RUN";
inline constexpr std::string_view kCaFileName = "tmbl-ca.pem";

// One value the run proxy puts in place of its fake token, for the listed hosts only.
struct ProxyBinding {
  std::string token;  // "tmbl_" + 32 lower-case hex digits
  SecretBytes value;
  std::vector<std::string> hosts;
};

// What a started run proxy hands back; the resource stops the proxy when released.
struct StartedRunProxy {
  std::unique_ptr<tool::CarrierResource> proxy;
  std::string ca_certificate_pem;
  SecretString password;
  std::string address;  // the listener's IP address as text
  std::uint16_t port = 0;
};

// Starts the run's proxy on `address` for the bindings, or gives one error message.
using RunProxyStarter = std::function<std::expected<StartedRunProxy, std::string>(
    std::string_view address, std::vector<ProxyBinding> bindings)>;

}  // namespace tamberlyn::relay::execution

namespace tamberlyn::relay::proxy {
struct RunProxyOptions;
}  // namespace tamberlyn::relay::proxy

namespace tamberlyn::relay::execution {

// The run proxy of relay/proxy behind the starter: the system resolver, the global address
// policy and the system trust store, or (tests) the options given.
[[nodiscard]] RunProxyStarter run_proxy_starter();
[[nodiscard]] RunProxyStarter run_proxy_starter(const proxy::RunProxyOptions& options);

// Where a run's directory goes when no root is configured: `runtime_dir` (the value of
// XDG_RUNTIME_DIR, a per-user tmpfs, so a removed carrier file leaves no blocks on a disk) when
// it is an absolute path to a directory of our own that no group or other user may enter;
// otherwise the system's temporary directory. Empty when neither can be had.
[[nodiscard]] std::filesystem::path secret_temp_root(const char* runtime_dir);

// Every run's directory lives in this folder of the root, so that one covering hides them all
// from a run in a namespace (its own bound back in).
inline constexpr std::string_view kCarrierFolderName = "tamberlyn-runs";

// `root`/kCarrierFolderName, made 0700 when missing; refused (kTempDirText) unless it is a real
// folder of ours that no group or other user may enter.
[[nodiscard]] std::expected<std::filesystem::path, std::string> carrier_folder(
    const std::filesystem::path& root);

struct CarrierOptions {
  // Empty: a run with a proxy binding fails with kProxyUnavailableText.
  RunProxyStarter start_run_proxy = run_proxy_starter();
  // Where the run's directory is made; empty: secret_temp_root of XDG_RUNTIME_DIR.
  std::filesystem::path temp_root;
};

// Turns each value into its carrier, in binding order (the tool's own binding, then its
// bindings list). The run's directory "tmbl-" + 16 hex digits is made 0700 in the carrier folder
// when a file or proxy binding needs it; every file in it is new and 0600. On error nothing is left
// behind.
[[nodiscard]] std::expected<tool::PreparedCarriers, std::string> prepare_value_carriers(
    const vault::ToolSpec& spec, std::span<const SecretBytes> values,
    const CarrierOptions& options = {});

// Creates `name` in `directory` (never an existing file, never through a link) with mode 0600
// and writes `content`; the file's path, or kTempFileText (a partial file is removed).
[[nodiscard]] std::expected<std::string, std::string> write_file_carrier(
    const std::filesystem::path& directory, std::string_view name,
    std::span<const std::uint8_t> content);

// What a run's launch takes over; the values are wiped whatever the outcome.
struct LaunchInput {
  vault::ToolSpec spec;  // already compared with the approval
  std::vector<std::string> args;
  std::vector<SecretBytes> extra_values;  // one per entry of spec.bindings, in order
  DispatchClaim claim;                    // carries the main value
  // The program opened and hashed for this run: started through its descriptor, so that what
  // was checked is what runs. None: started by the tool's program path.
  std::optional<tool::OpenedExecutable> executable;
};

// Carriers, marker, command, spawn. A run on this machine goes into a namespace of its own
// where one can be made (common/sandbox.h): its own /proc, the private folders and the carrier
// folder covered, its own directory shown; elsewhere it starts as a plain child and only its
// group and record end what it leaves.
[[nodiscard]] std::expected<tool::RunningTool, std::string> launch_tool_process(
    LaunchInput input, const CarrierOptions& options = {});

using LaunchResult = std::expected<tool::RunningTool, std::string>;

// Runs launch_tool_process on the runtime's pool for blocking work and hands its result to
// `done` on a worker thread. A launch job that fails by an exception gives
// "Could not start the executable".
void spawn_launch_task(ExecutionRuntime& runtime, LaunchInput input, CarrierOptions options,
                       std::function<void(LaunchResult)> done);

}  // namespace tamberlyn::relay::execution

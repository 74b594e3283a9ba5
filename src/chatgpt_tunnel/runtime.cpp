#include "chatgpt_tunnel/runtime.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <system_error>
#include <vector>

#include "ai_bridge_install/private_file.h"
#include "chatgpt_tunnel/health.h"
#include "chatgpt_tunnel/private_path.h"
#include "common/fs.h"
#include "common/json.h"
#include "common/sandbox.h"
#include "common/threads.h"
#include "common/unicode.h"

namespace tamberlyn::chatgpt_tunnel {

namespace {

std::unexpected<Refusal> start_failure(Message text) { return std::unexpected(Refusal(text)); }

// Inherited from the application's environment when set, in this order.
constexpr std::string_view kInheritedVariables[] = {
    "SystemRoot", "WINDIR", "USERPROFILE", "APPDATA", "LOCALAPPDATA", "HOME",
    "PATH", "TMP", "TEMP", "TMPDIR", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"};

std::string quoted_word(std::string_view word) {
  std::string out = "\"";
  for (char c : word) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// The client as a child in a group of its own (through bwrap where it can be),  its standard
// streams on the null device, working in the run directory. None when it could not be started.
std::optional<pid_t> spawn_tunnel_client(const std::filesystem::path& executable,
                                         const std::filesystem::path& config,
                                         const std::filesystem::path& run_dir,
                                         std::string_view runtime_key) {
  std::vector<std::string> environment;
  for (std::string_view name : kInheritedVariables) {
    const std::string key(name);
    if (const char* value = std::getenv(key.c_str())) environment.push_back(key + "=" + value);
  }
  SecretString key_entry(kTunnelKeyVariable);
  key_entry += '=';
  key_entry.append(runtime_key.data(), runtime_key.size());
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(key_entry.data());
  envp.push_back(nullptr);

  // In a namespace of its own where one can be made: whatever the client starts ends with it,
  // and it ends with us.
  std::vector<std::string> words;
  if (auto sandbox = sandbox::sandbox_program()) {
    if (!sandbox::can_exec(executable)) return std::nullopt;
    // It starts where the spawn put it: bwrap keeps the working directory.
    words = sandbox::sandbox_arguments(*sandbox, {});
  }
  words.insert(words.end(), {executable.string(), "run", "--config", config.string()});
  const std::string program = words.front();
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return std::nullopt;
  }
  bool ok = true;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    ok = ok && posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                                fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0) == 0;
  }
  ok = ok && posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0;
  ok = ok && posix_spawn_file_actions_addchdir_np(&actions, run_dir.c_str()) == 0;
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  ok = ok && posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                 POSIX_SPAWN_SETSIGDEF) == 0;
  ok = ok && posix_spawnattr_setpgroup(&attr, 0) == 0;
  ok = ok && posix_spawnattr_setsigmask(&attr, &none) == 0;
  ok = ok && posix_spawnattr_setsigdefault(&attr, &defaults) == 0;
  pid_t pid = -1;
  if (ok && ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data()) != 0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (!ok || pid <= 0) return std::nullopt;
  return pid;
}

// Runs `spawn` on a thread that lasts as long as the process. bwrap's first process is bound to
// the thread that started it (as a parent-death signal is): started on a thread that ends before
// the application does, the client would outlive a kill of the application.
std::optional<pid_t> spawn_on_lasting_thread(std::function<std::optional<pid_t>()> spawn) {
  struct Launcher {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::packaged_task<std::optional<pid_t>()>> queue;
  };
  // Never freed: the thread waits on it until the process ends.
  static Launcher* const launcher = []() -> Launcher* {
    auto* made = new Launcher;
    try {
      spawn_named_thread("tamberlyn-tunnel-launch", [made] {
        for (;;) {
          std::unique_lock lock(made->mutex);
          made->ready.wait(lock, [made] { return !made->queue.empty(); });
          auto task = std::move(made->queue.front());
          made->queue.pop_front();
          lock.unlock();
          task();
        }
      }).detach();
    } catch (const std::system_error&) {
      delete made;
      return nullptr;
    }
    return made;
  }();
  if (launcher == nullptr) return std::nullopt;
  std::packaged_task<std::optional<pid_t>()> task(std::move(spawn));
  auto result = task.get_future();
  {
    std::lock_guard lock(launcher->mutex);
    launcher->queue.push_back(std::move(task));
  }
  launcher->ready.notify_one();
  return result.get();
}

}  // namespace

std::expected<std::string, Refusal> tunnel_mcp_command(const std::filesystem::path& bridge,
                                                       const Uuid& connection_id) {
  const std::string& path = bridge.native();
  if (!unicode::is_valid_utf8(path) || path.empty()) return start_failure(kTunnelFilesText);
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    // C1 controls are U+0080..U+009F, in UTF-8 0xC2 followed by 0x80..0x9F.
    const bool c1 = c == 0xC2 && i + 1 < path.size() &&
                    static_cast<unsigned char>(path[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(path[i + 1]) <= 0x9F;
    if (c < 0x20 || c == 0x7F || c1) return start_failure(kTunnelFilesText);
  }
  return quoted_word(path) + " " + quoted_word("mcp") + " " + quoted_word("--connection") + " " +
         quoted_word(connection_id.to_string());
}

SecretString tunnel_runtime_config_json(const TunnelRelease& release, std::string_view tunnel_id,
                                        const std::filesystem::path& health_url_file,
                                        std::string_view mcp_command) {
  json::Writer w;
  w.begin_object();
  w.key("api_key");
  w.string("env:" + std::string(kTunnelKeyVariable));
  w.key("config_version");
  w.u64(1);
  w.key("control_plane");
  w.begin_object();
  w.key("base_url");
  w.string(release.api_origin);
  w.end_object();
  w.key("health");
  w.begin_object();
  w.key("listen_addr");
  w.string("127.0.0.1:0");
  w.key("url_file");
  w.string(health_url_file.string());
  w.end_object();
  w.key("log");
  w.begin_object();
  w.key("format");
  w.string("json");
  w.key("http_raw_unsafe");
  w.boolean(false);
  w.key("level");
  w.string("warn");
  w.end_object();
  w.key("mcp");
  w.begin_object();
  w.key("commands");
  w.begin_array();
  w.begin_object();
  w.key("channel");
  w.string("main");
  w.key("command");
  w.string(mcp_command);
  w.key("stdio_send_initialized_notification");
  w.boolean(true);
  w.end_object();
  w.end_array();
  w.end_object();
  w.key("poll_channels");
  w.begin_array();
  w.string("main");
  w.end_array();
  w.key("tunnel_id");
  w.string(tunnel_id);
  w.end_object();
  return w.take();
}

std::size_t remove_run_directories_of_earlier_start(const TunnelEnvironment& environment) {
  // A start that never ran a client makes no runtime directory for it.
  if (!environment.bridge_executable_path) return 0;
  auto bridge = environment.bridge_executable_path();
  if (!bridge) return 0;
  auto st =
      fs::stat_path(bridge->parent_path().parent_path() / kTunnelRuntimeDirName, fs::Follow::No);
  if (!st || !S_ISDIR(st->st_mode)) return 0;
  auto checked_dir = tunnel_runtime_dir(environment);
  if (!checked_dir) return 0;
  const std::filesystem::path runtime_dir = *checked_dir;
  std::size_t removed = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(runtime_dir, ec)) {
    const std::string name = entry.path().filename().string();
    // Only real folders of the run-XXXXXX form; a link is never followed.
    if (!name.starts_with(kRunDirectoryPrefix) || name.size() != kRunDirectoryPrefix.size() + 6 ||
        !entry.is_directory(ec) || entry.is_symlink(ec)) {
      continue;
    }
    if (fs::remove_tree(entry.path())) ++removed;
  }
  return removed;
}

std::expected<TunnelStatus, Refusal> start_chatgpt_tunnel_runtime(
    const TunnelEnvironment& environment, std::optional<TunnelProcess>& slot,
    const Uuid& connection_id) {
  platform::Keychain* keychain = environment.keychain;
  if (slot && slot->connection_id == connection_id) {
    auto status = read_tunnel_status(keychain, slot, connection_id);
    if (!status) return status;
    if (status->running) return status;
  }
  if (auto stopped = stop_chatgpt_connector(slot); !stopped) {
    return std::unexpected(std::move(stopped).error());
  }
  auto saved = load_tunnel_credentials(keychain, connection_id);
  if (!saved) return std::unexpected(std::move(saved).error());
  if (!*saved) return start_failure(kTunnelNotConfiguredText);
  const SavedTunnelCredentials& credentials = **saved;

  const TunnelRelease& release = environment.release;
  if (!release.available()) return start_failure(kTunnelUnavailableText);
  auto executable = tunnel_executable_path(environment);
  if (!executable) return std::unexpected(std::move(executable).error());
  if (auto checked = check_runtime_digest(*executable, release.executable_sha256); !checked) {
    return std::unexpected(std::move(checked).error());
  }

  if (!environment.install_bridge) return start_failure(kTunnelBridgeFailedText);
  auto bridge = environment.install_bridge();
  if (!bridge) return start_failure(kTunnelBridgeFailedText);

  const std::filesystem::path runtime_dir = executable->parent_path();
  auto runtime_fd = fs::open_directory(runtime_dir);
  if (!runtime_fd) return start_failure(kTunnelFilesText);
  auto run_name = fs::create_unique_directory_at(runtime_fd->get(), kRunDirectoryPrefix);
  if (!run_name) return start_failure(kTunnelFilesText);
  TunnelRunDirectory run_dir(runtime_dir / *run_name);
  if (::chmod(run_dir.path().c_str(), 0700) != 0) return start_failure(kTunnelFilesText);
  if (auto checked = check_private_path(run_dir.path(), PathKind::Directory); !checked) {
    return std::unexpected(std::move(checked).error());
  }

  auto command = tunnel_mcp_command(*bridge, connection_id);
  if (!command) return std::unexpected(std::move(command).error());
  const std::filesystem::path health_url_file = run_dir.path() / kHealthUrlFileName;
  const std::filesystem::path config_file = run_dir.path() / kRuntimeConfigFileName;
  const SecretString config =
      tunnel_runtime_config_json(release, credentials.tunnel_id, health_url_file, *command);
  if (!ai_bridge_install::write_private_file(
          config_file,
          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(config.data()),
                                        config.size()),
          ai_bridge_install::FileMode::Private)) {
    return start_failure(kTunnelFilesText);
  }

  const auto pid = spawn_on_lasting_thread([&] {
    return spawn_tunnel_client(*executable, config_file, run_dir.path(), credentials.runtime_key);
  });
  if (!pid) return start_failure(kTunnelSpawnFailedText);

  TunnelProcess process;
  process.pid = *pid;
  process.connection_id = connection_id;
  process.tunnel_id = credentials.tunnel_id;
  process.health = std::make_shared<PoisonMutex<TunnelHealth>>();
  process.supervisor = spawn_tunnel_supervisor(health_url_file, process.health,
                                               environment.wall_clock, environment.poll_interval);
  process.run_directory = std::move(run_dir);
  slot = std::move(process);
  return read_tunnel_status(keychain, slot, connection_id);
}

}  // namespace tamberlyn::chatgpt_tunnel

#include "relay/execution/carriers.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <exception>
#include <utility>

#include <asio/post.hpp>

#include "common/fs.h"
#include "common/sandbox.h"
#include "common/unicode.h"
#include "relay/execution/carrier_acts.h"
#include "relay/proxy/run_proxy.h"

namespace tamberlyn::relay::execution {

namespace {

std::filesystem::path carrier_root(const std::filesystem::path& configured_root) {
  return configured_root.empty() ? secret_temp_root(std::getenv("XDG_RUNTIME_DIR"))
                                 : configured_root;
}

// The run's private directory: a fresh name, created 0700 (mkdir never reuses an existing entry
// nor follows a planted link), owned by us and 0700 whatever the umask.
// The record names it before it exists, so a crash at any point leaves nothing unrecorded.
std::expected<std::filesystem::path, std::string> make_run_directory(
    const std::filesystem::path& configured_root, tool::RunRecord& record) {
  auto parent = carrier_folder(carrier_root(configured_root));
  if (!parent) return std::unexpected(std::move(parent).error());
  const std::filesystem::path dir = *parent / ("tmbl-" + random_hex<8>());
  record = tool::RunRecord::open();
  record.note_directory(dir);
  if (!fs::make_directory(dir, 0700)) return std::unexpected(std::string(kTempDirText));
  auto fd = fs::open_directory(dir);
  auto st = fd ? fs::stat_fd(fd->get()) : std::unexpected(fd.error());
  if (!st || st->st_uid != ::geteuid() || !fs::set_mode(fd->get(), 0700)) {
    (void)fs::remove_tree(dir);
    return std::unexpected(std::string(kTempDirText));
  }
  return dir;
}

// The started proxy as the run keeps it: released with the run's carriers, which stops it.
class RunProxyResource final : public tool::CarrierResource {
 public:
  explicit RunProxyResource(std::unique_ptr<proxy::RunProxy> proxy) : proxy_(std::move(proxy)) {}

 private:
  std::unique_ptr<proxy::RunProxy> proxy_;
};

}  // namespace

std::filesystem::path secret_temp_root(const char* runtime_dir) {
  if (runtime_dir != nullptr && *runtime_dir == '/') {
    // A link is not followed: the folder itself must be ours and closed to everyone else.
    auto st = fs::stat_path(runtime_dir, fs::Follow::No);
    if (st && S_ISDIR(st->st_mode) && st->st_uid == ::geteuid() && (st->st_mode & 077) == 0) {
      return std::filesystem::path(runtime_dir);
    }
  }
  std::error_code ec;
  auto fallback = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path() : fallback;
}

std::expected<std::filesystem::path, std::string> carrier_folder(
    const std::filesystem::path& root) {
  const auto refuse = [] { return std::unexpected(std::string(kTempDirText)); };
  if (root.empty()) return refuse();
  const std::filesystem::path folder = root / kCarrierFolderName;
  if (auto made = fs::make_directory(folder, 0700); !made && made.error().err != EEXIST) {
    return refuse();
  }
  // Not followed: a link planted here would send every run's folder elsewhere.
  auto st = fs::stat_path(folder, fs::Follow::No);
  if (!st || !S_ISDIR(st->st_mode) || st->st_uid != ::geteuid() || (st->st_mode & 077) != 0) {
    return refuse();
  }
  return folder;
}

RunProxyStarter run_proxy_starter() { return run_proxy_starter(proxy::RunProxyOptions{}); }

RunProxyStarter run_proxy_starter(const proxy::RunProxyOptions& options) {
  auto shared = std::make_shared<const proxy::RunProxyOptions>(options);
  return [shared](std::string_view address, std::vector<ProxyBinding> bindings)
             -> std::expected<StartedRunProxy, std::string> {
    std::vector<proxy::ProxyBinding> handed;
    handed.reserve(bindings.size());
    for (ProxyBinding& binding : bindings) {
      handed.push_back(proxy::ProxyBinding{SecretBytes(as_bytes(binding.token)),
                                           std::move(binding.value), std::move(binding.hosts)});
    }
    bindings.clear();
    auto started = proxy::start_run_proxy(address, std::move(handed), *shared);
    if (!started) return std::unexpected(std::move(started).error());
    StartedRunProxy out;
    out.ca_certificate_pem = (*started)->ca_certificate_pem();
    out.password = (*started)->password();
    out.address = (*started)->address();
    out.port = (*started)->port();
    out.proxy = std::make_unique<RunProxyResource>(std::move(*started));
    return out;
  };
}

std::expected<std::string, std::string> write_file_carrier(const std::filesystem::path& directory,
                                                           std::string_view name,
                                                           std::span<const std::uint8_t> content) {
  const auto refuse = [] { return std::unexpected(std::string(kTempFileText)); };
  // One plain name inside the directory, nothing that could climb out of it.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return refuse();
  }
  auto dir = fs::open_directory(directory);
  if (!dir) return refuse();
  const std::string file(name);
  auto fd = fs::create_private_at(dir->get(), file, fs::Existing::Refuse);
  if (!fd) return refuse();
  if (!fs::write_all(fd->get(), content) || !fs::close_fd(*fd)) {
    (void)fs::unlink_at(dir->get(), file);
    return refuse();
  }
  return (directory / file).string();
}

std::expected<tool::PreparedCarriers, std::string> prepare_value_carriers(
    const vault::ToolSpec& spec, std::span<const SecretBytes> values,
    const CarrierOptions& options) {
  const std::vector<vault::CarriedItem> items = vault::carried_items(spec);
  if (items.size() != values.size()) return std::unexpected(std::string(kValueCountMismatchText));
  const bool wsl = spec.distro.has_value();

  bool needs_directory = false;
  for (const vault::CarriedItem& item : items) {
    const CarrierAct* act = find_carrier_act(item.carrier);
    const RunDirectoryNeed need = act != nullptr ? act->directory : RunDirectoryNeed::Never;
    needs_directory = needs_directory || need == RunDirectoryNeed::Always ||
                      (wsl && need == RunDirectoryNeed::UnderWsl);
  }
  CarrierWork work;
  if (needs_directory) {
    if (wsl) return std::unexpected(std::string(kWslTempDirText));
    auto dir = make_run_directory(options.temp_root, work.carriers.record);
    if (!dir) return std::unexpected(std::move(dir).error());
    work.carriers.temporary_directory = std::move(*dir);
  }

  for (std::size_t i = 0; i < items.size(); ++i) {
    const CarrierAct* act = find_carrier_act(items[i].carrier);
    if (act == nullptr) continue;
    if (auto step = act->carry(work, items[i], values[i]); !step) {
      return std::unexpected(std::move(step).error());
    }
  }
  for (const CarrierAct& act : kCarrierActs) {
    if (act.finish == nullptr) continue;
    if (auto step = act.finish(work, options); !step) {
      return std::unexpected(std::move(step).error());
    }
  }
  return std::move(work.carriers);
}

std::expected<tool::RunningTool, std::string> launch_tool_process(LaunchInput input,
                                                                  const CarrierOptions& options) {
  // Values as text, invalid UTF-8 replaced; the main value first.
  std::vector<SecretBytes> values;
  values.reserve(1 + input.extra_values.size());
  auto as_text = [](const SecretBytes& raw) {
    if (unicode::is_valid_utf8(raw.view())) return raw.clone();
    std::string text = unicode::decode_utf8_lossy(raw.span());
    SecretBytes out(as_bytes(text));
    secure_wipe(text.data(), text.size());
    return out;
  };
  values.push_back(as_text(input.claim.value));
  drop_dispatch_claim(input.claim);
  for (SecretBytes& extra : input.extra_values) {
    values.push_back(as_text(extra));
    extra.clear();
  }

  auto carriers = prepare_value_carriers(input.spec, values, options);
  if (!carriers) return std::unexpected(std::move(carriers).error());
  const std::string marker = random_hex<8>();
  add_variable(*carriers, kRunMarkerVariable, secret_of(marker));

  const vault::ToolSpec& spec = input.spec;
  tool::ToolCommand command;
  command.base = tool::BaseEnvironment::Inherit;
  if (!spec.distro) {
    if (input.executable) {
      command.program = std::move(*input.executable);
    } else {
      command.program = spec.program;
    }
    command.args = std::move(input.args);
    command.cwd = spec.cwd;
    if (auto program = sandbox::sandbox_program()) {
      sandbox::SandboxView view;
      view.hidden = sandbox::private_folders();
      // Made even for a run without a directory: it must not see the folders of later runs.
      if (auto folder = carrier_folder(carrier_root(options.temp_root)))
        view.hidden.push_back(*folder);
      if (carriers->temporary_directory) view.shown.push_back(*carriers->temporary_directory);
      command.sandbox = tool::ToolSandbox{std::move(*program), std::move(view)};
    }
  } else {
    bool proxied = spec.carrier == vault::Carrier::Proxy;
    for (const vault::ToolBinding& b : spec.bindings) proxied |= b.carrier == vault::Carrier::Proxy;
    command.program = std::string("wsl.exe");
    command.args = {"-d", *spec.distro, "--cd", spec.cwd, "-e"};
    if (proxied) {
      command.args.insert(command.args.end(),
                          {"/bin/sh", "-c",
                           "export https_proxy=\"$HTTPS_PROXY\" http_proxy=\"$HTTP_PROXY\" "
                           "NO_PROXY= no_proxy=; exec \"$@\"",
                           "tamberlyn-proxy"});
    }
    command.args.push_back(spec.program);
    for (std::string& arg : input.args) command.args.push_back(std::move(arg));
    std::string names;
    for (const tool::EnvEntry& entry : carriers->environment) {
      if (!names.empty()) names.push_back(':');
      names += entry.name;
    }
    add_variable(*carriers, "WSLENV", secret_of(names));
  }
  // The entries go to the child in order; the carriers keep their own copies for release.
  for (const tool::EnvEntry& entry : carriers->environment) {
    command.environment.push_back(tool::EnvEntry{entry.name, entry.value.clone()});
  }
  return tool::spawn_tool_child(std::move(command), std::move(values), std::move(*carriers),
                                marker, spec.distro);
}

void spawn_launch_task(ExecutionRuntime& runtime, LaunchInput input, CarrierOptions options,
                       std::function<void(LaunchResult)> done) {
  // std::function needs a copyable callable: the move-only input travels in a shared holder.
  auto job = std::make_shared<LaunchInput>(std::move(input));
  auto* io = &runtime.io();
  runtime.post_blocking([job, options = std::move(options), done = std::move(done), io]() {
    auto result = std::make_shared<LaunchResult>(
        std::unexpected(std::string(tool::kCouldNotStartExecutable)));
    try {
      *result = launch_tool_process(std::move(*job), options);
    } catch (...) {
    }
    asio::post(*io, [result, done] { done(std::move(*result)); });
  });
}

}  // namespace tamberlyn::relay::execution

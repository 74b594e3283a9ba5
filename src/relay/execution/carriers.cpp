#include "relay/execution/carriers.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <exception>
#include <utility>

#include <asio/post.hpp>

#include "common/crypto.h"
#include "common/fs.h"
#include "common/sandbox.h"
#include "common/unicode.h"
#include "relay/execution/ssh_key.h"
#include "relay/proxy/run_proxy.h"

namespace tamberlyn::relay::execution {

namespace {

using proxy::kProxyUser;

struct BindingView {
  std::string_view env_name;
  vault::Carrier carrier = vault::Carrier::Env;
  const std::vector<std::string>* hosts = nullptr;
};

std::vector<BindingView> binding_views(const vault::ToolSpec& spec) {
  std::vector<BindingView> views;
  views.push_back({spec.env_name, spec.carrier, &spec.hosts});
  for (const vault::ToolBinding& b : spec.bindings) views.push_back({b.env_name, b.carrier, &b.hosts});
  return views;
}

template <std::size_t N>
std::string random_hex() {
  std::array<std::uint8_t, N> bytes{};
  crypto::random_bytes(bytes);
  return crypto::hex_lower(bytes);
}

SecretBytes secret_of(std::string_view text) { return SecretBytes(as_bytes(text)); }

void append(tool::PreparedCarriers& carriers, std::string_view name, SecretBytes value) {
  carriers.environment.push_back(tool::EnvEntry{std::string(name), std::move(value)});
}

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

std::string_view agent_key_refusal(SshKeyCheck check) {
  switch (check) {
    case SshKeyCheck::Encrypted:
      return kAgentKeyEncryptedText;
    case SshKeyCheck::Unsupported:
      return kAgentKeyAlgorithmText;
    case SshKeyCheck::NotOpenSsh:
      return kAgentKeyFormatText;
    case SshKeyCheck::Usable:
      break;
  }
  return {};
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

namespace {

// What the bindings of one run gather on their way to their carriers. The proxy and the agent
// carriers act once every binding is known: one proxy serves all proxied values, and an agent
// key is refused only once the other carriers are made, so that their errors come first.
struct CarrierWork {
  tool::PreparedCarriers carriers;  // whatever it holds is released on every early return
  std::vector<ProxyBinding> proxied;
  std::vector<std::span<const std::uint8_t>> agent_keys;
};

using CarrierStep = std::expected<void, std::string>;

CarrierStep carry_env(CarrierWork& work, const BindingView& view, const SecretBytes& value) {
  append(work.carriers, view.env_name, value.clone());
  return {};
}

// The value in a file named after the variable in lower case; the variable holds its path.
CarrierStep carry_file(CarrierWork& work, const BindingView& view, const SecretBytes& value) {
  if (!work.carriers.temporary_directory) {
    return std::unexpected(std::string(kTempDirUnavailableText));
  }
  std::string file(view.env_name);
  for (char& c : file) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  auto path = write_file_carrier(*work.carriers.temporary_directory, file, value.span());
  if (!path) return std::unexpected(std::move(path).error());
  append(work.carriers, view.env_name, secret_of(*path));
  return {};
}

// A fake token in the variable; the run's proxy swaps it for the value (finish_proxy_carriers).
CarrierStep carry_proxy(CarrierWork& work, const BindingView& view, const SecretBytes& value) {
  std::string token = "tmbl_" + random_hex<16>();
  append(work.carriers, view.env_name, secret_of(token));
  work.proxied.push_back(ProxyBinding{std::move(token), value.clone(), *view.hosts});
  return {};
}

// Checked and refused in finish_agent_carriers: no agent is served on this system.
CarrierStep carry_agent(CarrierWork& work, const BindingView&, const SecretBytes& value) {
  work.agent_keys.push_back(value.span());
  return {};
}

CarrierStep carry(CarrierWork& work, const BindingView& view, const SecretBytes& value) {
  switch (view.carrier) {
    case vault::Carrier::Env:
      return carry_env(work, view, value);
    case vault::Carrier::File:
      return carry_file(work, view, value);
    case vault::Carrier::Proxy:
      return carry_proxy(work, view, value);
    case vault::Carrier::Agent:
      return carry_agent(work, view, value);
  }
  return {};
}

// Starts the one proxy for the proxied values and points every common client at it: the proxy
// URL with its password, and the proxy's CA certificate in a file of the run's directory.
CarrierStep finish_proxy_carriers(CarrierWork& work, const CarrierOptions& options) {
  if (work.proxied.empty()) return {};
  tool::PreparedCarriers& carriers = work.carriers;
  if (!options.start_run_proxy) return std::unexpected(std::string(kProxyUnavailableText));
  auto proxy = options.start_run_proxy("127.0.0.1", std::move(work.proxied));
  if (!proxy) return std::unexpected(std::move(proxy).error());
  carriers.run_proxy = std::move(proxy->proxy);
  if (!carriers.temporary_directory) {
    return std::unexpected(std::string(kTempDirUnavailableText));
  }
  auto ca = write_file_carrier(*carriers.temporary_directory, kCaFileName,
                               as_bytes(proxy->ca_certificate_pem));
  if (!ca) return std::unexpected(std::move(ca).error());
  const std::string port = std::to_string(proxy->port);
  SecretString url("http://");
  url.append(kProxyUser);
  url.push_back(':');
  url.append(proxy->password);
  url.push_back('@');
  url.append(proxy->address);
  url.push_back(':');
  url.append(port);
  const std::string_view url_text(url.data(), url.size());
  for (std::string_view name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
    append(carriers, name, secret_of(url_text));
  }
  for (std::string_view name :
       {"SSL_CERT_FILE", "NODE_EXTRA_CA_CERTS", "REQUESTS_CA_BUNDLE", "CURL_CA_BUNDLE",
        "GIT_SSL_CAINFO", "AWS_CA_BUNDLE", "CLOUDSDK_CORE_CUSTOM_CA_CERTS_FILE", "DENO_CERT",
        "BUN_CA_BUNDLE_PATH", "CARGO_HTTP_CAINFO"}) {
    append(carriers, name, secret_of(*ca));
  }
  append(carriers, "CLOUDSDK_PROXY_TYPE", secret_of("http"));
  append(carriers, "CLOUDSDK_PROXY_ADDRESS", secret_of(proxy->address));
  append(carriers, "CLOUDSDK_PROXY_PORT", secret_of(port));
  append(carriers, "CLOUDSDK_PROXY_USERNAME", secret_of(kProxyUser));
  append(carriers, "CLOUDSDK_PROXY_PASSWORD",
         secret_of(std::string_view(proxy->password.data(), proxy->password.size())));
  append(carriers, "NO_PROXY", SecretBytes());
  append(carriers, "no_proxy", SecretBytes());
  return {};
}

// A key that is not a usable OpenSSH key is refused for what is wrong with it; a usable one
// because no agent is served here.
CarrierStep finish_agent_carriers(const CarrierWork& work) {
  if (work.agent_keys.empty()) return {};
  for (std::span<const std::uint8_t> key : work.agent_keys) {
    const SshKeyCheck check = check_openssh_private_key(key);
    if (check != SshKeyCheck::Usable) return std::unexpected(std::string(agent_key_refusal(check)));
  }
  return std::unexpected(std::string(kAgentUnavailableText));
}

}  // namespace

std::expected<tool::PreparedCarriers, std::string> prepare_value_carriers(
    const vault::ToolSpec& spec, std::span<const SecretBytes> values,
    const CarrierOptions& options) {
  const std::vector<BindingView> views = binding_views(spec);
  if (views.size() != values.size()) return std::unexpected(std::string(kValueCountMismatchText));
  const bool wsl = spec.distro.has_value();

  bool needs_directory = false;
  for (const BindingView& view : views) {
    needs_directory = needs_directory || view.carrier == vault::Carrier::File ||
                      view.carrier == vault::Carrier::Proxy ||
                      (wsl && view.carrier == vault::Carrier::Agent);
  }
  CarrierWork work;
  if (needs_directory) {
    if (wsl) return std::unexpected(std::string(kWslTempDirText));
    auto dir = make_run_directory(options.temp_root, work.carriers.record);
    if (!dir) return std::unexpected(std::move(dir).error());
    work.carriers.temporary_directory = std::move(*dir);
  }

  for (std::size_t i = 0; i < views.size(); ++i) {
    if (auto step = carry(work, views[i], values[i]); !step) {
      return std::unexpected(std::move(step).error());
    }
  }
  if (auto step = finish_proxy_carriers(work, options); !step) {
    return std::unexpected(std::move(step).error());
  }
  if (auto step = finish_agent_carriers(work); !step) {
    return std::unexpected(std::move(step).error());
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
  append(*carriers, kRunMarkerVariable, secret_of(marker));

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
    append(*carriers, "WSLENV", secret_of(names));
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

#include "ai_hosts/codex.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <set>
#include <ostream>
#include <streambuf>
#include <system_error>
#include <utility>

#include "ai_bridge/embedded.h"
#include "ai_hosts/codex_toml.h"
#include "ai_skill/skill.h"
#include "common/fs.h"
#include "common/result.h"
#include "common/unicode.h"

namespace tamberlyn::ai_hosts {

namespace {

using vault::VaultError;

constexpr std::string_view kMessage = kCodexConfigMessage;

// The npm package of this machine's native executable, and its target folder under `vendor`.
#if defined(__aarch64__)
constexpr std::string_view kPlatformPackage = "codex-linux-arm64";
constexpr std::string_view kTargetTriple = "aarch64-unknown-linux-musl";
#else
constexpr std::string_view kPlatformPackage = "codex-linux-x64";
constexpr std::string_view kTargetTriple = "x86_64-unknown-linux-musl";
#endif

// A stream that writes straight into wiping storage: the configuration may hold credentials of
// other servers, and a string stream would leave its copy behind unwiped.
class SecretStringBuffer final : public std::streambuf {
 public:
  explicit SecretStringBuffer(SecretString& out) : out_(out) {}

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) out_.push_back(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    out_.append(s, static_cast<std::size_t>(n));
    return n;
  }

 private:
  SecretString& out_;
};

std::unexpected<VaultError> fail() { return std::unexpected(host_error(kMessage)); }

const toml::table* servers_of(const toml::table& document) {
  const toml::node* servers = document.get(kCodexServersKey);
  return servers != nullptr ? servers->as_table() : nullptr;
}

const toml::node* server_entry(const toml::table& document, std::string_view name) {
  const toml::table* servers = servers_of(document);
  return servers != nullptr ? servers->get(name) : nullptr;
}

// Same command and args as the expected entry, whatever else the user added to it.
bool same_command(const toml::node& entry, const toml::table& expected) {
  const toml::table* table = entry.as_table();
  if (table == nullptr) return false;
  for (std::string_view key : {"command", "args"}) {
    const toml::node* have = table->get(key);
    const toml::node* want = expected.get(key);
    if (have == nullptr || want == nullptr || !toml_equal(*have, *want)) return false;
  }
  return true;
}

// Whether the entry as it stands lets `change` go on: none (done), continue, or a failure.
enum class Lookup { Done, Continue };
std::expected<Lookup, VaultError> look_up(const toml::table& document, std::string_view name,
                                          const toml::table& expected, CodexChange change) {
  const toml::node* entry = server_entry(document, name);
  if (change == CodexChange::Add) {
    if (entry == nullptr) return Lookup::Continue;
    if (toml_equal(*entry, expected)) return Lookup::Done;
    return fail();
  }
  if (entry == nullptr) return Lookup::Done;
  if (toml_equal(*entry, expected) || same_command(*entry, expected)) return Lookup::Continue;
  return fail();
}

// After the change: the entry as asked, the other top-level keys and server entries kept.
bool verify_change(const toml::table& before, const toml::table& after, std::string_view name,
                   const toml::table& expected, CodexChange change, bool tolerant) {
  const toml::node* entry = server_entry(after, name);
  if (change == CodexChange::Add) {
    if (entry == nullptr || !toml_equal(*entry, expected)) return false;
  } else if (entry != nullptr) {
    return false;
  }
  const toml::table* old_servers = servers_of(before);
  // Removing the last entry may take the servers table with it (Codex drops an empty one, and
  // so does the direct rewrite); no other key may go.
  const bool servers_may_go = change == CodexChange::Remove && old_servers != nullptr &&
                              old_servers->size() == 1 && old_servers->contains(name);
  for (const auto& [key, value] : before) {
    if (servers_may_go && key.str() == kCodexServersKey) continue;
    if (!after.contains(key.str())) return false;
  }
  if (old_servers == nullptr) return true;
  const toml::table* new_servers = servers_of(after);
  for (const auto& [key, value] : *old_servers) {
    if (key.str() == name) continue;
    const toml::node* now = new_servers != nullptr ? new_servers->get(key.str()) : nullptr;
    if (now == nullptr) return false;
    if (tolerant ? !codex_entry_equivalent(value, *now) : !toml_equal(value, *now)) return false;
  }
  return true;
}

bool is_empty_array(const toml::node* node) {
  return node != nullptr && node->is_array() && node->as_array()->empty();
}

// An integer and a float of the same value, |value| <= 2^53 and the float finite.
bool same_timeout(const toml::node& a, const toml::node& b) {
  const toml::node& i = a.is_integer() ? a : b;
  const toml::node& f = a.is_integer() ? b : a;
  if (!i.is_integer() || !f.is_floating_point()) return false;
  const std::int64_t n = i.as_integer()->get();
  const double x = f.as_floating_point()->get();
  constexpr std::int64_t kLimit = std::int64_t{1} << 53;
  if (!std::isfinite(x) || n > kLimit || n < -kLimit) return false;
  return static_cast<double>(n) == x;
}

enum class FolderMode { Default, Private };

// Creates the configuration folder (one level) when it is missing; 0700 when Private.
std::expected<void, VaultError> ensure_config_folder(const std::filesystem::path& config,
                                                     FolderMode mode) {
  const std::filesystem::path folder = config.parent_path();
  std::error_code ec;
  if (std::filesystem::exists(folder, ec) && !ec) return {};
  if (!fs::make_directory(folder, 0777)) return fail();
  if (mode == FolderMode::Private) {
    auto made = fs::open_directory(folder);
    if (!made || !fs::set_mode(made->get(), 0700)) return fail();
  }
  return {};
}

}  // namespace

bool toml_equal(const toml::node& a, const toml::node& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case toml::node_type::table: {
      const toml::table& x = *a.as_table();
      const toml::table& y = *b.as_table();
      if (x.size() != y.size()) return false;
      for (const auto& [key, value] : x) {
        const toml::node* other = y.get(key.str());
        if (other == nullptr || !toml_equal(value, *other)) return false;
      }
      return true;
    }
    case toml::node_type::array: {
      const toml::array& x = *a.as_array();
      const toml::array& y = *b.as_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!toml_equal(x[i], y[i])) return false;
      }
      return true;
    }
    case toml::node_type::string:
      return a.as_string()->get() == b.as_string()->get();
    case toml::node_type::integer:
      return a.as_integer()->get() == b.as_integer()->get();
    case toml::node_type::floating_point: {
      // TOML has nan: a value read back as nan is the value that was there.
      const double x = a.as_floating_point()->get();
      const double y = b.as_floating_point()->get();
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    case toml::node_type::boolean:
      return a.as_boolean()->get() == b.as_boolean()->get();
    case toml::node_type::date:
      return a.as_date()->get() == b.as_date()->get();
    case toml::node_type::time:
      return a.as_time()->get() == b.as_time()->get();
    case toml::node_type::date_time:
      return a.as_date_time()->get() == b.as_date_time()->get();
    case toml::node_type::none:
      return true;
  }
  return false;
}

bool codex_entry_equivalent(const toml::node& before, const toml::node& after) {
  const toml::table* x = before.as_table();
  const toml::table* y = after.as_table();
  if (x == nullptr || y == nullptr) return toml_equal(before, after);
  std::set<std::string> keys;
  for (const auto& [key, value] : *x) keys.insert(std::string(key.str()));
  for (const auto& [key, value] : *y) keys.insert(std::string(key.str()));
  for (const std::string& key : keys) {
    const toml::node* a = x->get(key);
    const toml::node* b = y->get(key);
    if (key == "args" && (a == nullptr || is_empty_array(a)) && (b == nullptr || is_empty_array(b))) {
      continue;
    }
    if (a == nullptr || b == nullptr) return false;
    if ((key == "startup_timeout_sec" || key == "tool_timeout_sec") && same_timeout(*a, *b)) {
      continue;
    }
    if (!toml_equal(*a, *b)) return false;
  }
  return true;
}

std::expected<toml::table, VaultError> parse_codex_config(std::span<const std::uint8_t> bytes) {
  const std::string_view text = as_text(bytes);
  if (!unicode::is_valid_utf8(text)) return fail();
  toml::table document;
  try {
    document = toml::parse(text);
  } catch (const toml::parse_error&) {
    return fail();
  }
  if (const toml::node* servers = document.get(kCodexServersKey);
      servers != nullptr && !servers->is_table()) {
    return fail();
  }
  return document;
}

std::expected<CodexConfig, VaultError> read_codex_config(const std::filesystem::path& path) {
  auto file = TMBL_TRY(read_host_file(path, kMessage));
  if (!file.exists) return CodexConfig{std::move(file), toml::table{}};
  auto document = TMBL_TRY(parse_codex_config(file.bytes.span()));
  return CodexConfig{std::move(file), std::move(document)};
}

std::expected<toml::table, VaultError> codex_server_entry(const std::filesystem::path& bridge,
                                                          const Uuid& connection_id) {
  const std::string command = TMBL_TRY(path_text(bridge, kMessage));
  toml::array args;
  args.push_back("mcp");
  args.push_back("--connection");
  args.push_back(connection_id.to_string());
  toml::table entry;
  entry.insert("command", command);
  entry.insert("args", std::move(args));
  return entry;
}

SecretString write_codex_config(const toml::table& document) {
  SecretString text;
  SecretStringBuffer buffer(text);
  std::ostream out(&buffer);
  out << toml::toml_formatter(document, toml::toml_formatter::default_flags &
                                            ~toml::format_flags::indentation);
  out.flush();
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  return text;
}

std::string codex_entry_name(const Uuid& connection_id) {
  return "tamberlyn-" + connection_id.to_string();
}

std::expected<std::filesystem::path, VaultError> find_codex_cli() {
  std::vector<std::filesystem::path> folders;
  if (const auto home = home_folder()) folders.push_back(*home / ".local" / "bin");
  for (const auto& folder : search_path_folders()) folders.push_back(folder);
  for (const auto& folder : folders) {
    std::filesystem::path root;
    if (auto found = canonical_regular_file(folder / "codex")) {
      if (found->extension() != ".js") return *found;
      // npm's launcher script: bin/codex.js inside the package.
      const std::filesystem::path script_dir = found->parent_path();
      if (script_dir.parent_path() == script_dir) continue;
      root = script_dir.parent_path();
    } else {
      root = folder / "node_modules" / "@openai" / "codex";
    }
    const std::filesystem::path places[] = {
        root / "node_modules" / "@openai" / kPlatformPackage / "vendor" / kTargetTriple / "bin" /
            "codex",
        root / "vendor" / kTargetTriple / "bin" / "codex",
    };
    for (const auto& place : places) {
      if (auto found = canonical_regular_file(place)) return *found;
    }
  }
  return std::unexpected(host_error(kCodexCliMissingMessage));
}

std::expected<std::filesystem::path, VaultError> codex_config_path() {
  std::filesystem::path base;
  if (auto dir = environment_value("CODEX_HOME")) {
    base = *dir;
  } else {
    const auto home = home_folder();
    if (!home) return fail();
    base = *home / ".codex";
  }
  if (base.empty() || base.native().front() != '/') return fail();
  std::error_code ec;
  const bool exists = std::filesystem::exists(base, ec);
  if (ec) return fail();
  if (!exists) return base / "config.toml";
  const std::filesystem::path folder = std::filesystem::canonical(base, ec);
  if (ec) return fail();
  return folder / "config.toml";
}

namespace {

// run_codex_mcp_command; `ran` tells whether `codex` was started, so that a failed add takes
// back only what the tool may have written, never an entry that was there before.
std::expected<void, VaultError> run_codex_change(const std::filesystem::path& codex,
                                                 const std::filesystem::path& config_path,
                                                 const std::filesystem::path& bridge,
                                                 const Uuid& connection_id, CodexChange change,
                                                 const HostOptions& options, bool& ran) {
  const std::string bridge_text = TMBL_TRY(path_text(bridge, kMessage));
  const std::string name = codex_entry_name(connection_id);
  const toml::table expected = TMBL_TRY(codex_server_entry(bridge, connection_id));
  auto first = TMBL_TRY(read_codex_config(config_path));
  if (TMBL_TRY(look_up(first.document, name, expected, change)) == Lookup::Done) return {};

  TMBL_TRY_VOID(backup_host_config(config_path, first.file.bytes.span(), kMessage));
  before_unchanged_check(options);
  auto second = TMBL_TRY(read_codex_config(config_path));
  if (!second.file.same_as(first.file)) return fail();
  first.file.bytes.clear();
  second.file.bytes.clear();

  HostCommand command{codex, {"mcp", change == CodexChange::Add ? "add" : "remove", name}, {}};
  if (change == CodexChange::Add) {
    for (std::string arg : {std::string("--"), bridge_text, std::string("mcp"),
                            std::string("--connection"), connection_id.to_string()}) {
      command.args.push_back(std::move(arg));
    }
  }
  command.env.emplace_back("CODEX_HOME", config_path.parent_path().native());
  ran = true;
  TMBL_TRY_VOID(run_host_cli(command, config_path, kMessage, options));

  auto after = TMBL_TRY(read_codex_config(config_path));
  if (!verify_change(first.document, after.document, name, expected, change, /*tolerant=*/true)) {
    return fail();
  }
  return {};
}

}  // namespace

std::expected<void, VaultError> run_codex_mcp_command(const std::filesystem::path& codex,
                                                      const std::filesystem::path& config_path,
                                                      const std::filesystem::path& bridge,
                                                      const Uuid& connection_id,
                                                      CodexChange change,
                                                      const HostOptions& options) {
  bool ran = false;
  return run_codex_change(codex, config_path, bridge, connection_id, change, options, ran);
}

std::expected<void, VaultError> edit_codex_config(const std::filesystem::path& config_path,
                                                  const std::filesystem::path& bridge,
                                                  const Uuid& connection_id, CodexChange change,
                                                  const HostOptions& options) {
  const std::string name = codex_entry_name(connection_id);
  const toml::table expected = TMBL_TRY(codex_server_entry(bridge, connection_id));
  auto first = TMBL_TRY(read_codex_config(config_path));
  if (TMBL_TRY(look_up(first.document, name, expected, change)) == Lookup::Done) return {};
  TMBL_TRY_VOID(backup_host_config(config_path, first.file.bytes.span(), kMessage));

  toml::table changed = first.document;
  if (!changed.contains(kCodexServersKey)) changed.insert(kCodexServersKey, toml::table{});
  toml::table& servers = *changed.get_as<toml::table>(kCodexServersKey);
  if (change == CodexChange::Add) {
    servers.insert_or_assign(name, expected);
  } else {
    servers.erase(name);
  }
  if (servers.empty()) changed.erase(kCodexServersKey);
  const SecretString text = write_codex_config(changed);
  // The rewrite refuses to land over an edit made since the file was read (by the user or by
  // Codex itself), which it would otherwise lose without a trace.
  TMBL_TRY_VOID(replace_host_config(config_path, as_bytes(std::string_view(text.data(), text.size())),
                                    first.file, 0666, kMessage, options));

  auto after = TMBL_TRY(read_codex_config(config_path));
  if (!verify_change(first.document, after.document, name, expected, change, /*tolerant=*/false)) {
    return fail();
  }
  return {};
}

std::expected<void, VaultError> register_codex(const Uuid& connection_id,
                                               const HostOptions& options) {
  TMBL_TRY_VOID(ai_skill::install_tmbl_skill("codex"));
  auto codex = find_codex_cli();
  const std::filesystem::path config = TMBL_TRY(codex_config_path());
  TMBL_TRY_VOID(ensure_config_folder(config, codex ? FolderMode::Private : FolderMode::Default));
  const std::filesystem::path bridge = TMBL_TRY(ai_bridge_install::install_ai_bridge());
  if (!codex) return edit_codex_config(config, bridge, connection_id, CodexChange::Add, options);
  bool ran = false;
  if (!run_codex_change(*codex, config, bridge, connection_id, CodexChange::Add, options, ran)) {
    if (ran) (void)remove_codex_registration(connection_id, options);
    return fail();
  }
  return {};
}

std::expected<void, VaultError> remove_codex_registration(const Uuid& connection_id,
                                                          const HostOptions& options) {
  const std::filesystem::path config = TMBL_TRY(codex_config_path());
  auto current = TMBL_TRY(read_codex_config(config));
  current.file.bytes.clear();
  if (server_entry(current.document, codex_entry_name(connection_id)) == nullptr) return {};
  const std::filesystem::path codex = TMBL_TRY(find_codex_cli());
  const std::filesystem::path bridge = TMBL_TRY(bridge_executable_path());
  if (!run_codex_mcp_command(codex, config, bridge, connection_id, CodexChange::Remove, options)) {
    return fail();
  }
  return {};
}

}  // namespace tamberlyn::ai_hosts

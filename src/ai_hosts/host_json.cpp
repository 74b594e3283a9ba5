#include "ai_hosts/host_json.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

namespace tamberlyn::ai_hosts {

namespace {

using vault::VaultError;
using T = json::Value::value_t;

using failure::fail;

std::string_view text_of(const SecretString& s) { return {s.data(), s.size()}; }

bool is_integer(const json::Value& v) {
  return v.type() == T::number_integer || v.type() == T::number_unsigned;
}

bool integers_equal(const json::Value& a, const json::Value& b) {
  if (a.type() == T::number_unsigned && b.type() == T::number_unsigned) {
    return a.get<std::uint64_t>() == b.get<std::uint64_t>();
  }
  if (a.type() == T::number_integer && b.type() == T::number_integer) {
    return a.get<std::int64_t>() == b.get<std::int64_t>();
  }
  const json::Value& u = a.type() == T::number_unsigned ? a : b;
  const json::Value& s = a.type() == T::number_unsigned ? b : a;
  const std::int64_t signed_value = s.get<std::int64_t>();
  return signed_value >= 0 && static_cast<std::uint64_t>(signed_value) == u.get<std::uint64_t>();
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

void indent(SecretString& out, std::size_t depth) { out.append(depth * 2, ' '); }

void append_pretty(SecretString& out, const json::Value& value, std::size_t depth) {
  if (value.is_object()) {
    const auto& object = value.get_ref<const json::Object&>();
    if (object.empty()) {
      out.append("{}");
      return;
    }
    out.append("{\n");
    bool first = true;
    for (const auto& [key, member] : object) {
      if (!first) out.append(",\n");
      first = false;
      indent(out, depth + 1);
      json::append_string_literal(out, text_of(key));
      out.append(": ");
      append_pretty(out, member, depth + 1);
    }
    out.push_back('\n');
    indent(out, depth);
    out.push_back('}');
    return;
  }
  if (value.is_array()) {
    const auto& array = value.get_ref<const json::Array&>();
    if (array.empty()) {
      out.append("[]");
      return;
    }
    out.append("[\n");
    bool first = true;
    for (const auto& element : array) {
      if (!first) out.append(",\n");
      first = false;
      indent(out, depth + 1);
      append_pretty(out, element, depth + 1);
    }
    out.push_back('\n');
    indent(out, depth);
    out.push_back(']');
    return;
  }
  json::append_value(out, value);
}

}  // namespace

std::expected<HostJsonConfig, VaultError> read_host_json_config(const std::filesystem::path& path,
                                                                std::string_view message) {
  auto file = read_host_file(path, message);
  if (!file) return std::unexpected(std::move(file).error());
  if (!file->exists) return HostJsonConfig{std::move(*file), json::Value(json::Object())};
  auto value = json::parse(file->bytes.span());
  if (!value || !value->is_object()) return fail(message);
  if (const json::Value* servers = json_member(*value, kServersMember);
      servers != nullptr && !servers->is_object()) {
    return fail(message);
  }
  return HostJsonConfig{std::move(*file), std::move(*value)};
}

bool json_equal(const json::Value& a, const json::Value& b) {
  if (is_integer(a) && is_integer(b)) return integers_equal(a, b);
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case T::null:
    case T::discarded:
      return true;
    case T::boolean:
      return a.get<bool>() == b.get<bool>();
    case T::number_float:
      return a.get<double>() == b.get<double>();
    case T::string:
      return a.get_ref<const SecretString&>() == b.get_ref<const SecretString&>();
    case T::binary:
      return a.get_ref<const json::Value::binary_t&>() == b.get_ref<const json::Value::binary_t&>();
    case T::array: {
      const auto& x = a.get_ref<const json::Array&>();
      const auto& y = b.get_ref<const json::Array&>();
      return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), json_equal);
    }
    case T::object: {
      const auto& x = a.get_ref<const json::Object&>();
      const auto& y = b.get_ref<const json::Object&>();
      if (x.size() != y.size()) return false;
      // Both maps keep their names in the same order, so equal objects pair up member by member.
      return std::equal(x.begin(), x.end(), y.begin(), [](const auto& m, const auto& n) {
        return m.first == n.first && json_equal(m.second, n.second);
      });
    }
    case T::number_integer:
    case T::number_unsigned:
      break;  // handled above
  }
  return false;
}

const json::Value* json_member(const json::Value& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto& members = object.get_ref<const json::Object&>();
  auto it = members.find(SecretString(name));
  return it == members.end() ? nullptr : &it->second;
}

bool is_own_server_entry(std::string_view name, const Uuid& connection_id) {
  constexpr std::string_view kLegacy = "tamberlyn-";
  constexpr std::string_view kName = "Tamberlyn";
  if (name.starts_with(kLegacy) && name.substr(kLegacy.size()) == connection_id.to_string()) {
    return true;
  }
  if (name == kName) return true;
  if (!name.starts_with(kName) || name.size() <= kName.size() + 1 || name[kName.size()] != '-') {
    return false;
  }
  std::string_view digits = name.substr(kName.size() + 1);
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  return ec == std::errc() && end == digits.data() + digits.size() && n >= 2;
}

std::expected<std::vector<std::string>, VaultError> find_own_registrations(
    const json::Value& config, const json::Value& expected, const Uuid& connection_id,
    std::string_view message) {
  std::vector<std::string> names;
  const json::Value* servers = json_member(config, kServersMember);
  if (servers == nullptr) return names;
  if (!servers->is_object()) return fail(message);
  const auto& entries = servers->get_ref<const json::Object&>();
  const json::Value* expected_args = json_member(expected, "args");

  const std::string legacy = "tamberlyn-" + connection_id.to_string();
  if (const auto it = entries.find(SecretString(legacy));
      it != entries.end() && !json_equal(it->second, expected)) {
    return fail(message);
  }
  for (const auto& [key, entry] : entries) {
    const std::string_view name = text_of(key);
    if (!is_own_server_entry(name, connection_id)) continue;
    const json::Value* args = json_member(entry, "args");
    const bool same_connection =
        args != nullptr && expected_args != nullptr && json_equal(*args, *expected_args);
    // The same connection served another way (another bridge path, type or environment) is the
    // user's to sort out, not ours to touch.
    if (same_connection && !json_equal(entry, expected)) return fail(message);
    if (json_equal(entry, expected)) names.emplace_back(name);
  }
  return names;
}

std::expected<std::string, VaultError> choose_server_entry_name(const json::Value& config,
                                                                const json::Value& expected,
                                                                const Uuid& connection_id,
                                                                std::string_view message) {
  auto own = find_own_registrations(config, expected, connection_id, message);
  if (!own) return std::unexpected(std::move(own).error());
  if (!own->empty()) return own->front();
  const json::Value* servers = json_member(config, kServersMember);
  const std::size_t count = servers != nullptr ? servers->size() : 0;
  for (std::size_t n = 1; n <= count + 1; ++n) {
    const std::string candidate = n == 1 ? "Tamberlyn" : "Tamberlyn-" + std::to_string(n);
    bool taken = false;
    if (servers != nullptr) {
      for (const auto& [key, entry] : servers->get_ref<const json::Object&>()) {
        if (equal_ignoring_ascii_case(text_of(key), candidate)) {
          taken = true;
          break;
        }
      }
    }
    if (!taken) return candidate;
  }
  return fail(message);  // unreachable: one of count + 1 names is always free
}

json::Value json_text(std::string_view text) {
  return json::Value(SecretString(text.data(), text.size()));
}

json::Value bridge_arguments(const Uuid& connection_id) {
  json::Value args(json::Array{});
  args.push_back(json_text("mcp"));
  args.push_back(json_text("--connection"));
  args.push_back(json_text(connection_id.to_string()));
  return args;
}

SecretString write_pretty_json(const json::Value& value) {
  SecretString out;
  append_pretty(out, value, 0);
  return out;
}

}  // namespace tamberlyn::ai_hosts

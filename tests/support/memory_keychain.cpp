#include "support/memory_keychain.h"

#include <fstream>
#include <string>

namespace tamberlyn::test {

using platform::KeychainError;

bool MemoryKeychain::take_fault(Fault& fault, KeychainError& error) {
  if (unavailable_) {
    error = {Kind::Unavailable, "memory keychain: unavailable"};
    return true;
  }
  if (fault.count == 0) return false;
  if (fault.after > 0) {
    --fault.after;
    return false;
  }
  --fault.count;
  error = {fault.kind, "memory keychain: injected failure"};
  return true;
}

std::expected<std::optional<SecretBytes>, KeychainError> MemoryKeychain::read_item(
    std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  ++reads_;
  KeychainError error;
  if (take_fault(read_fault_, error)) return std::unexpected(error);
  auto it = items_.find({std::string(service), std::string(account)});
  if (it == items_.end()) return std::optional<SecretBytes>();
  SecretBytes out(std::span<const std::uint8_t>(it->second));
  if (altered_reads_ > 0) {
    --altered_reads_;
    if (out.empty()) {
      out.resize(1);
    } else {
      out.data()[out.size() - 1] ^= 0x01;
    }
  }
  return std::optional<SecretBytes>(std::move(out));
}

std::expected<void, KeychainError> MemoryKeychain::store_item(
    std::string_view service, std::string_view account, std::span<const std::uint8_t> secret) {
  std::lock_guard lock(mutex_);
  ++stores_;
  KeychainError error;
  if (take_fault(store_fault_, error)) return std::unexpected(error);
  if (dropped_stores_ > 0) {
    --dropped_stores_;
    return {};
  }
  items_[{std::string(service), std::string(account)}].assign(secret.begin(), secret.end());
  return {};
}

std::expected<bool, KeychainError> MemoryKeychain::delete_item(std::string_view service,
                                                               std::string_view account) {
  std::lock_guard lock(mutex_);
  ++deletes_;
  KeychainError error;
  if (take_fault(delete_fault_, error)) return std::unexpected(error);
  return items_.erase({std::string(service), std::string(account)}) > 0;
}

void MemoryKeychain::fail_next_reads(std::size_t n, Kind kind, std::size_t after) {
  std::lock_guard lock(mutex_);
  read_fault_ = {after, n, kind};
}
void MemoryKeychain::fail_next_stores(std::size_t n, Kind kind, std::size_t after) {
  std::lock_guard lock(mutex_);
  store_fault_ = {after, n, kind};
}
void MemoryKeychain::fail_next_deletes(std::size_t n, Kind kind, std::size_t after) {
  std::lock_guard lock(mutex_);
  delete_fault_ = {after, n, kind};
}
void MemoryKeychain::set_unavailable(bool unavailable) {
  std::lock_guard lock(mutex_);
  unavailable_ = unavailable;
}
void MemoryKeychain::drop_next_stores(std::size_t n) {
  std::lock_guard lock(mutex_);
  dropped_stores_ = n;
}
void MemoryKeychain::alter_next_reads(std::size_t n) {
  std::lock_guard lock(mutex_);
  altered_reads_ = n;
}

std::optional<std::vector<std::uint8_t>> MemoryKeychain::peek(const std::string& service,
                                                              const std::string& account) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find({service, account});
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

void MemoryKeychain::put(const std::string& service, const std::string& account,
                         std::vector<std::uint8_t> secret) {
  std::lock_guard lock(mutex_);
  items_[{service, account}] = std::move(secret);
}

bool MemoryKeychain::erase(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  return items_.erase({service, account}) > 0;
}

std::vector<std::string> MemoryKeychain::accounts(const std::string& service) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [key, value] : items_) {
    if (key.first == service) out.push_back(key.second);
  }
  return out;
}

namespace {

std::string to_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out.empty() ? "-" : out;
}

std::optional<std::string> from_hex(const std::string& hex) {
  if (hex == "-") return std::string();
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

}  // namespace

bool MemoryKeychain::save_to(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::ofstream out(path, std::ios::trunc);
  for (const auto& [key, value] : items_) {
    out << to_hex(key.first) << ' ' << to_hex(key.second) << ' '
        << to_hex(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()))
        << '\n';
  }
  return static_cast<bool>(out.flush());
}

bool MemoryKeychain::load_from(const std::string& path) {
  std::ifstream in(path);
  if (!in) return false;
  std::map<std::pair<std::string, std::string>, std::vector<std::uint8_t>> items;
  std::string service, account, secret;
  while (in >> service >> account >> secret) {
    auto s = from_hex(service), a = from_hex(account), v = from_hex(secret);
    if (!s || !a || !v) return false;
    items[{*s, *a}] = std::vector<std::uint8_t>(v->begin(), v->end());
  }
  std::lock_guard lock(mutex_);
  items_ = std::move(items);
  return true;
}

std::size_t MemoryKeychain::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}
std::size_t MemoryKeychain::stores() const {
  std::lock_guard lock(mutex_);
  return stores_;
}
std::size_t MemoryKeychain::deletes() const {
  std::lock_guard lock(mutex_);
  return deletes_;
}

}  // namespace tamberlyn::test

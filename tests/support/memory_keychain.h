// An in-memory keychain for tests, with faults on command: fail the next N reads, stores or
// deletes (as Unavailable or Failed), be unavailable altogether, report a store as done while
// keeping the old secret, or hand back altered bytes on read. Thread-safe.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/keychain.h"

namespace tamberlyn::test {

class MemoryKeychain final : public platform::Keychain {
 public:
  using Kind = platform::KeychainErrorKind;

  std::expected<std::optional<SecretBytes>, platform::KeychainError> read_item(
      std::string_view service, std::string_view account) override;
  std::expected<void, platform::KeychainError> store_item(
      std::string_view service, std::string_view account,
      std::span<const std::uint8_t> secret) override;
  std::expected<bool, platform::KeychainError> delete_item(std::string_view service,
                                                           std::string_view account) override;

  // Faults. Each counter is used up one call at a time: the first `after` calls succeed, the
  // `n` that follow fail.
  void fail_next_reads(std::size_t n, Kind kind = Kind::Unavailable, std::size_t after = 0);
  void fail_next_stores(std::size_t n, Kind kind = Kind::Unavailable, std::size_t after = 0);
  void fail_next_deletes(std::size_t n, Kind kind = Kind::Unavailable, std::size_t after = 0);
  // Every operation answers Unavailable while set.
  void set_unavailable(bool unavailable);
  // The next N stores report success but leave the item as it was.
  void drop_next_stores(std::size_t n);
  // The next N reads of an existing item return its bytes with the last one flipped (or one
  // extra byte when the item is empty).
  void alter_next_reads(std::size_t n);

  // Direct access, bypassing faults and counters.
  std::optional<std::vector<std::uint8_t>> peek(const std::string& service,
                                                const std::string& account) const;
  void put(const std::string& service, const std::string& account,
           std::vector<std::uint8_t> secret);
  bool erase(const std::string& service, const std::string& account);
  // The accounts of a service that hold an item.
  std::vector<std::string> accounts(const std::string& service) const;

  // The items as a file and back, so that a child process can share a parent's keychain.
  bool save_to(const std::string& path) const;
  bool load_from(const std::string& path);

  // Calls made, faulty ones included.
  std::size_t reads() const;
  std::size_t stores() const;
  std::size_t deletes() const;

 private:
  struct Fault {
    std::size_t after = 0;
    std::size_t count = 0;
    Kind kind = Kind::Unavailable;
  };
  // True (and the error set) when the call must fail.
  bool take_fault(Fault& fault, platform::KeychainError& error);

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::vector<std::uint8_t>> items_;
  Fault read_fault_, store_fault_, delete_fault_;
  bool unavailable_ = false;
  std::size_t dropped_stores_ = 0;
  std::size_t altered_reads_ = 0;
  std::size_t reads_ = 0, stores_ = 0, deletes_ = 0;
};

}  // namespace tamberlyn::test

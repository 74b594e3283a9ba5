#include "common/bytes.h"

#include <sodium.h>

namespace tamberlyn {

void secure_wipe(void* p, std::size_t n) noexcept {
  if (p != nullptr && n != 0) sodium_memzero(p, n);
}

bool Key32::is_zero() const noexcept { return sodium_is_zero(bytes_.data(), bytes_.size()) == 1; }

void drop_zeroizing_bytes(std::vector<std::uint8_t>& bytes) noexcept {
  // Wipe the whole capacity: bytes past size() may still hold an earlier, longer content.
  secure_wipe(bytes.data(), bytes.capacity());
  std::vector<std::uint8_t>().swap(bytes);
}

void drop_zeroizing_bytes(std::string& text) noexcept {
  // capacity() excludes the terminator; short strings sit in the object and are wiped too.
  secure_wipe(text.data(), text.capacity() + 1);
  std::string().swap(text);
}

}  // namespace tamberlyn

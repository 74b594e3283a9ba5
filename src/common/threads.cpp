#include "common/threads.h"

#include <pthread.h>

#include <utility>

namespace tamberlyn {

namespace {
constexpr std::string_view kLongPrefix = "tamberlyn-";
constexpr std::string_view kShortPrefix = "tmbl-";
constexpr std::size_t kMaxNameBytes = 15;  // the kernel's 16 bytes less the terminator
}  // namespace

std::string linux_thread_name(std::string_view name) {
  std::string out;
  if (name.starts_with(kLongPrefix)) {
    out.append(kShortPrefix);
    name.remove_prefix(kLongPrefix.size());
  }
  out.append(name);
  if (out.size() > kMaxNameBytes) {
    std::size_t cut = kMaxNameBytes;
    // Step back over continuation bytes so the name stays valid UTF-8.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out;
}

std::thread spawn_named_thread(std::string name, std::function<void()> body) {
  return std::thread([name = linux_thread_name(name), body = std::move(body)]() mutable {
    // Naming is cosmetic: a failure must not keep the work from running.
    (void)pthread_setname_np(pthread_self(), name.c_str());
    body();
  });
}

}  // namespace tamberlyn

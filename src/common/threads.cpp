#include "common/threads.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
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

unsigned usable_cores() {
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) != 0) return hardware;
  return std::clamp(static_cast<unsigned>(CPU_COUNT(&set)), 1u, hardware);
}

}  // namespace tamberlyn

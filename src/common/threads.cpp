#include "common/threads.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <memory>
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
  enum : int { kNaming, kNamed, kUnnamed };
  // The parent names the thread through its handle, so nobody (a caller reading /proc, a test)
  // can see it unnamed once this returns; the new thread waits for that, so `body` sees its
  // own name too. The state is shared: the parent may return while the thread still reads it.
  auto state = std::make_shared<std::atomic<int>>(kNaming);
  std::string shown = linux_thread_name(name);
  std::thread thread([state, shown, body = std::move(body)]() mutable {
    state->wait(kNaming);
    // Without /proc the parent cannot name another thread; a thread can always name itself.
    if (state->load() == kUnnamed) (void)pthread_setname_np(pthread_self(), shown.c_str());
    body();
  });
  // Naming is cosmetic: a failure must not keep the work from running.
  const bool named = pthread_setname_np(thread.native_handle(), shown.c_str()) == 0;
  state->store(named ? kNamed : kUnnamed);
  state->notify_one();
  return thread;
}

unsigned usable_cores() {
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) != 0) return hardware;
  return std::clamp(static_cast<unsigned>(CPU_COUNT(&set)), 1u, hardware);
}

}  // namespace tamberlyn

// Starts with a given memory-lock limit (argv[1], bytes), as a given user (argv[2], 0 keeps
// root), with a given number of bytes already locked by someone else (argv[3]), then makes a
// key and a password and prints one line: the lock budget, the bytes locked, whether each sits
// in locked pages left out of dumps, and whether both kept their content.
#include <grp.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/bytes.h"
#include "common/locked_pages.h"
#include "common/smaps.h"

int main(int argc, char** argv) {
  using namespace tamberlyn;
  if (argc != 4) return 2;
  const rlim_t limit = std::strtoull(argv[1], nullptr, 10);
  const auto uid = static_cast<uid_t>(std::strtoul(argv[2], nullptr, 10));
  const std::size_t prefill = std::strtoull(argv[3], nullptr, 10);
  const struct rlimit lock_limit{limit, limit};
  if (::setrlimit(RLIMIT_MEMLOCK, &lock_limit) != 0) return 3;
  // Root locks past any limit; another user is held to it.
  if (uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) {
    return 4;
  }
  if (prefill != 0) {
    void* other = ::mmap(nullptr, prefill, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                         -1, 0);
    // The call itself: the sanitizers' runtime answers mlock with success and locks nothing.
    if (other == MAP_FAILED || ::syscall(SYS_mlock, other, prefill) != 0) return 5;
  }
  Key32 key;
  std::fill(key.data(), key.data() + key.size(), 0xA5);
  constexpr std::string_view kPassword = "probe-password-Kx81";
  SecretBytes password(as_bytes(kPassword));
  password.append(as_bytes(kPassword));
  const bool kept = std::all_of(key.data(), key.data() + 32, [](auto b) { return b == 0xA5; }) &&
                    password.view().substr(0, kPassword.size()) == kPassword &&
                    password.view().substr(kPassword.size()) == kPassword;
  const auto locked = [](const void* p) {
    const test::Mapping m = test::mapping_of("/proc/self/smaps", p);
    return m.found && m.locked_kb > 0 && m.has_flag("lo") && m.has_flag("dd");
  };
  const locked_pages::Usage usage = locked_pages::usage();
  std::printf("budget=%zu locked=%zu key=%d password=%d kept=%d\n", usage.budget_bytes,
              usage.locked_bytes, locked(key.data()) ? 1 : 0, locked(password.data()) ? 1 : 0,
              kept ? 1 : 0);
  return 0;
}

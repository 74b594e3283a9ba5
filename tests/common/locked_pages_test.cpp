#include "common/locked_pages.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/smaps.h"

namespace tamberlyn {
namespace {

test::Mapping mapping_of(const void* p) { return test::mapping_of("/proc/self/smaps", p); }

bool in_locked_undumped_pages(const void* p) {
  const test::Mapping m = mapping_of(p);
  return m.found && m.locked_kb > 0 && m.has_flag("lo") && m.has_flag("dd");
}

std::size_t memlock_limit() {
  struct rlimit limit{};
  EXPECT_EQ(::getrlimit(RLIMIT_MEMLOCK, &limit), 0);
  return limit.rlim_cur;
}

TEST(LockedPages, KeysAndPasswordsSitInLockedPagesLeftOutOfDumps) {
  if (memlock_limit() < 2 * 4096) GTEST_SKIP() << "this process may lock no memory";
  Key32 root;
  const Key32 copy = root;
  SecretBytes password(as_bytes("correct-horse-battery-staple"));
  SecretBytes grown;
  for (int i = 0; i < 40; ++i) grown.append(as_bytes("typed-"));  // moves between blocks
  for (const void* p : {static_cast<const void*>(root.data()), static_cast<const void*>(copy.data()),
                        static_cast<const void*>(password.data()),
                        static_cast<const void*>(grown.data())}) {
    EXPECT_TRUE(in_locked_undumped_pages(p)) << mapping_of(p).flags;
  }
  const locked_pages::Usage usage = locked_pages::usage();
  EXPECT_GT(usage.locked_bytes, 0u);
  EXPECT_LE(usage.locked_bytes, usage.budget_bytes);
  EXPECT_LE(usage.budget_bytes, memlock_limit() / 2);
}

// The decrypted document and media are megabytes: they stay in ordinary memory.
TEST(LockedPages, LargeBuffersStayInOrdinaryMemory) {
  SecretBytes body(std::size_t{1} << 20);
  SecretBytes past(locked_pages::kMaxBlockBytes + 1);
  EXPECT_FALSE(mapping_of(body.data()).has_flag("lo"));
  EXPECT_FALSE(mapping_of(past.data()).has_flag("lo"));
}

TEST(LockedPages, BuffersLeaveHalfTheBudgetToKeys) {
  const locked_pages::Usage usage = locked_pages::usage();
  if (usage.budget_bytes == 0) GTEST_SKIP() << "this process may lock no memory";
  std::vector<void*> taken;
  while (void* p = locked_pages::allocate(locked_pages::kMaxBlockBytes,
                                          locked_pages::Claim::Buffer)) {
    taken.push_back(p);
  }
  EXPECT_LE(taken.size() * locked_pages::kMaxBlockBytes, usage.budget_bytes / 2);
  {
    Key32 key;
    EXPECT_TRUE(in_locked_undumped_pages(key.data()));
    // Nothing is left for buffers, so a password falls back to the heap and still works.
    SecretBytes password(as_bytes("after-the-budget"));
    EXPECT_EQ(password.view(), "after-the-budget");
  }
  for (void* p : taken) {
    EXPECT_TRUE(locked_pages::release(p, locked_pages::kMaxBlockBytes,
                                      locked_pages::Claim::Buffer));
  }
  int heap_byte = 0;
  EXPECT_FALSE(locked_pages::release(&heap_byte, 32, locked_pages::Claim::Key));
}

TEST(LockedPages, ReleasedBlocksAreWipedBeforeTheyAreHandedOutAgain) {
  if (locked_pages::usage().budget_bytes == 0) GTEST_SKIP() << "this process may lock no memory";
  const std::uint8_t* where = nullptr;
  {
    Key32 key;
    std::fill(key.data(), key.data() + key.size(), 0x5A);
    where = key.data();
  }
  // The block last given back is the first handed out again.
  auto* again = static_cast<std::uint8_t*>(locked_pages::allocate(32, locked_pages::Claim::Key));
  ASSERT_EQ(again, where);
  EXPECT_TRUE(std::all_of(again, again + 32, [](auto b) { return b == 0; }));
  locked_pages::release(again, 32, locked_pages::Claim::Key);
}

struct Start {
  const char* what;
  std::size_t limit;
  unsigned uid;
  std::size_t already_locked;
  bool locked;
};

// A fresh process each time: the pool reads the limit once, at first use.
TEST(LockedPages, FallsBackQuietlyWhereNothingMoreMayBeLocked) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start the probe as another user";
  const Start starts[] = {
      {"no lock allowed", 0, 0, 0, false},
      {"limit spent by someone else", 64 << 10, 65534, 64 << 10, false},
      {"room left", 64 << 10, 65534, 0, true},
  };
  for (const Start& s : starts) {
    SCOPED_TRACE(s.what);
    const std::string command = std::string("'") + TAMBERLYN_LOCKED_PAGES_PROBE + "' " +
                                std::to_string(s.limit) + " " + std::to_string(s.uid) + " " +
                                std::to_string(s.already_locked);
    FILE* out = ::popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, out) != nullptr;
    EXPECT_EQ(::pclose(out), 0);
    ASSERT_TRUE(read);
    std::size_t budget = 0;
    std::size_t locked = 0;
    int key = -1;
    int password = -1;
    int kept = -1;
    ASSERT_EQ(std::sscanf(line, "budget=%zu locked=%zu key=%d password=%d kept=%d", &budget,
                          &locked, &key, &password, &kept),
              5)
        << line;
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(budget, s.limit / 2);
    EXPECT_EQ(key, s.locked ? 1 : 0);
    EXPECT_EQ(password, s.locked ? 1 : 0);
    EXPECT_EQ(locked > 0, s.locked);
  }
}

}  // namespace
}  // namespace tamberlyn

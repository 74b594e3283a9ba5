#include "common/threads.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

namespace tamberlyn {
namespace {

TEST(ThreadName, ShortensThePrefixThenCutsTo15Bytes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"tamberlyn-auto-lock", "tmbl-auto-lock"},
      {"tamberlyn-clipboard-clear", "tmbl-clipboard-"},
      {"tamberlyn-", "tmbl-"},
      {"worker", "worker"},
      {"a-very-long-thread-name", "a-very-long-thr"},
      {"xtamberlyn-io", "xtamberlyn-io"},
      {"tamberlyn-\xED\x95\x9C\xED\x95\x9C\xED\x95\x9C",
       "tmbl-\xED\x95\x9C\xED\x95\x9C\xED\x95\x9C"},
      // 5 + 3 * 4 = 17 bytes: the last character would be split, so it goes whole.
      {"tamberlyn-\xED\x95\x9C\xED\x95\x9C\xED\x95\x9C\xED\x95\x9C",
       "tmbl-\xED\x95\x9C\xED\x95\x9C\xED\x95\x9C"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(linux_thread_name(in), out) << in;
    EXPECT_LE(linux_thread_name(in).size(), 15u);
  }
}

TEST(ThreadName, VisibleInsideTheThread) {
  std::string seen;
  bool ran = false;
  std::thread t = spawn_named_thread("tamberlyn-auto-lock", [&] {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    seen = name;
    ran = true;
  });
  t.join();
  EXPECT_TRUE(ran);
  EXPECT_EQ(seen, "tmbl-auto-lock");
}

// The starting thread reads the name through the handle (from /proc, as ps does) as soon as the
// start returns. It is kept to one processor, as on a loaded machine: the new threads share it
// and rarely run before their parent reads.
TEST(ThreadName, VisibleToOthersOnceTheStartReturns) {
  std::vector<std::string> seen;
  std::thread parent([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof(one), &one), 0);
    std::atomic<bool> release = false;
    std::vector<std::thread> started;
    for (int i = 0; i < 20; ++i) {
      started.push_back(
          spawn_named_thread("tamberlyn-clipboard-clear", [&] { release.wait(false); }));
      char name[16] = {};
      pthread_getname_np(started.back().native_handle(), name, sizeof(name));
      seen.emplace_back(name);
    }
    release = true;
    release.notify_all();
    for (std::thread& t : started) t.join();
  });
  parent.join();
  EXPECT_EQ(seen, std::vector<std::string>(20, "tmbl-clipboard-"));
}

}  // namespace
}  // namespace tamberlyn

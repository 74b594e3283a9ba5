#include "common/threads.h"

#include <pthread.h>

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

}  // namespace
}  // namespace tamberlyn

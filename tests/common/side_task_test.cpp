#include "common/side_task.h"

#include <gtest/gtest.h>

#include <new>
#include <thread>

namespace tamberlyn::vault {
namespace {

TEST(SideTask, HandsOverTheResultOrTheException) {
  SideTask<std::thread::id> task("tamberlyn-test", [] { return std::this_thread::get_id(); });
  EXPECT_NE(task.take(), std::this_thread::get_id());

  SideTask<int> failing("tamberlyn-test", []() -> int { throw std::bad_alloc(); });
  EXPECT_THROW(failing.take(), std::bad_alloc);

  // A task whose result is never taken is still waited for.
  int touched = 0;
  {
    SideTask<int> ignored("tamberlyn-test", [&touched] { return ++touched; });
  }
  EXPECT_EQ(touched, 1);
}

}  // namespace
}  // namespace tamberlyn::vault

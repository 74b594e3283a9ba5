// The poisoned mutex: an exception that leaves a holder's scope poisons the mutex for good;
// an exception caught inside the scope, a normal exit or a moved guard does not.
#include "common/poison_mutex.h"

#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tamberlyn {
namespace {

struct Pinned {
  explicit Pinned(int v) : value(v) {}
  Pinned(const Pinned&) = delete;
  int value;
};

TEST(PoisonMutex, AHolderUnwindingPoisonsEveryLaterLock) {
  PoisonMutex<std::vector<int>> mutex;
  {
    auto guard = mutex.lock();
    ASSERT_TRUE(guard);
    (*guard)->push_back(1);
  }
  EXPECT_FALSE(mutex.poisoned());
  EXPECT_THROW(
      {
        auto guard = mutex.lock();
        (*guard)->push_back(2);
        throw std::runtime_error("half done");
      },
      std::runtime_error);
  EXPECT_TRUE(mutex.poisoned());
  EXPECT_FALSE(mutex.lock());
  EXPECT_FALSE(mutex.lock());  // and stays so
}

TEST(PoisonMutex, ExceptionsThatDoNotLeaveTheHolderAreHarmless) {
  PoisonMutex<int> mutex;
  {
    auto guard = mutex.lock();
    try {
      throw std::runtime_error("handled inside");
    } catch (const std::runtime_error&) {
    }
  }
  EXPECT_FALSE(mutex.poisoned());

  // A lock taken while another exception is already in flight (a destructor during unwinding)
  // and released normally within it does not poison.
  struct LocksInDestructor {
    PoisonMutex<int>& m;
    ~LocksInDestructor() {
      auto guard = m.lock();
      if (guard) ++**guard;
    }
  };
  try {
    LocksInDestructor locker{mutex};
    throw std::runtime_error("outer");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(mutex.poisoned());

  // A guard moved out of its scope poisons only through its new holder.
  auto moved = [&] {
    auto guard = mutex.lock();
    return std::move(*guard);
  }();
  EXPECT_EQ(*moved, 1);
}

TEST(PoisonMutex, HoldsAValueInPlaceAndSerialisesHolders) {
  PoisonMutex<Pinned> pinned(std::in_place, 7);
  EXPECT_EQ((*pinned.lock())->value, 7);

  PoisonMutex<long> counter;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10'000; ++i) ++**counter.lock();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(**counter.lock(), 40'000);

  // try_lock gives nothing while another holder has the value, and waits for nobody.
  auto held = counter.lock();
  std::thread([&] { EXPECT_FALSE(counter.try_lock()); }).join();
  held.reset();
  EXPECT_TRUE(counter.try_lock());
}

}  // namespace
}  // namespace tamberlyn

// The default GLib main context turned from a test's own thread.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace tamberlyn::test {

// Turns the default main context until `done` holds or `limit` has passed; whether it held.
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2'000);
  }
  return true;
}

}  // namespace tamberlyn::test

// A wait on what a test's program or server does anyway, instead of a guess
// at how long a step takes.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

// The time of a hang, never of a step on a busy machine.
constexpr std::chrono::seconds kHangTime{30};

// Waits until event() holds, looking every few milliseconds; false once
// kHangTime has passed first.
inline bool wait_until(const std::function<bool()>& event) {
  const auto deadline = std::chrono::steady_clock::now() + kHangTime;
  while (!event()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace test_support

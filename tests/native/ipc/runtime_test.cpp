/*
 * Checks that a task runtime keeps to its thread limit, queues the tasks beyond it, and reports a
 * thread that can't start. The tasks block in a Gate, so the running and queued counts hold still
 * while they are compared. A test spawns, waits on the gate's counters, checks the runtime, then
 * releases the gate.
 */
#include "apps/desktop/native/ipc/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

using namespace vask::app;
using namespace std::chrono_literals;

// Holds every task until released.
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  bool open = false;
  int running = 0;
  int finished = 0;

  void pass() {
    std::unique_lock guard(lock);
    // Counts entries and is never lowered, so it ends at 10 after ten tasks even though three ran
    // at a time.
    ++running;
    changed.notify_all();
    changed.wait(guard, [&] { return open; });
    ++finished;
    changed.notify_all();
  }
  void release() {
    std::lock_guard guard(lock);
    open = true;
    changed.notify_all();
  }
  template <class Predicate>
  bool wait_for(Predicate predicate) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, 10s, predicate);
  }
};

TEST(TaskRuntime, TasksPastTheBoundWaitForAFreeWorkerAndAllRun) {
  Gate gate;
  {
    TaskRuntime runtime(3);
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(runtime.spawn([&] { gate.pass(); }));
    // Waits until all three workers are blocked; before that, the queue could still hold more than
    // 10 - 3 = 7 tasks.
    ASSERT_TRUE(gate.wait_for([&] { return gate.running == 3; }));
    EXPECT_EQ(runtime.threads(), 3u);
    EXPECT_EQ(runtime.queued(), 7u);
    gate.release();
    ASSERT_TRUE(gate.wait_for([&] { return gate.finished == 10; }));
  }
  EXPECT_EQ(gate.running, 10);
}

TEST(TaskRuntime, AThreadThatCannotStartFailsOnlyThatTask) {
  struct Case {
    const char* name;
    int threads_before_failure;  // starts that succeed before every later one fails
    bool refused;                // the task after them is refused
  };
  const Case cases[] = {
      {"no worker at all", 0, true},
      {"a worker already running takes the task later", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Gate gate;
    int starts = 0;
    TaskRuntime runtime(8, [&](std::function<void()> body) {
      // Counts attempts, not successes: with a limit of 1, attempt 0 starts a thread and attempt 1
      // throws.
      if (starts++ >= c.threads_before_failure) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      std::thread(std::move(body)).detach();
    });
    for (int i = 0; i < c.threads_before_failure; ++i) ASSERT_FALSE(runtime.spawn([&] { gate.pass(); }));
    ASSERT_TRUE(gate.wait_for([&] { return gate.running == c.threads_before_failure; }));
    std::atomic<bool> ran{false};
    const auto refused = runtime.spawn([&] { ran = true; });
    EXPECT_EQ(refused.has_value(), c.refused);
    if (refused) EXPECT_NE(refused->find("Couldn't start a worker thread"), std::string::npos) << *refused;
    gate.release();
    if (!c.refused) {
      // The second task doesn't touch the gate's counters, so it is polled: 1000 rounds of 10 ms
      // give it about 10 s.
      for (int i = 0; i < 1000 && !ran; ++i) std::this_thread::sleep_for(10ms);
      EXPECT_TRUE(ran);
    }
    ASSERT_TRUE(gate.wait_for([&] { return gate.finished == c.threads_before_failure; }));
    if (c.refused) EXPECT_FALSE(ran);
  }
}

}  // namespace

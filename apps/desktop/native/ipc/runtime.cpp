/*
 * Starts queued tasks in order of arrival on detached threads, which are created on demand up to a
 * limit and end after ten idle seconds. One mutex guards the queue, the counters and the stop
 * flag; workers release it while they wait or run a task.
 */
#include "apps/desktop/native/ipc/runtime.hpp"

#include <chrono>
#include <system_error>
#include <thread>

namespace vask::app {

namespace {
constexpr auto kIdleTimeout = std::chrono::seconds(10);

void start_detached(std::function<void()> body) { std::thread(std::move(body)).detach(); }
}  // namespace

TaskRuntime::TaskRuntime(std::size_t max_workers, ThreadStarter start_thread)
    : max_workers_(max_workers == 0 ? 1 : max_workers),
      start_thread_(start_thread ? std::move(start_thread) : ThreadStarter(start_detached)) {}

TaskRuntime::~TaskRuntime() {
  std::unique_lock guard(lock_);
  stopping_ = true;
  wake_.notify_all();
  // Detached threads can't be joined, so this waits for their count to reach zero. Workers look at
  // the queue before stopping_, so tasks already queued still run.
  drained_.wait(guard, [&] { return threads_ == 0; });
}

std::optional<std::string> TaskRuntime::spawn(std::function<void()> task) {
  std::lock_guard guard(lock_);
  queue_.push_back(std::move(task));
  // A notified worker counts as idle until it wakes. With one idle worker, a second quick spawn
  // sees 2 > 1 and starts a thread.
  if (queue_.size() <= idle_) {
    wake_.notify_one();
    return std::nullopt;
  }
  if (threads_ >= max_workers_) return std::nullopt;  // the next free worker takes it
  ++threads_;
  try {
    start_thread_([this] { work(); });
  } catch (const std::system_error& failure) {
    --threads_;
    // A running worker still drains the queue; with none the task would never run.
    if (threads_ > 0) return std::nullopt;
    // The lock is held since the push, so the last entry is still this task.
    queue_.pop_back();
    return std::string("Couldn't start a worker thread: ") + failure.what();
  }
  return std::nullopt;
}

std::size_t TaskRuntime::threads() const {
  std::lock_guard guard(lock_);
  return threads_;
}

std::size_t TaskRuntime::queued() const {
  std::lock_guard guard(lock_);
  return queue_.size();
}

void TaskRuntime::work() {
  std::unique_lock guard(lock_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      const bool woke = wake_.wait_for(guard, kIdleTimeout, [&] { return !queue_.empty() || stopping_; });
      --idle_;
      if (!woke) break;
      continue;
    }
    auto task = std::move(queue_.front());
    queue_.pop_front();
    guard.unlock();
    task();
    guard.lock();
  }
  --threads_;
  if (threads_ == 0) drained_.notify_all();
}

}  // namespace vask::app

#include "apps/desktop/native/ipc/runtime.hpp"

#include <chrono>
#include <thread>

namespace vask::app {

namespace {
constexpr auto kIdleTimeout = std::chrono::seconds(10);
}

TaskRuntime::~TaskRuntime() {
  std::unique_lock guard(lock_);
  stopping_ = true;
  wake_.notify_all();
  drained_.wait(guard, [&] { return threads_ == 0; });
}

void TaskRuntime::spawn(std::function<void()> task) {
  std::lock_guard guard(lock_);
  queue_.push_back(std::move(task));
  if (idle_ > 0) {
    wake_.notify_one();
    return;
  }
  ++threads_;
  std::thread([this] { work(); }).detach();
}

std::size_t TaskRuntime::threads() const {
  std::lock_guard guard(lock_);
  return threads_;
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

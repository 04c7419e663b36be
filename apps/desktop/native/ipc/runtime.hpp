// The asynchronous run time: a pool of worker threads that grows while every worker is busy
// and lets idle workers go, so a blocking command never waits for another one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace vask::app {

class TaskRuntime {
 public:
  TaskRuntime() = default;
  ~TaskRuntime();  // waits for running tasks; queued tasks still run
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Any thread. Runs `task` detached on a worker thread.
  void spawn(std::function<void()> task);

  std::size_t threads() const;

 private:
  void work();

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace vask::app

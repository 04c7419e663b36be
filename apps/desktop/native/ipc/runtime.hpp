// The asynchronous run time: a pool of worker threads that grows while every worker is busy
// and lets idle workers go, so a blocking command never waits for another one. The pool has a
// bound; past it tasks wait in a queue for the next free worker.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace vask::app {

// Workers the pool keeps at most when nothing else is given.
inline constexpr std::size_t kMaxWorkers = 64;

class TaskRuntime {
 public:
  // Starts one detached thread running the body; throws std::system_error as std::thread does.
  using ThreadStarter = std::function<void(std::function<void()>)>;

  explicit TaskRuntime(std::size_t max_workers = kMaxWorkers, ThreadStarter start_thread = {});
  ~TaskRuntime();  // waits for running tasks; queued tasks still run
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Any thread. Runs `task` detached on a worker thread, or queues it when the pool is full.
  // Answers the reason when no worker can take it (a thread couldn't be started and none is
  // running); the task is then dropped unrun.
  std::optional<std::string> spawn(std::function<void()> task);

  std::size_t threads() const;
  std::size_t queued() const;

 private:
  void work();

  const std::size_t max_workers_;
  const ThreadStarter start_thread_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace vask::app

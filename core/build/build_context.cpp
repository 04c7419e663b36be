#include "core/build/build_context.hpp"

#include <thread>

#include "core/build/preamble_format.hpp"

namespace vask {

namespace {
// Set on a format thread, whose last step may drop the last owner of its context.
thread_local bool on_format_worker = false;
}  // namespace

void start_format_worker(const std::shared_ptr<FormatState>& formats, std::function<void()> work) {
  {
    std::lock_guard hold(formats->lock);
    ++formats->workers;
  }
  const auto ended = [](FormatState& state) {
    {
      std::lock_guard hold(state.lock);
      --state.workers;
    }
    state.workers_ended.notify_all();
  };
  try {
    std::thread([formats, work = std::move(work), ended] {
      on_format_worker = true;
      try {
        work();
      } catch (...) {
        ended(*formats);
        throw;
      }
      ended(*formats);
    }).detach();
  } catch (...) {
    ended(*formats);
    throw;
  }
}

BuildContext::~BuildContext() {
  stop_format_builds(*formats);
  // Stopped, each ends within moments: its child is killed and no new one starts. A context
  // dropped on a format thread itself doesn't wait for that thread.
  const int self = on_format_worker ? 1 : 0;
  std::unique_lock hold(formats->lock);
  formats->workers_ended.wait_for(hold, std::chrono::seconds(10), [&] { return formats->workers <= self; });
}

}  // namespace vask

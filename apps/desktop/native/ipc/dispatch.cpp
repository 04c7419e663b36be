/*
 * Finds the row for a call's name, then runs its handler in place or queues it on the worker pool,
 * and sends the result through the call's reply. Both paths use run_command, which turns a missing
 * handler or an exception into a failure answer, so a handler's exception reaches neither the main
 * loop nor a worker thread.
 */
#include "apps/desktop/native/ipc/dispatch.hpp"

#include <exception>

namespace vask::app {

Answer run_command(const CommandTable::Row& row, CommandCall& call, AppHandle& app, SharedStates& states) {
  if (!row.handler) return Answer::message(unbuilt_message(call.name));
  try {
    CommandContext context(call, app, states);
    return row.handler(context);
  } catch (const CommandFailure& failure) {
    return Answer::failure(failure.value);
  } catch (const std::exception& fault) {
    // An unexpected fault ends only this call.
    return Answer::message("task " + call.name + " panicked with message \"" + fault.what() + "\"");
  } catch (...) {
    return Answer::message("task " + call.name + " panicked");
  }
}

TaskRuntime& Dispatcher::runtime() {
  if (!runtime_) runtime_ = std::make_unique<TaskRuntime>();
  return *runtime_;
}

bool Dispatcher::dispatch_command(CommandCall call) {
  const CommandTable::Row* row = table_.find(call.name);
  if (row == nullptr) return false;
  if (row->spec->kind == CommandKind::quick) {
    Answer answer = run_command(*row, call, app_, states_);
    call.reply.answer(std::move(answer));
    return true;
  }
  // Copied before the call moves into the task. Both copies share one answered flag, so a refused
  // spawn can still be answered here.
  Reply reply = call.reply;
  auto refused = runtime().spawn([row, call = std::move(call), this]() mutable {
    Answer answer = run_command(*row, call, app_, states_);
    call.reply.answer(std::move(answer));
  });
  if (refused) reply.answer(Answer::message(*refused));
  return true;
}

}  // namespace vask::app

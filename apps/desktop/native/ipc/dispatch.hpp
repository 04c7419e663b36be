// dispatch_command: matches a call to its command, runs quick commands in place on the main
// thread and asynchronous ones as tasks, and answers each call exactly once.
#pragma once

#include <memory>

#include "apps/desktop/native/ipc/command_table.hpp"
#include "apps/desktop/native/ipc/runtime.hpp"

namespace vask::app {

class Dispatcher {
 public:
  Dispatcher(const CommandTable& table, AppHandle& app, SharedStates& states)
      : table_(table), app_(app), states_(states) {}

  // Main thread. False when the name matches no command; the call is left unanswered and
  // the shell answers "Command {name} not found".
  bool dispatch_command(CommandCall call);

  static std::string not_found_message(std::string_view name) {
    return "Command " + std::string(name) + " not found";
  }

 private:
  TaskRuntime& runtime();

  const CommandTable& table_;
  AppHandle& app_;
  SharedStates& states_;
  std::unique_ptr<TaskRuntime> runtime_;  // created on first use
};

// Runs a command body and turns what it throws into the call's failure. Exposed for tests.
Answer run_command(const CommandTable::Row& row, CommandCall& call, AppHandle& app, SharedStates& states);

}  // namespace vask::app

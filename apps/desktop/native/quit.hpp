// Ending the program: quit_app confirms the quit the front end asked the user about, and the
// exit stops a running build first.
#pragma once

#include "apps/desktop/native/ipc/command_table.hpp"
#include "apps/desktop/native/states.hpp"

namespace vask::app {

void register_quit_commands(CommandTable& table);

// Main thread, at exit: takes the running build's handle and cancels it.
void cancel_running_build(AppState& state);

}  // namespace vask::app

// Ending the program: quit_app confirms the quit the front end asked the user about.
#pragma once

#include "apps/desktop/native/ipc/command_table.hpp"
#include "apps/desktop/native/app/states.hpp"

namespace vask::app {

void register_quit_commands(CommandTable& table);

}  // namespace vask::app

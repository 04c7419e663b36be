// Fills the command table with every module's handlers; called once at start.
#pragma once

#include "apps/desktop/native/ipc/command_table.hpp"

namespace vask::app {

void register_commands(CommandTable& table);

}  // namespace vask::app

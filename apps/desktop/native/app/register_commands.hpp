// Fills the command table with every module's handlers; called once at start.
#pragma once

#include "apps/desktop/native/ipc/command_table.hpp"

namespace vask::app {

// `automation`: the program runs under test control, and the seams that change what it
// trusts are honoured.
void register_commands(CommandTable& table, bool automation = false);

}  // namespace vask::app

// The 23 Git commands: argument decoding, locating git, the lock of local commands and the
// cancel flag of network ones, and every failure answered as a GitError object.
#pragma once

#include "apps/desktop/native/ipc/command_table.hpp"

namespace vask::app {

void register_git_commands(CommandTable& table);

}  // namespace vask::app

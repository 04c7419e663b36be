// The submission commands: the plan of a project's package, and its ZIP archive.
#pragma once

#include "apps/desktop/native/ipc/command_table.hpp"

namespace vask::app {

// submission_plan, submission_write; both run on the blocking pool.
void register_submission_commands(CommandTable& table);

}  // namespace vask::app

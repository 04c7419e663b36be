// The quick commands of the shell that hand start-up facts to the front end.
#pragma once

#include <optional>
#include <string>

#include "apps/desktop/native/ipc/command_table.hpp"

namespace vask::app {

void register_shell_commands(CommandTable& table);

// VASK_DOCUMENTS_DIR when it names a directory, else the XDG documents folder, else home.
std::optional<std::string> documents_dir();

}  // namespace vask::app

// Cleaning build output: the running build is cancelled and the build and shadow folders of
// the project are removed, so that the next build starts from nothing.
#pragma once

#include <cstdint>
#include <filesystem>

#include "apps/desktop/native/ipc/command_table.hpp"
#include "core/base/result.hpp"

namespace vask::app {

// Bytes of the regular files below `folder`, links not followed; what can't be read counts 0.
std::uint64_t folder_size(const std::filesystem::path& folder);

// Removes .vask/build and .vask/shadow of the canonical project folder and returns the bytes
// they held. A .vask that is a link is refused with a message naming it, wherever it leads.
Result<std::uint64_t> remove_build_output(const std::filesystem::path& project);

void register_clean_commands(CommandTable& table);

}  // namespace vask::app

// The project's basic file commands: open_project (listing and main file), read_text and
// write_text for sources, read_figure and read_output for figures and build output.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "apps/desktop/native/ipc/command_table.hpp"
#include "core/base/result.hpp"

namespace vask::app {

// Largest figure read_figure hands out: 32 MiB.
inline constexpr std::uintmax_t figure_size_limit = 33554432;
// `read_text` refuses larger files before reading them.
inline constexpr std::uintmax_t text_size_limit = 67108864;
// Largest build output read_output hands out: 256 MiB. A build makes its PDF from the project's
// sources and figures; a thesis with hundreds of full-page photographs stays well below this,
// and a larger file in .vask/build came from elsewhere (the page would hold it several times).
inline constexpr std::uintmax_t output_size_limit = 268435456;

// Writes `bytes` to ".{name}.saving" beside `target` (replace_file_bytes), flushes it, renames
// it over `target` and flushes the folder. On failure the temporary is removed and `target` is
// as it was; the error is the failing step's "{description} (os error {n})".
Result<Unit> write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Registers the five handlers. Thread: start-up.
void register_workspace_commands(CommandTable& table);

}  // namespace vask::app

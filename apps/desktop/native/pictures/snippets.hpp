// The picture command `snippet_render` and the renderer's shared state: one render context per
// TeX installation, kept between requests so that plans, formats and results are reused.
#pragma once

#include <memory>
#include <mutex>

#include "apps/desktop/native/build/compile.hpp"
#include "apps/desktop/native/ipc/command_table.hpp"
#include "core/pictures/context.hpp"

namespace vask::app {

// Empty until the first render; replaced when a render finds another TeX bin folder. Renders
// that still hold the old context finish on it.
struct SnippetStateRecord {
  std::mutex lock;
  std::shared_ptr<SnippetContext> context;  // guarded by lock
};

// The context for `bin_dir`: the stored one when its bin folder is the same, else a new one
// stored in its place. Any thread; the lock is held only for the choice.
std::shared_ptr<SnippetContext> snippet_context_for(SnippetStateRecord& state, const std::filesystem::path& bin_dir);

void register_snippet_commands(CommandTable& table, ToolLocator locator = {});

}  // namespace vask::app

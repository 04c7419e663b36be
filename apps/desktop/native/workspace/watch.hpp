// watch_start and watch_stop over the shared ProjectWatch, which sends project://changed to
// every window, and the written-file callback handed to the other writers into a project.
#pragma once

#include "apps/desktop/native/ipc/command_table.hpp"
#include "apps/desktop/native/app/states.hpp"
#include "core/workspace/project_watcher.hpp"

namespace vask::app {

inline constexpr std::string_view project_changed_event = "project://changed";

// What writers into a project call with the final path and the exact bytes before they write.
// Any thread, any number of times; the states outlive every writer.
// With `quiet_when_created`, files the writer creates aren't reported as created either.
vask::watch::WrittenFileCallback note_written_file_callback(SharedStates& states, bool quiet_when_created = false);

// Registers watch_start (asynchronous) and watch_stop (quick, main thread).
void register_watch_commands(CommandTable& table);

}  // namespace vask::app

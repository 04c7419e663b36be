// The history commands: store, list and read versions of a project's files in the local
// history kept in the application data folder, one store operation at a time per process.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "apps/desktop/native/app/app_handle.hpp"
#include "apps/desktop/native/ipc/command_table.hpp"
#include "core/history/history.hpp"
#include "core/base/result.hpp"

namespace vask::app {

// "<slug>-<hash>" for a canonical project path.
std::string history_folder_name(const std::filesystem::path& canonical_project);

// Any thread. The project's history location; touches no history file.
Result<HistoryLocation> history_location(const AppHandle& app, std::string_view project);

// Held around every store, list and read of the local history, for all projects.
std::mutex& history_lock();

void register_history_commands(CommandTable& table);

}  // namespace vask::app

// The global capture shortcut: the one the user wants, and the one the desktop holds now —
// nothing while the main window has the focus (the chord then reaches the page as a command).
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "apps/desktop/native/app/accelerator.hpp"
#include "apps/desktop/native/app/app_handle.hpp"
#include "apps/desktop/native/ipc/command_table.hpp"

namespace vask::app {

struct CaptureShortcutState {
  std::mutex wanted_lock;
  std::optional<Shortcut> wanted;      // set by capture_shortcut
  std::mutex registered_lock;
  std::optional<Shortcut> registered;  // what the desktop holds now
};

// Brings the registration in line with the main window's focus; the desktop's reason when it
// refuses.
std::optional<std::string> set_capture_shortcut(AppHandle& app, CaptureShortcutState& state, bool suspended);

// The command's body: `accelerator` trimmed, empty meaning none. `main_focused` is asked only
// after the new value is stored.
std::optional<std::string> change_capture_shortcut(AppHandle& app, CaptureShortcutState& state,
                                                   const std::optional<std::string>& accelerator);

void register_capture_commands(CommandTable& table);

}  // namespace vask::app

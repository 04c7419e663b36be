// The global capture shortcut: the user's choice, and what is registered with the desktop —
// nothing while the main window has the focus, the chosen shortcut otherwise.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "apps/desktop/native/app/app_handle.hpp"
#include "apps/desktop/native/ipc/command_table.hpp"

namespace vask::app {

struct CaptureShortcutState {
  std::mutex chosen_lock;
  std::optional<std::string> chosen;      // set by capture_shortcut
  std::mutex registered_lock;
  std::optional<std::string> registered;  // what the desktop holds now
};

// Brings the registration in line with the main window's focus; a message when the desktop
// refuses.
std::optional<std::string> set_capture_shortcut(AppHandle& app, CaptureShortcutState& state, bool main_focused);

void register_capture_commands(CommandTable& table);

}  // namespace vask::app

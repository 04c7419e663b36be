// The keyboard and menu integration commands. Other platforms hand their menus' key
// equivalents and the keyboard layout across; on Linux both only answer.
#pragma once

#include <string>
#include <vector>

#include "apps/desktop/native/ipc/command_table.hpp"
#include "core/json/decode.hpp"

namespace vask::app {

// One menu item's key equivalent: its menu path, its key and its modifiers.
struct MenuKey {
  std::vector<std::string> path;
  std::string key;
  std::vector<std::string> modifiers;
};

void register_keyboard_commands(CommandTable& table);

}  // namespace vask::app

namespace vask {
template <>
struct Decode<app::MenuKey> {
  static app::MenuKey from(const Json& value);
};
}  // namespace vask

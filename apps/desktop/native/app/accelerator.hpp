// Accelerator texts as the front end sends them ("Control+Shift+KeyK"): modifiers, then one
// physical key code name, read into a modifier set and an X key name.
#pragma once

#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace vask::app {

enum ShortcutModifier : unsigned {
  kShortcutSuper = 1,
  kShortcutControl = 2,
  kShortcutAlt = 4,
  kShortcutShift = 8,
};

struct Shortcut {
  unsigned modifiers = 0;
  std::string key;   // X keysym name: "k", "5", "F12", "Return", "bracketleft" …
  std::string text;  // the accelerator as given, for the desktop

  // The same chord, whatever the spelling.
  bool operator==(const Shortcut& other) const { return modifiers == other.modifiers && key == other.key; }
};

// Fails with a description of the fault ("there's no key called KeyÄ").
Result<Shortcut> parse_shortcut(std::string_view accelerator);

}  // namespace vask::app

// Desktop-wide shortcuts on X11: key grabs on the root window, with presses and releases
// told apart and handed to one handler. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace vask::app {

class GlobalShortcuts {
 public:
  using Handler = std::function<void(const std::string& accelerator, bool pressed)>;

  GlobalShortcuts() = default;
  ~GlobalShortcuts();
  GlobalShortcuts(const GlobalShortcuts&) = delete;
  GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

  void set_handler(Handler handler) { handler_ = std::move(handler); }

  // "Ctrl+Shift+K", "Alt+F9", "Super+Space" … Fails when the session has no X11, the text
  // names no key, or another program holds the combination.
  Status add(std::string_view accelerator);
  Status remove(std::string_view accelerator);

  // Called by the event filter.
  bool dispatch(unsigned keycode, unsigned modifiers, bool pressed);

 private:
  struct Grab {
    std::string accelerator;
    unsigned keycode;
    unsigned modifiers;
  };
  void ensure_filter();

  Handler handler_;
  std::vector<Grab> grabs_;
  bool filtering_ = false;
};

// The key and modifier mask an accelerator names, or an error (exposed for tests).
struct ParsedAccelerator {
  std::string key;       // X keysym name
  unsigned modifiers;    // X modifier mask
};
Result<ParsedAccelerator> parse_accelerator(std::string_view accelerator);

}  // namespace vask::app

// What command bodies may ask of the running application: events to the windows, work posted
// to the main thread, the application's folders. The shell implements it; tests fake it.
#pragma once

#include <filesystem>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/decode.hpp"
#include "core/base/result.hpp"

namespace vask::app {

// A clipboard image: `height` rows of `width` * 4 bytes of RGBA, empty when only the size was asked.
struct ClipboardImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string rgba;
};

// A further window on a page of the front end; `init_script` runs before the page's own.
struct WindowRequest {
  std::string label;
  std::string page;
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  std::string init_script;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Any thread. Delivered on the main thread to every window's listeners of `event`.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // Any thread. To the window labelled `label` only; nothing when it is not open.
  virtual void emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;
  // Any thread. Runs `work` on the main thread, soon.
  virtual void run_on_main(std::function<void()> work) = 0;
  // $XDG_DATA_HOME/io.vask.app (created on demand by the callers that write there).
  virtual std::filesystem::path data_dir() const = 0;
  // $XDG_CACHE_HOME/io.vask.app; empty when the shell can't name it.
  virtual std::filesystem::path cache_dir() const { return {}; }
  // $XDG_CONFIG_HOME/io.vask.app
  virtual std::filesystem::path config_dir() const = 0;
  // The folder of the running executable, where the shipped programs live (binaries/).
  virtual std::filesystem::path executable_dir() const = 0;
  // Main thread. Ends the event loop; the process exits with `code`.
  virtual void exit(int code) = 0;

  // Main thread. The desktop-wide shortcuts (X11 key grabs); presses reach the shell's one
  // shortcut handler. Fails with the desktop's reason, e.g. when another program holds it.
  virtual Status register_global_shortcut(std::string_view accelerator) {
    return Error{"Global shortcuts aren't available here."};
  }
  virtual Status unregister_global_shortcut(std::string_view accelerator) { return ok_status(); }
  // Main thread. Whether the window labelled `label` has the keyboard focus.
  virtual bool window_focused(std::string_view label) const { return false; }

  // A worker thread: reads the desktop clipboard on the main thread and waits for it. Nothing
  // when the clipboard doesn't offer that kind; an error when it can't be opened at all.
  virtual Result<std::optional<std::string>> clipboard_uri_list() { return Error{"There's no clipboard here."}; }
  virtual Result<std::optional<std::string>> clipboard_text() { return Error{"There's no clipboard here."}; }
  virtual Result<std::optional<ClipboardImage>> clipboard_image(bool with_pixels) {
    return Error{"There's no clipboard here."};
  }
  // Main thread. Windows by label: whether one is open, opening one, and bringing it forward
  // (restore from minimised, show, keyboard focus) or destroying it without a close request.
  virtual bool has_window(std::string_view label) const { return false; }
  virtual Status open_window(const WindowRequest& request) { return Error{"Windows can't be opened here."}; }
  virtual Status restore_window(std::string_view label) { return ok_status(); }
  virtual Status show_window(std::string_view label) { return ok_status(); }
  virtual Status focus_window(std::string_view label) { return Error{"The window isn't open."}; }
  virtual void destroy_window(std::string_view label) {}
};

}  // namespace vask::app

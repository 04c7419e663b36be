// What the shell's source files share: the window record and the page-safe JSON writer.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "apps/desktop/native/shell/shell.hpp"

namespace vask::app {

inline constexpr std::string_view kAssetOrigin = "vask://localhost";

struct Shell::Window {
  Shell* shell = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  int close_listeners = 0;  // the page's listeners of "window://close-requested"
};

// JSON for the page: invalid UTF-8 in a payload is replaced, never thrown.
inline std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace vask::app

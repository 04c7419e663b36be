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

// JSON for the page: invalid UTF-8 in a payload is replaced, never thrown; a value nested too
// deep becomes the string of the failure, so the page still gets an answer.
inline std::string dump(const Json& value) {
  auto text = write_json(value);
  return text ? std::move(*text) : Json(text.error().message).dump();
}

}  // namespace vask::app

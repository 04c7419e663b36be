// The application context: the fixed description the shell reads once at start — identity,
// the main window, the security policy and the permissions of the shell's built-in commands.
#pragma once

#include <string_view>

namespace vask::app {

inline constexpr std::string_view kProductName = "Vask";
inline constexpr std::string_view kVersion = "0.5.1";
inline constexpr std::string_view kApplicationId = "io.vask.app";

// The page reaches nothing over the network: every outside request is a native command.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' blob: data:; font-src 'self' data:; worker-src 'self' blob:; "
    "connect-src 'self' ipc: http://ipc.localhost";

struct WindowConfig {
  std::string_view label;
  std::string_view page;
  std::string_view title;
  int width, height;
  int min_width, min_height;
};

inline constexpr WindowConfig kMainWindow{"main", "index.html", "Vask", 1440, 900, 720, 600};

// Shipped programs beside the executable, in this order.
inline constexpr std::string_view kExternalBinaries[] = {"binaries/tectonic", "binaries/texlab"};

}  // namespace vask::app

// The build commands: `compile` turns the open project into a PDF through the build context of
// the TeX installation in use, and `toolchain` reports what TeX the machine offers.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "apps/desktop/native/ipc/command_table.hpp"
#include "apps/desktop/native/app/states.hpp"
#include "core/build/tex.hpp"

namespace vask::app {

// Where the commands look for TeX and for the Tectonic program shipped beside the executable;
// the defaults are the real places, tests hide or move them.
struct ToolLocator {
  std::function<TexSearchPlaces()> tex_places = [] { return TexSearchPlaces::current(); };
  std::function<std::optional<std::filesystem::path>()> tectonic = [] { return locate_tectonic(); };

  // The regular file "tectonic" beside the running executable.
  static std::optional<std::filesystem::path> locate_tectonic();
};

void register_compile_commands(CommandTable& table, ToolLocator locator = {});

// Takes the build context out of AppState, for exit and for a clean build. Its kept-warm
// engines and format builds are stopped, its running child's group is killed and the build
// answers "cancelled": a build left running when the program ends would have nobody to stop
// it at its deadline. Any thread; never waits for the build.
void take_and_cancel_build(AppState& state);

}  // namespace vask::app

// The TeX installation commands: `install_tex` runs the install hint's plan, `missing_packages`
// plans the packages a build lacks, `install_missing` plans and runs that. Installer output
// goes to every window as "tex-install://output" {line}.
#pragma once

#include <functional>

#include "apps/desktop/native/ipc/command_table.hpp"
#include "core/build/tex.hpp"
#include "core/build/toolchain.hpp"
#include "core/texinstall/package_index.hpp"

namespace vask::app {

// What the commands look at; the defaults are this machine's, tests hand in their own.
struct TexInstallSetup {
  std::function<TexSearchPlaces()> places = [] { return TexSearchPlaces::current(); };
  std::function<InstallEnvironment()> environment = [] { return current_install_environment(); };
  std::function<InstallHint()> hint = [] { return tex_install_hint(); };

  // /etc/os-release and pkexec as found now.
  static InstallEnvironment current_install_environment();
};

void register_tex_install_commands(CommandTable& table, TexInstallSetup setup = {});

}  // namespace vask::app

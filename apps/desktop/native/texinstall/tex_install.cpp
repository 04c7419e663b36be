/*
 * Connects the page's TeX installation commands to the planning and installing code. `plan_for`
 * turns the requested file names into a package plan, which one command reports and another runs.
 * Installer runs share the hooks from `hooks_for`, which stream output to the page and drop cached
 * results. The setup's functions are called per request, so a change on the machine is seen by the
 * next command.
 */
#include "apps/desktop/native/texinstall/tex_install.hpp"

#include <string>
#include <utility>
#include <vector>

#include "apps/desktop/native/texinstall/packages.hpp"
#include "core/base/file_io.hpp"
#include "core/texinstall/install_run.hpp"

namespace vask::app {

namespace {

constexpr const char* kCantInstallPackages = "Vask can't install these packages by itself. Run the command shown instead.";
constexpr const char* kCantInstallTex = "Vask can't install TeX on this system by itself. Run the command shown instead.";

// The output hook holds `app` by reference, so the hooks must not outlive it.
InstallHooks hooks_for(AppHandle& app) {
  InstallHooks hooks;
  hooks.output = [&app](const std::string& line) { app.emit("tex-install://output", Json{{"line", line}}); };
  // An installation can change which tools and packages are present, so both cached results have
  // to go.
  hooks.forget_caches = [] {
    forget_biber_check();
    forget_package_catalog();
  };
  return hooks;
}

std::optional<MissingPackages> plan_for(CommandContext& ctx, const TexInstallSetup& setup) {
  const auto files = keep_package_file_names(ctx.arg<std::vector<std::string>>("files"));
  // No plan comes back when no package file name is left after filtering, or when no distribution
  // is found.
  if (files.empty()) return std::nullopt;
  const auto tex = detect_tex_distribution(setup.places());
  if (!tex) return std::nullopt;
  return plan_missing_packages(files, tex->bin_dir, setup.environment());
}

}  // namespace

InstallEnvironment TexInstallSetup::current_install_environment() {
  InstallEnvironment environment;
  environment.os_release = read_file_if_readable("/etc/os-release");
  environment.pkexec = find_package_manager("pkexec");
  return environment;
}

void register_tex_install_commands(CommandTable& table, TexInstallSetup setup) {
  table.set_handler("install_tex", [setup](CommandContext& ctx) {
    const InstallHint hint = setup.hint();
    if (!hint.installer) fail(kCantInstallTex);
    if (auto done = run_install_chain(*hint.installer, hooks_for(ctx.app())); !done) fail(done.error().message);
    return Answer::json(nullptr);
  });
  table.set_handler("missing_packages", [setup](CommandContext& ctx) {
    const auto answer = plan_for(ctx, setup);
    if (!answer) return Answer::json(nullptr);
    return Answer::json(Json::parse(missing_packages_json(*answer).dump()));
  });
  table.set_handler("install_missing", [setup](CommandContext& ctx) {
    const auto answer = plan_for(ctx, setup);
    // A plan can exist without an installer, so both are checked before the dereference below.
    if (!answer || !answer->installer) fail(kCantInstallPackages);
    if (auto done = run_install_chain(*answer->installer, hooks_for(ctx.app())); !done) fail(done.error().message);
    return Answer::json(nullptr);
  });
}

}  // namespace vask::app

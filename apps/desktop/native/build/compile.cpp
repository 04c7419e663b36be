#include "apps/desktop/native/build/compile.hpp"

#include <signal.h>

#include <memory>
#include <mutex>
#include <system_error>

#include "apps/desktop/native/app/state_types.hpp"
#include "core/build/toolchain.hpp"
#include "core/build/compile.hpp"
#include "core/build/preamble_format.hpp"
#include "core/build/warm.hpp"
#include "core/build/rc_trust.hpp"
#include "core/workspace/project_folder.hpp"
#include "core/workspace/project_paths.hpp"

namespace vask::app {
namespace fs = std::filesystem;

namespace {

// "TeX Live wasn't found on this computer." when neither a TeX distribution nor Tectonic is
// there. A TeX context, once made, stays in use; a Tectonic one gives way to TeX when TeX
// appears.
std::shared_ptr<RunningBuild> choose_build_context(AppState& state, const ToolLocator& locator,
                                                   const fs::path& rc_trust_file) {
  const auto tex = detect_tex_distribution(locator.tex_places());
  std::lock_guard hold(state.running_build_lock);
  auto& slot = state.running_build;
  if (slot && !(slot->tectonic && tex)) return slot;
  if (tex) {
    slot = std::make_shared<RunningBuild>(false, tex->bin_dir);
  } else if (auto tectonic = locator.tectonic()) {
    slot = std::make_shared<RunningBuild>(true, *tectonic);
  } else {
    fail("TeX Live wasn't found on this computer.");
  }
  slot->rc_trust_file = rc_trust_file;
  return slot;
}

Answer compile(CommandContext& ctx, const ToolLocator& locator) {
  CompileRequest request = ctx.arg<CompileRequest>("request");
  const bool refresh = ctx.optional_arg<bool>("refresh").value_or(false);
  std::shared_ptr<RunningBuild> context =
      choose_build_context(ctx.states().app(), locator, rc_trust_store(ctx.app().config_dir()));

  auto folder = resolve_project_folder(request.project);
  if (!folder) fail(folder.error().message);
  const std::string project_as_given = request.project;
  request.project = folder->native();

  AppHandle& app = ctx.app();
  auto report_phase = [&app, project_as_given] {
    app.emit("compile://phase", Json{{"project", project_as_given}, {"phase", "references"}});
  };
  auto result = run_compile_request(*context, std::move(request), refresh, report_phase);
  if (!result) fail(result.error().message);
  auto encoded = encode_compile_result(*result);
  if (!encoded) fail(encoded.error().message);
  // Converted in memory: the log may be megabytes, not worth another text and parse.
  return Answer::json(Json(*encoded));
}

}  // namespace

std::optional<fs::path> ToolLocator::locate_tectonic() {
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return locate_tectonic_beside(executable);
}

namespace {

// The notice's button: trusts the rc file the user was shown, by its digest, never a newer one.
Answer trust_project_rc(CommandContext& ctx) {
  const auto project = ctx.arg<std::string>("project");
  const auto root = ctx.arg<std::string>("root");
  const auto digest = ctx.arg<std::string>("digest");
  auto folder = resolve_project_folder(project);
  if (!folder) fail(folder.error().message);
  auto main = normalize_relative_path(root);
  if (!main) fail(std::string(project_path_error_text(main.error())));
  const fs::path main_folder = fs::path(*main).parent_path();
  const auto rc = read_project_rc(main_folder.empty() ? *folder : *folder / main_folder);
  if (!rc || !rc->text || rc->digest != digest)
    fail("This project's latexmkrc changed since it was shown. Build again to see what it says now.");
  if (auto trusted = trust_rc(rc_trust_store(ctx.app().config_dir()), *rc); !trusted) fail(trusted.error().message);
  return Answer::json(nullptr);
}

}  // namespace

void register_compile_commands(CommandTable& table, ToolLocator locator) {
  table.set_handler("compile", [locator](CommandContext& ctx) { return compile(ctx, locator); });
  table.set_handler("latexmk_rc_trust", trust_project_rc);
  table.set_handler("toolchain", [locator](CommandContext&) {
    auto report = toolchain_report(locator.tex_places(), locator.tectonic());
    if (!report) fail(report.error().message);
    return Answer::json(Json::parse(report->dump()));
  });
}

void take_and_cancel_build(AppState& state) {
  std::shared_ptr<RunningBuild> context;
  {
    std::lock_guard hold(state.running_build_lock);
    context.swap(state.running_build);
  }
  if (!context) return;
  // A newer generation turns the running build's outcome into "cancelled" and keeps it from
  // starting further runs.
  context->generation.fetch_add(1);
  stop_warm_engines(*context);
  stop_format_builds(*context->formats);
  std::lock_guard hold(context->running_lock);
  if (context->running && context->running->group) context->running->group->signal(SIGKILL);
}

}  // namespace vask::app

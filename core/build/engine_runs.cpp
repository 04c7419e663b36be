/*
 * Turns a build's folders, job name and optional format into child commands for a single engine or
 * for Tectonic. The direct command and the format check's run share one argument list, so a flag
 * changed there reaches both. The direct command is returned unstarted; the Tectonic one is also
 * started here.
 */
#include "core/build/engine_runs.hpp"

#include "core/build/build_context.hpp"
#include "core/build/tex.hpp"

namespace vask {
namespace fs = std::filesystem;

namespace {

// A folder joined with a possibly empty part, as a text: "<folder>/" when the part is empty.
std::string joined_text(const fs::path& folder, const fs::path& part) {
  return (folder / part).native();
}

}  // namespace

std::vector<std::string> engine_arguments(const fs::path& output_dir, std::string_view job, const fs::path& main_file,
                                          const std::optional<fs::path>& format) {
  std::vector<std::string> args{"-interaction=nonstopmode", "-halt-on-error", "-file-line-error", "-synctex=1"};
  // Only the stem is passed: ab12.fmt gives -fmt=ab12, without its folder. The engine then depends
  // on the formats folder that the callers hand to apply_tex_environment.
  if (format && format->has_filename() && format->has_stem()) args.push_back("-fmt=" + format->stem().native());
  args.push_back("-output-directory=" + output_dir.native());
  args.push_back("-jobname=" + std::string(job));
  args.push_back(main_file.native());
  return args;
}

ChildCommand direct_engine_command(const fs::path& bin_dir, TexEngine engine, const fs::path& build_dir,
                                   std::string_view job, const fs::path& main_file,
                                   const std::optional<fs::path>& format, const std::string& search_path,
                                   const fs::path& working_dir) {
  ChildCommand command;
  command.program = bin_dir / std::string(engine_program(engine));
  // These go ahead of the shared arguments because the main file ends that list, and TeX takes
  // what follows a file name as input, not as options.
  command.args = error_line_options(bin_dir, false);
  for (auto& arg : engine_arguments(build_dir, job, main_file, format)) command.args.push_back(std::move(arg));
  command.working_dir = working_dir;
  apply_tex_environment(command, bin_dir, search_path, build_dir / "formats");
  return command;
}

ChildCommand tectonic_command(const TectonicRun& run, bool reruns) {
  ChildCommand command;
  command.program = run.program;
  // The shadow is listed ahead of the project so that an unsaved buffer is found before the saved
  // file. With main_folder chapters the order is shadow/chapters, project/chapters, project.
  command.args = {"-X",
                  "compile",
                  run.main_file.native(),
                  "--outdir",
                  run.build_dir.native(),
                  "--synctex",
                  "--keep-logs",
                  "--keep-intermediates",
                  "-Z",
                  "search-path=" + joined_text(run.shadow_dir, run.main_folder),
                  "-Z",
                  "search-path=" + joined_text(run.project, run.main_folder),
                  "-Z",
                  "search-path=" + run.project.native()};
  if (reruns) {
    command.args.emplace_back("--reruns");
    command.args.emplace_back("2");
  }
  command.working_dir = run.project / run.main_folder;
  command.stdin_null = true;
  return command;
}

ProcessOutcome run_tectonic(const TectonicRun& run, bool reruns) {
  // The context starts out null in TectonicRun and is dereferenced here, so the caller has to set
  // it first.
  return spawn_build_process(*run.context, run.ticket, tectonic_command(run, reruns), true);
}

}  // namespace vask

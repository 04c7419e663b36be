/*
 * Chooses the rc files latexmk may read, puts its command line together and runs it. The rc
 * lookups fill LatexmkOptions, latexmk_command turns those into arguments in an order that decides
 * which setting wins, and run_latexmk starts the process. A failed run with a format is repeated
 * without it, and the outcome decides whether the format loses its trust. The log scan at the end
 * tells whether another pass is wanted.
 */
#include "core/build/latexmk.hpp"

#include <cstdlib>

#include "core/build/build_context.hpp"
#include "core/build/format_check.hpp"
#include "core/build/tex.hpp"

namespace vask {
namespace fs = std::filesystem;

// The rule makes the .nls file from the .nlo file with makeindex. It works inside the file's own
// folder with bare names, so out/thesis runs on thesis.nlo in out/, and then goes back to the
// starting folder. A failed chdir or makeindex returns a nonzero status, which latexmk takes as
// failure; the .built copy is made only on success.
const std::string_view kLatexmkRc =
    "use Cwd;\n"
    "use File::Basename;\n"
    "use File::Copy;\n"
    "add_cus_dep('nlo', 'nls', 0, 'vask_nomencl');\n"
    "sub vask_nomencl {\n"
    "    my ($name, $dir) = fileparse($_[0]);\n"
    "    my $back = getcwd();\n"
    "    chdir($dir) or return 1;\n"
    "    my $status = system('makeindex', '-s', 'nomencl.ist', '-o', \"$name.nls\", \"$name.nlo\");\n"
    "    copy(\"$name.nlo\", \"$name.nlo.built\") if $status == 0;\n"
    "    chdir($back);\n"
    "    return $status;\n"
    "}\n"
    "push @generated_exts, 'nlo', 'nls', 'nlg', 'nlo.built';\n";

std::string_view engine_program(TexEngine engine) {
  switch (engine) {
    case TexEngine::pdflatex: return "pdflatex";
    case TexEngine::xelatex: return "xelatex";
    case TexEngine::lualatex: return "lualatex";
  }
  return "pdflatex";
}

namespace {

std::string_view engine_flag(TexEngine engine) {
  switch (engine) {
    case TexEngine::pdflatex: return "-pdf";
    case TexEngine::xelatex: return "-pdfxe";
    case TexEngine::lualatex: return "-pdflua";
  }
  return "-pdf";
}

bool is_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  // Unset and empty stay apart: an empty LATEXMKRCSYS still counts as set and turns off the search
  // of the system folders.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

LatexmkRcPlaces latexmk_rc_places_from_environment() {
  LatexmkRcPlaces places;
  places.system_file = environment_value("LATEXMKRCSYS");
  places.home = environment_value("HOME");
  places.xdg_config_home = environment_value("XDG_CONFIG_HOME");
  return places;
}

std::vector<fs::path> user_latexmk_rc_files(const LatexmkRcPlaces& places) {
  std::vector<fs::path> files;
  if (places.system_file) {
    if (is_file(*places.system_file)) files.emplace_back(*places.system_file);
  } else {
    // A lambda called on the spot, so that its return leaves both loops at the first file found;
    // at most one system file is added.
    [&] {
      for (const auto& folder : places.system_folders)
        for (const char* name : {"LatexMk", "latexmkrc"})
          if (is_file(folder / name)) return files.push_back(folder / name);
    }();
  }
  const bool has_home = places.home && !places.home->empty();
  std::optional<fs::path> config_home;
  if (places.xdg_config_home) config_home = fs::path(*places.xdg_config_home);
  else if (has_home) config_home = fs::path(*places.home) / ".config";
  // At most one personal file is added: the one in the config folder hides ~/.latexmkrc. It
  // follows the system file, so its settings are read later and win.
  if (config_home && !config_home->empty() && is_file(*config_home / "latexmk" / "latexmkrc"))
    files.push_back(*config_home / "latexmk" / "latexmkrc");
  else if (has_home && is_file(fs::path(*places.home) / ".latexmkrc"))
    files.push_back(fs::path(*places.home) / ".latexmkrc");
  return files;
}

std::optional<std::string> project_latexmk_rc(const fs::path& folder) {
  for (const char* name : {"latexmkrc", ".latexmkrc"}) {
    std::error_code error;
    // The link itself is looked at, not its target, so a dangling link also counts as an rc file.
    // With both names present, latexmkrc is reported.
    if (fs::exists(fs::symlink_status(folder / name, error))) return std::string(name);
  }
  return std::nullopt;
}

std::string project_rc_note(std::string_view name) {
  return "Vask did not use this project's " + std::string(name) +
         ": a latexmk rc file can run any program, so only your own rc files and Vask's are read.\n";
}

ChildCommand latexmk_command(const LatexmkOptions& options, const std::optional<fs::path>& format) {
  ChildCommand command;
  command.program = options.bin_dir / "latexmk";
  auto& args = command.args;
  // No rc file is read on its own, the project's included. The user's own come first, where
  // latexmk would read them, so the options below still override them.
  args.emplace_back("-norc");
  for (const auto& rc : options.user_rc_files) {
    args.emplace_back("-r");
    args.push_back(rc.native());
  }
  // Read after the user's files, so where both set a value the project's stands.
  if (options.project_rc) {
    args.emplace_back("-r");
    args.push_back(options.project_rc->native());
  }
  if (options.force) args.emplace_back("-g");
  for (auto& option : error_line_options(options.bin_dir, true)) args.push_back(std::move(option));
  args.emplace_back(engine_flag(options.engine));
  args.emplace_back("-interaction=nonstopmode");
  args.emplace_back("-halt-on-error");
  args.emplace_back("-file-line-error");
  args.emplace_back("-synctex=1");
  args.emplace_back("-r");
  args.push_back((options.build_dir / "vask.latexmkrc").native());
  // Replaces the command that -pdf runs, so a format has no effect with the other two engine
  // flags. For ab12.fmt latexmk runs pdflatex -fmt=ab12, putting its own options at %O and the
  // source at %S.
  if (format) args.push_back("-pdflatex=pdflatex -fmt=" + format->stem().native() + " %O %S");
  args.push_back("-outdir=" + options.build_dir.native());
  args.push_back("-jobname=" + options.job);
  args.push_back(options.main_file.native());
  command.working_dir = options.working_dir;
  apply_tex_environment(command, options.bin_dir, options.inputs, options.build_dir / "formats");
  return command;
}

ProcessOutcome run_latexmk(const LatexmkRun& run, std::optional<fs::path>& format, bool rerun) {
  LatexmkOptions options = run.options;
  if (rerun) {
    if (run.report_phase) run.report_phase();
    options.force = true;
  }
  ProcessOutcome outcome = spawn_build_process(*run.context, run.ticket, latexmk_command(options, format), true);
  // A run that was stopped or never started says nothing about the format, and a cancelled build
  // must not start a second run.
  if (outcome.kind != ProcessOutcome::Kind::exited) return outcome;
  if (!format || outcome.status == 0) return outcome;

  // Whatever the log says (a format can crash the engine without a word), the same passes run
  // again without the format; when they succeed the format is to blame and never used again.
  const fs::path used = *format;
  // Cleared before the command is built, which drops -fmt, and the caller sees through the
  // reference that no format was used. Forcing is needed because latexmk may otherwise refuse to
  // repeat a failed run whose files haven't changed.
  format.reset();
  options.force = true;
  ProcessOutcome plain = spawn_build_process(*run.context, run.ticket, latexmk_command(options, format), true);
  // If the plain run fails too, the fault may lie in the document, so the format keeps its
  // standing.
  if (plain.kind == ProcessOutcome::Kind::exited && plain.status == 0 && run.fingerprint)
    distrust_format(*run.context->formats, *run.fingerprint, used);
  return plain;
}

std::vector<std::string> error_line_options(const fs::path& bin_dir, bool for_latexmk) {
  // Other distributions get no options here, as their engines don't know these. For latexmk each
  // one is wrapped to be passed on: -error-line=254 becomes -latexoption=-error-line=254.
  if (!is_miktex(bin_dir)) return {};
  std::vector<std::string> out{"-max-print-line=10000", "-error-line=254", "-half-error-line=238"};
  if (for_latexmk)
    for (auto& option : out) option = "-latexoption=" + option;
  return out;
}

bool log_needs_rerun(std::string_view log, std::string_view job) {
  static constexpr std::string_view kMarkers[] = {
      "Rerun to get",       "Label(s) may have changed", "Please (re)run Biber", "Please rerun LaTeX",
      "run BibTeX",         "Package rerunfilecheck Warning",
  };
  for (const auto marker : kMarkers)
    if (log.find(marker) != std::string_view::npos) return true;
  // Tied to the job name: for job thesis only "No file thesis.bbl" counts, not a missing .bbl of
  // another name.
  const std::string missing_bbl = "No file " + std::string(job) + ".bbl";
  return log.find(missing_bbl) != std::string_view::npos;
}

}  // namespace vask

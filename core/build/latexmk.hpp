// The latexmk backend: its command line, the rc file that teaches it the nomenclature step,
// the retry without a precompiled format the engine refused, and the log test for more passes.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/build/build_process.hpp"
#include "core/build/child_command.hpp"

namespace vask {

struct BuildContext;

enum class TexEngine { pdflatex, xelatex, lualatex };

// "pdflatex", "xelatex", "lualatex"
std::string_view engine_program(TexEngine engine);

// The text of `<build>/vask.latexmkrc`, byte for byte.
extern const std::string_view kLatexmkRc;

// Where latexmk itself looks for the system's and the user's rc files. A project's own rc file
// (in the folder latexmk runs in) is never read: it is Perl, and a project from elsewhere
// could run any program with it.
struct LatexmkRcPlaces {
  std::optional<std::string> system_file;  // LATEXMKRCSYS, replacing the search of the folders
  std::vector<std::filesystem::path> system_folders = {"/etc", "/opt/local/share/latexmk",
                                                       "/usr/local/share/latexmk", "/usr/local/lib/latexmk"};
  std::optional<std::string> home;             // HOME
  std::optional<std::string> xdg_config_home;  // XDG_CONFIG_HOME
};

// The places from this process's environment.
LatexmkRcPlaces latexmk_rc_places_from_environment();

// The rc files latexmk would read before a project's own, in its order, those that exist: the
// first system file found, then the first of `$XDG_CONFIG_HOME/latexmk/latexmkrc` and
// `$HOME/.latexmkrc`.
std::vector<std::filesystem::path> user_latexmk_rc_files(const LatexmkRcPlaces& places);

// The name of the rc file latexmk would have read in `folder` ("latexmkrc", else ".latexmkrc").
std::optional<std::string> project_latexmk_rc(const std::filesystem::path& folder);

// The line a build's console starts with when the project has its own rc file.
std::string project_rc_note(std::string_view name);

struct LatexmkOptions {
  TexEngine engine = TexEngine::pdflatex;
  std::filesystem::path build_dir;
  std::string job;
  std::filesystem::path main_file;
  std::filesystem::path bin_dir;
  bool force = false;
  std::string inputs;  // TEXINPUTS, BIBINPUTS and BSTINPUTS
  std::filesystem::path working_dir;
  std::vector<std::filesystem::path> user_rc_files;  // read, in order, before vask.latexmkrc
  std::optional<std::filesystem::path> project_rc;     // a trusted project rc file, read after them
};

ChildCommand latexmk_command(const LatexmkOptions& options, const std::optional<std::filesystem::path>& format);

// What every latexmk run of one build shares.
struct LatexmkRun {
  LatexmkOptions options;
  BuildContext* context = nullptr;
  BuildTicket ticket;
  std::function<void()> report_phase;
  std::optional<std::string> fingerprint;  // of the format, when there is one
};

// Runs latexmk once (twice when the engine refused the format: the fingerprint is marked
// failed and `format` cleared). `rerun` reports the references phase and forces every step.
ProcessOutcome run_latexmk(const LatexmkRun& run, std::optional<std::filesystem::path>& format, bool rerun);

// The MiKTeX line-length options; none elsewhere, where the environment carries them.
std::vector<std::string> error_line_options(const std::filesystem::path& bin_dir, bool for_latexmk);

// The log asks for another engine pass.
bool log_needs_rerun(std::string_view log, std::string_view job);

}  // namespace vask

// Runs of TeX without latexmk: the engine alone (pdflatex, xelatex, lualatex, also the
// kept-warm pdflatex), and Tectonic, the engine used when no TeX distribution is installed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/build/build_process.hpp"
#include "core/build/child_command.hpp"
#include "core/build/latexmk.hpp"

namespace vask {

struct BuildContext;

// The engine's arguments after the program and the MiKTeX options; "-fmt=<stem>" only with a
// format file.
std::vector<std::string> engine_arguments(const std::filesystem::path& output_dir, std::string_view job,
                                          const std::filesystem::path& main_file,
                                          const std::optional<std::filesystem::path>& format);

// One run of the engine alone, with the same folders and search path as latexmk.
ChildCommand direct_engine_command(const std::filesystem::path& bin_dir, TexEngine engine,
                                   const std::filesystem::path& build_dir, std::string_view job,
                                   const std::filesystem::path& main_file,
                                   const std::optional<std::filesystem::path>& format, const std::string& search_path,
                                   const std::filesystem::path& working_dir);

struct TectonicRun {
  std::filesystem::path program;
  std::filesystem::path shadow_dir;
  std::filesystem::path build_dir;
  std::filesystem::path main_folder;  // relative; empty at the top of the project
  std::filesystem::path project;
  std::filesystem::path main_file;
  BuildContext* context = nullptr;
  BuildTicket ticket;
};

// Tectonic gets the program's own environment: it brings its own TeX files.
ChildCommand tectonic_command(const TectonicRun& run, bool reruns);

// Cancellable; `reruns` asks Tectonic for two more passes.
ProcessOutcome run_tectonic(const TectonicRun& run, bool reruns);

}  // namespace vask

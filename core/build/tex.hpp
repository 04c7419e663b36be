// Where the TeX programs live and the environment every TeX child runs in. Nothing is cached:
// each call reads the environment and the file system again, so a TeX installed while the
// program runs is found by the next call. Any thread may call these.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/build/child_command.hpp"

namespace vask {

struct TexDistribution {
  std::string name;  // "TeX Live" or "MiKTeX"
  std::filesystem::path bin_dir;
  bool pdflatex = false;
  bool xelatex = false;
  bool lualatex = false;
  bool biber = false;
};

// The places discovery looks at; the defaults are the real ones, tests point them elsewhere.
struct TexSearchPlaces {
  std::optional<std::string> path_value;  // the search path; nullopt when PATH is unset
  std::filesystem::path texlive_root = "/usr/local/texlive";
  std::vector<std::filesystem::path> before_years = {"/Library/TeX/texbin"};
  std::vector<std::filesystem::path> after_years = {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"};

  // PATH as the program sees it now.
  static TexSearchPlaces current();
};

// For end-to-end tests only (the program honours it under --automation): TeX is looked for
// in these folders alone, none of the fixed places, so a test can hide the installed TeX.
// Call once at start, before other threads run.
void replace_tex_search_places(std::string search_path);

// A regular file (after following links) with at least one execute bit set.
bool is_executable_file(const std::filesystem::path& path);

// The search path's folders, the fixed places and the TeX Live year folders' platform folders,
// without repeats. Only absolute search-path entries count: an empty or relative entry would
// make a tool be looked up in whatever folder the program happens to run in.
std::vector<std::filesystem::path> tex_bin_candidates(const TexSearchPlaces& places);

// The first candidate folder that holds latexmk, with what else it offers.
std::optional<TexDistribution> detect_tex_distribution(const TexSearchPlaces& places);
std::optional<TexDistribution> detect_tex_distribution();

bool is_miktex(const std::filesystem::path& bin_dir);
std::optional<std::filesystem::path> executable_in(std::filesystem::path folder, std::string_view name);
std::optional<std::filesystem::path> find_biber(const std::filesystem::path& bin_dir);

// Sets TEXFORMATS, PATH, the input search variables, the line-length settings and a null
// standard input on `command`. `inputs` is set unchanged.
void apply_tex_environment(ChildCommand& command, const std::filesystem::path& bin_dir,
                           const std::string& inputs, const std::filesystem::path& formats_dir);
// The same with the PATH value given (nullopt: unset), for callers that know it.
void apply_tex_environment(ChildCommand& command, const std::filesystem::path& bin_dir,
                           const std::string& inputs, const std::filesystem::path& formats_dir,
                           const std::optional<std::string>& program_path);

// Candidate git programs, one per search-path piece, in order; nothing is tested.
std::vector<std::filesystem::path> find_git(std::string_view search_path);

// The regular file "tectonic" beside `executable`.
std::optional<std::filesystem::path> locate_tectonic_beside(const std::filesystem::path& executable);

// Path components compared one by one, so "/usr/bin" equals "/usr/bin/" and "/usr//bin".
bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace vask

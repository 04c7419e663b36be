/*
 * Finds a TeX installation by looking for latexmk through an ordered list of folders, and prepares
 * the environment that TeX programs run in. TexSearchPlaces says where to look, tex_bin_candidates
 * flattens it into one list without repeats, and detect_tex_distribution stops at the first folder
 * that fits. apply_tex_environment puts the chosen folder first on the child's PATH when the
 * entries can be joined. The only shared state is replaced_search_path, which no lock guards, so
 * it must be set before other threads call current().
 */
#include "core/build/tex.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "core/build/path_text.hpp"
#include "core/base/utf8.hpp"

namespace vask {
namespace fs = std::filesystem;

namespace {

// Repeated "/" collapse, a trailing "/" goes, "." goes unless it leads.
fs::path rebuild_piece(const std::string& piece) {
  if (piece.empty()) return {};
  const bool absolute = piece.front() == '/';
  std::string out = absolute ? "/" : "";
  std::size_t start = 0;
  bool first = true;
  while (start <= piece.size()) {
    std::size_t end = piece.find('/', start);
    if (end == std::string::npos) end = piece.size();
    const std::string name = piece.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    // Only the leading dot of a relative piece survives: "/./a//b/" becomes "/a/b", while "./a/."
    // becomes "./a". ".." stays as written, because dropping it textually could name another
    // folder when links are involved.
    if (name == "." && !(first && !absolute)) continue;
    if (!first) out += '/';
    out += name;
    first = false;
  }
  return out;
}

// The first spelling of a folder wins and keeps its place, so removing repeats never changes which
// folder is tried first.
void append_unique(std::vector<fs::path>& list, const fs::path& path) {
  for (const auto& known : list)
    if (same_path_components(known, path)) return;
  list.push_back(path);
}

// Keeps year folders such as "2024" and leaves out neighbours such as "texmf-local". An empty name
// is refused explicitly, since all_of is true for an empty range.
bool all_digits(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void append_texlive_years(std::vector<fs::path>& out, const fs::path& root) {
  std::error_code error;
  fs::directory_iterator listing(root, error);
  if (error) return;
  std::vector<fs::path> years;
  for (auto it = listing; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().native();
    if (is_valid_utf8(name) && all_digits(name)) years.push_back(it->path());
  }
  // Sorted upwards and then walked backwards, so with 2023 and 2024 installed the 2024 folders
  // come first.
  std::sort(years.begin(), years.end());
  for (auto year = years.rbegin(); year != years.rend(); ++year) {
    // Each year has its own error code: a year without a readable "bin" is skipped and the older
    // ones are still listed.
    std::error_code bin_error;
    fs::directory_iterator platforms(*year / "bin", bin_error);
    if (bin_error) continue;
    for (auto it = platforms; it != fs::directory_iterator(); it.increment(bin_error)) {
      if (bin_error) break;
      out.push_back(it->path());
    }
  }
}

std::optional<std::string> program_path_value() {
  const char* value = std::getenv("PATH");
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

// Compares text only and never touches the disk, so a link and its target count as different
// folders.
bool same_path_components(const fs::path& a, const fs::path& b) {
  return rebuild_piece(a.native()) == rebuild_piece(b.native());
}

namespace {
// Set once at start, before any other thread runs.
std::optional<std::string> replaced_search_path;
}  // namespace

void replace_tex_search_places(std::string search_path) { replaced_search_path = std::move(search_path); }

TexSearchPlaces TexSearchPlaces::current() {
  TexSearchPlaces places;
  // The fixed places are cleared too, or an installed TeX would still be found. An empty
  // texlive_root can't be opened, so append_texlive_years adds nothing.
  if (replaced_search_path) {
    places.path_value = *replaced_search_path;
    places.texlive_root.clear();
    places.before_years.clear();
    places.after_years.clear();
    return places;
  }
  places.path_value = program_path_value();
  return places;
}

bool is_executable_file(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  return S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0;
}

std::vector<fs::path> tex_bin_candidates(const TexSearchPlaces& places) {
  std::vector<fs::path> out;
  if (places.path_value) {
    for (const auto& piece : split_path_variable(*places.path_value)) {
      fs::path rebuilt = rebuild_piece(piece.native());
      if (rebuilt.is_absolute()) out.push_back(std::move(rebuilt));
    }
  }
  // The order is the priority: the search path first, then before_years, the yearly folders and
  // after_years. Repeats go only at the end, so a folder keeps its earliest position.
  for (const auto& folder : places.before_years) out.push_back(folder);
  append_texlive_years(out, places.texlive_root);
  for (const auto& folder : places.after_years) out.push_back(folder);

  std::vector<fs::path> unique;
  for (const auto& path : out) append_unique(unique, path);
  return unique;
}

std::optional<TexDistribution> detect_tex_distribution(const TexSearchPlaces& places) {
  for (const auto& folder : tex_bin_candidates(places)) {
    // latexmk alone decides. A folder that has it but lacks xelatex is still chosen, with
    // `xelatex` false, and later folders aren't searched for the rest.
    if (!executable_in(folder, "latexmk")) continue;
    TexDistribution found;
    found.name = is_miktex(folder) ? "MiKTeX" : "TeX Live";
    found.bin_dir = folder;
    found.pdflatex = executable_in(folder, "pdflatex").has_value();
    found.xelatex = executable_in(folder, "xelatex").has_value();
    found.lualatex = executable_in(folder, "lualatex").has_value();
    found.biber = find_biber(folder).has_value();
    return found;
  }
  return std::nullopt;
}

std::optional<TexDistribution> detect_tex_distribution() {
  return detect_tex_distribution(TexSearchPlaces::current());
}

bool is_miktex(const fs::path& bin_dir) {
  return executable_in(bin_dir, "miktex") || executable_in(bin_dir, "mpm");
}

std::optional<fs::path> executable_in(fs::path folder, std::string_view name) {
  folder /= std::string(name);
  if (is_executable_file(folder)) return folder;
  return std::nullopt;
}

std::optional<fs::path> find_biber(const fs::path& bin_dir) {
  if (auto found = executable_in(bin_dir, "biber")) return found;
  // Some Linux systems install biber in this Perl folder, so a biber that is found needn't lie in
  // `bin_dir`.
  return executable_in("/usr/bin/vendor_perl", "biber");
}

void apply_tex_environment(ChildCommand& command, const fs::path& bin_dir, const std::string& inputs,
                           const fs::path& formats_dir) {
  apply_tex_environment(command, bin_dir, inputs, formats_dir, program_path_value());
}

void apply_tex_environment(ChildCommand& command, const fs::path& bin_dir, const std::string& inputs,
                           const fs::path& formats_dir, const std::optional<std::string>& program_path) {
  // The trailing ":" is an empty entry, which kpathsea replaces with its default path, so the
  // standard formats are still found after ours.
  command.set_env("TEXFORMATS", formats_dir.native() + ":");

  // Only absolute entries: the child runs in the project's folder, where an empty or relative
  // entry would pick up programs that came with the project.
  std::vector<fs::path> entries{bin_dir};
  for (const auto& piece : split_path_variable(program_path.value_or("")))
    if (piece.is_absolute()) entries.push_back(piece);
  const fs::path vendor_perl = "/usr/bin/vendor_perl";
  const bool listed = std::any_of(entries.begin(), entries.end(),
                                  [&](const fs::path& entry) { return same_path_components(entry, vendor_perl); });
  std::error_code error;
  if (!listed && fs::is_directory(vendor_perl, error)) entries.push_back(vendor_perl);
  // PATH has no way to escape a colon: "/a:b" would be read as "/a" and "b". With such an entry
  // PATH isn't set on the command at all.
  const bool joinable = std::none_of(entries.begin(), entries.end(), [](const fs::path& entry) {
    return entry.native().find(':') != std::string::npos;
  });
  if (joinable) {
    std::string joined;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i > 0) joined += ':';
      joined += entries[i].native();
    }
    command.set_env("PATH", joined);
  }

  command.set_env("TEXINPUTS", inputs);
  command.set_env("BIBINPUTS", inputs);
  command.set_env("BSTINPUTS", inputs);
  // TeX would otherwise break log lines at 79 characters, splitting long messages and file names.
  // TeX also wants half_error_line to be at most error_line minus 15, here 239, so the two values
  // must change together.
  command.set_env("max_print_line", "10000");
  command.set_env("error_line", "254");
  command.set_env("half_error_line", "238");
  command.stdin_null = true;
}

std::vector<fs::path> find_git(std::string_view search_path) {
  std::vector<fs::path> out;
  for (const auto& piece : split_path_variable(search_path))
    out.push_back(piece.empty() ? fs::path("git") : piece / "git");
  return out;
}

std::optional<fs::path> locate_tectonic_beside(const fs::path& executable) {
  // A bare program name has no folder to look in: "vask" gives nothing, while "/opt/app/vask"
  // leads to "/opt/app/tectonic".
  if (!executable.has_parent_path()) return std::nullopt;
  fs::path candidate = executable.parent_path() / "tectonic";
  std::error_code error;
  if (fs::is_regular_file(candidate, error)) return candidate;
  return std::nullopt;
}

}  // namespace vask

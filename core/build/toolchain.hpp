// What TeX the machine offers, for the front end's toolchain report: the distribution, a
// biber that really runs, whether fast builds can work, and how TeX could be installed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/install_plan.hpp"
#include "core/base/result.hpp"
#include "core/build/tex.hpp"

namespace vask {

// The TeX Live download page the install card links to, unless VASK_TEXLIVE_URL names
// another at start.
inline constexpr std::string_view kTexLiveDownloadUrl = "https://tug.org/texlive/acquire-netinstall.html";
// Read from the environment once, on first use.
const std::string& texlive_download_url();

struct InstallHint {
  std::string distribution = "TeX Live";
  std::optional<std::string> command;
  std::string url = texlive_download_url();
  std::optional<InstallPlan> installer;
};

// The words of the ID and ID_LIKE lines, lower-cased.
std::vector<std::string> parse_os_release(std::string_view text);

// The first folder of PATH, /usr/bin or /bin holding an executable `name`.
std::optional<std::filesystem::path> find_package_manager(std::string_view name,
                                                          const std::optional<std::string>& path_value);
std::optional<std::filesystem::path> find_package_manager(std::string_view name);

// The hint for an os-release text (nullopt: unreadable) and a pkexec found or not.
InstallHint tex_install_hint(const std::optional<std::string>& os_release,
                             const std::optional<std::filesystem::path>& pkexec);
// The same for this machine.
InstallHint tex_install_hint();

// `biber --version` exits with 0 within 20 seconds; remembered per bin folder.
bool biber_check(const std::optional<TexDistribution>& tex);
void forget_biber_check();

// kpsewhich finds mylatexformat.ltx (pdflatex on TeX Live only).
bool fast_build_check(const std::optional<TexDistribution>& tex);

// The whole report, keys in order; fails only for a bin folder that isn't UTF-8.
Result<nlohmann::ordered_json> toolchain_report(const TexSearchPlaces& places,
                                                const std::optional<std::filesystem::path>& tectonic);

}  // namespace vask

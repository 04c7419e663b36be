// Which missing files the program may plan installs for, which package manager serves the
// TeX installation, and the file index of TeX Live's package database (run file → package,
// package → collection), read once per database path.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/texinstall/install_planning.hpp"

namespace vask {

// Names of ASCII letters, digits, '-', '.' and '_' only, not starting with '-' (a name that
// reads as an option must never reach the package manager's command line).
std::vector<std::string> keep_package_file_names(const std::vector<std::string>& names);

// MiKTeX, TeX Live's own manager for a bin folder under a "texlive" folder, else the system's
// package manager from the words of /etc/os-release.
PackageSource choose_package_source(const std::filesystem::path& bin_dir, const std::vector<std::string>& system_words);

// The index of one database text; the first record providing a key wins.
PackageIndex build_package_index(std::string_view text);

struct LoadedIndex {
  std::shared_ptr<const PackageIndex> index;  // null: no readable database
  bool partial = false;  // the repository copy was asked for and isn't there
};

// The index for a bin folder's database, cached per database path. `fallbacks` are looked at
// after the database beside the bin folder. With `with_repository_copy`, tlmgr's newest copy of
// the repository's database beside it is indexed after the installation's own records: the
// installation's database lists only what is installed.
LoadedIndex load_package_index(const std::filesystem::path& bin_dir, const std::vector<std::filesystem::path>& fallbacks,
                               bool with_repository_copy);

// What the commands plan with, from this machine or from a test.
struct InstallEnvironment {
  std::optional<std::string> os_release;  // the text of /etc/os-release, nullopt when unreadable
  std::optional<std::filesystem::path> pkexec;
  std::vector<std::filesystem::path> index_fallbacks = {"/usr/share/tlpkg/texlive.tlpdb",
                                                        "/usr/share/texlive/tlpkg/texlive.tlpdb"};
};

// The plan for the kept file names and a found TeX bin folder (nullopt: no distribution).
std::optional<MissingPackages> plan_missing_packages(const std::vector<std::string>& files,
                                                     const std::optional<std::filesystem::path>& bin_dir,
                                                     const InstallEnvironment& environment);

nlohmann::ordered_json missing_packages_json(const MissingPackages& answer);

}  // namespace vask

// Which TeX packages provide the files a build found missing, and how to install them: the
// command line a user could type and the plan the program can run. Pure: reads no file and
// starts no process, so any thread may call it.
#pragma once

#include <filesystem>
#include <unordered_map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/install_plan.hpp"

namespace vask {

enum class PackageSource { MiKTeX, TeXLiveManager, Pacman, Apt, Dnf, Zypper, Unknown };

// From the package database: a run file's base name to its package, a package to a
// collection that depends on it. Keys compare exactly.
struct PackageIndex {
  std::unordered_map<std::string, std::string> files;
  std::unordered_map<std::string, std::string> collections;
};

struct MissingPackages {
  std::vector<std::string> packages;  // sorted by bytes, no repeats
  std::optional<std::string> command;
  std::optional<InstallPlan> installer;
  bool unknown = false;  // an index was given and doesn't list every file
};

// No answer means the same as no TeX distribution to the caller. A `partial` index lists only
// some packages (an installation's database without the repository's): names it lacks are
// planned by their stem instead of making the unknown answer.
std::optional<MissingPackages> plan_package_install(const std::vector<std::string>& files, PackageSource source,
                                                    const std::shared_ptr<const PackageIndex>& index,
                                                    const std::filesystem::path& bin_dir,
                                                    const std::optional<std::filesystem::path>& pkexec,
                                                    bool partial = false);

// The collections holding the packages of every file, in byte order; nothing when any file or
// package is unknown, or without an index.
std::optional<std::set<std::string>> package_collections(const std::vector<std::string>& files,
                                                         const PackageIndex* index);

// The Debian package that holds a TeX Live collection.
std::optional<std::string> collection_package_names(const std::string& collection);

std::optional<InstallPlan> pkexec_plan(const std::optional<std::filesystem::path>& pkexec,
                                       std::vector<std::string> args);

}  // namespace vask

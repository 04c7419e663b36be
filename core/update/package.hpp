// Installing an update package: a .tar.gz of the program ("vask") and its shipped programs
// ("binaries/texlab"), unpacked inside a staging folder and then renamed over the installed
// files. The old files are moved aside and put back unless every rename succeeds.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/base/result.hpp"

namespace vask {

// Unpacks `archive` into the empty folder `into`; answers the regular files' relative names.
// Only plain files and folders under relative names are taken: an absolute name, "..", a
// link or a device file fails the whole package. The package must hold "vask".
Result<std::vector<std::string>> unpack_package(const std::filesystem::path& archive, const std::filesystem::path& into);

// How files are renamed; replaceable so that a failing rename can be tested.
using RenameFunction = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;
int rename_path(const std::filesystem::path& from, const std::filesystem::path& to);  // ::rename, errno on failure

// Moves each of `files` from `unpacked` to `install`, the replaced ones to `aside` (same file
// system). On any failure the files already moved are put back and the error is answered.
Status replace_installed_files(const std::filesystem::path& unpacked, const std::filesystem::path& install,
                               const std::vector<std::string>& files, const std::filesystem::path& aside,
                               const RenameFunction& rename = rename_path);

// A new mkdtemp folder (0700) beside `install`: "{parent}/.{name}-update-XXXXXX".
Result<std::filesystem::path> make_staging_folder(const std::filesystem::path& install);

}  // namespace vask

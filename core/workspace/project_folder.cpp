/*
 * Turns the folder a command was given into a canonical path and rejects what doesn't resolve to a
 * folder.
 */
#include "core/workspace/project_folder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/base/os_error.hpp"

namespace vask {

Result<std::filesystem::path> resolve_project_folder(std::string_view folder) {
  const std::string given(folder);
  // realpath takes a C string, so a NUL would cut the path short and a different folder could be
  // resolved.
  if (given.find('\0') != std::string::npos)
    return Error{given + ": file name contained an unexpected NUL byte"};
  std::unique_ptr<char, decltype(&std::free)> real(realpath(given.c_str(), nullptr), &std::free);
  if (!real) return Error{os_error_message(given, errno)};
  std::filesystem::path canonical(real.get());
  struct stat info {};
  if (stat(real.get(), &info) != 0 || !S_ISDIR(info.st_mode))
    return Error{canonical.string() + " isn't a folder."};
  return canonical;
}

}  // namespace vask

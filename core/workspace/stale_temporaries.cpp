/*
 * Clears old save temporaries out of the project's top folder and the folders of its listed files,
 * passing over folders it can't open and files it can't remove.
 */
#include "core/workspace/stale_temporaries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <set>
#include <string>

#include "core/base/atomic_file.hpp"

namespace vask {
namespace fs = std::filesystem;

std::size_t remove_stale_temporaries(const fs::path& root, const std::vector<ProjectFile>& files,
                                     std::chrono::seconds age) {
  // The set keeps a folder with many listed files from being read more than once.
  std::set<fs::path> folders{root};
  for (const auto& file : files) folders.insert((root / file.path).parent_path());
  const std::time_t limit = std::time(nullptr) - static_cast<std::time_t>(age.count());
  std::size_t removed = 0;
  for (const auto& folder : folders) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      ::close(fd);
      continue;
    }
    // Names are collected first and removed after the reading ends, since removing entries during
    // readdir may disturb what it returns.
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
      if (!is_saving_temporary_name(entry->d_name)) continue;
      struct stat info {};
      if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      // Strictly older: with an age of 10 seconds, a file stamped exactly 10 seconds ago stays.
      if (S_ISREG(info.st_mode) && info.st_mtime < limit) stale.emplace_back(entry->d_name);
    }
    for (const auto& name : stale)
      if (::unlinkat(fd, name.c_str(), 0) == 0) ++removed;
    ::closedir(dir);
  }
  return removed;
}

}  // namespace vask

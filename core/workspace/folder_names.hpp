// The names in folders listed before, kept current from the kernel's change notices: listing a
// large folder again costs only the changes made to it since, whoever made them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vask {

class FolderNames {
 public:
  FolderNames();
  ~FolderNames();
  FolderNames(const FolderNames&) = delete;
  FolderNames& operator=(const FolderNames&) = delete;

  // Any thread. Calls `visit` with the name of every entry of `folder` (not "." and ".."), the
  // same names a listing made now would give; nothing when the folder can't be read.
  void for_each(const std::filesystem::path& folder, const std::function<void(std::string_view)>& visit);

 private:
  struct Watched {
    dev_t device = 0;
    ino_t inode = 0;
    int watch = -1;
    std::uint64_t used = 0;
    std::unordered_set<std::string> names;
  };
  void apply_notices();
  void drop(std::size_t index, bool remove_watch);

  // A few folders at once; more only cost a listing.
  static constexpr std::size_t kFolders = 4;
  std::mutex mutex_;
  int notices_ = -1;  // the notice descriptor; -1 when the kernel gives none, and every call lists
  std::uint64_t clock_ = 0;
  std::vector<Watched> watched_;
};

}  // namespace vask

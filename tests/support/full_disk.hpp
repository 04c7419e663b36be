// A disk that refuses new bytes, for tests of writers that must leave the old file whole.
// Where this process may mount file systems, `folder` gets a small tmpfs of its own that
// `fill` fills up; elsewhere `fill` limits every file this process writes to one byte
// (RLIMIT_FSIZE, with SIGXFSZ ignored), which fails the same writes.
#pragma once

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>

namespace vask::testing {

class FullDisk {
 public:
  explicit FullDisk(const std::filesystem::path& folder) : folder_(folder) {
    std::filesystem::create_directories(folder_);
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=4m") == 0;
  }
  ~FullDisk() {
    if (limited_) {
      ::setrlimit(RLIMIT_FSIZE, &old_limit_);
      ::signal(SIGXFSZ, old_handler_);
    }
    if (mounted_) {
      std::error_code ignored;
      for (const auto& entry : std::filesystem::directory_iterator(folder_, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
      ::umount2(folder_.c_str(), MNT_DETACH);
    }
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  bool mounted() const { return mounted_; }

  // From here on, writes that need more room fail (ENOSPC or EFBIG).
  void fill() {
    if (mounted_) {
      const int fd = ::open((folder_ / ".filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      const std::string block(65536, 'x');
      while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
      }
      for (std::size_t size = 4096; fd >= 0 && size > 0; size /= 2)
        while (::write(fd, block.data(), size) > 0) {
        }
      if (fd >= 0) ::close(fd);
      return;
    }
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_limit_);
    rlimit limit = old_limit_;
    limit.rlim_cur = 1;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    limited_ = true;
  }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  bool limited_ = false;
  rlimit old_limit_{};
  sighandler_t old_handler_ = SIG_DFL;
};

}  // namespace vask::testing

// Runs a check in a child process without the super-user's rights, so that tests of
// unreadable folders mean something when the suite runs as root.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace vask::testing {

inline constexpr uid_t nobody = 65534;

// Hands `folder` (recursively) to the unprivileged user, then runs `check` as that user in a
// child process; true when the child's check returned true. As a normal user, runs in place.
inline bool run_unprivileged(const std::filesystem::path& folder, const std::function<bool()>& check) {
  if (geteuid() != 0) return check();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    (void)lchown(entry.path().c_str(), nobody, nobody);
  (void)lchown(folder.c_str(), nobody, nobody);
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(2);
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vask::testing

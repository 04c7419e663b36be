// Starting one git child: the program, working folder, environment, leading options, standard
// input from the null device and a process group of its own, with both output streams as pipes.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/git/errors.hpp"

namespace vask::git {

// The options every git child gets before the caller's arguments. core.fsmonitor is forced off
// so that a repository's own configuration cannot make a status read start a program.
extern const std::vector<std::string> kLeadingArgs;

// Equality of path components: repeated or trailing separators do not matter.
bool same_path_components(std::string_view a, std::string_view b);

// The child's PATH: the program's own PATH with the usual install folders appended when absent.
std::string git_search_path(const std::optional<std::string_view>& path_value);

// The environment a git child sees, from `base` ("KEY=value" entries).
std::vector<std::string> git_child_environment(const std::vector<std::string>& base,
                                              const std::vector<std::pair<std::string, std::string>>& extra);

// "{description} (os error {n})" as a `failed` error.
GitError git_start_error(int error_number);

struct GitChild {
  pid_t pid = -1;  // also the process group id
  int stdout_fd = -1;
  int stderr_fd = -1;
};

struct GitContext;

// Starts git; on failure `missing` when the program file is gone, else git_start_error.
GitResult<GitChild> spawn_git(const GitContext& context, const std::vector<std::string>& args,
                              const std::vector<std::pair<std::string, std::string>>& extra_env = {});

// Reads both pipes to their ends at once and waits for git; closes the pipes.
struct ChildOutput {
  std::string stdout_bytes;
  std::string stderr_bytes;
  int wait_status = 0;
};
ChildOutput collect_child(GitChild child);

bool exited_successfully(int wait_status);

}  // namespace vask::git

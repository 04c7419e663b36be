// Real git repositories in temporary folders for the Git tests, with git's global and system
// configuration kept out so that every test sees the same settings.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/git/runner.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask::testing {

// Gives the process a private HOME once, so no user or system git configuration leaks in.
inline const std::filesystem::path& isolated_home() {
  static const std::filesystem::path home = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "vask-git-home-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    setenv("HOME", pattern.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (pattern + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (pattern + "/.local/share").c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    unsetenv("GIT_SSH_COMMAND");
    return std::filesystem::path(pattern);
  }();
  return home;
}

inline std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs `command` with sh in `dir` and returns its standard output; throws when it fails.
inline std::string sh(const std::filesystem::path& dir, const std::string& command, bool must_succeed = true) {
  isolated_home();
  const std::string full = "cd " + shell_quote(dir.string()) + " && (" + command + ") 2>&1";
  FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) throw std::runtime_error("popen failed");
  std::string output;
  std::array<char, 4096> buffer;
  while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
  const int status = pclose(pipe);
  if (must_succeed && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
    throw std::runtime_error("command failed: " + command + "\n" + output);
  return output;
}

// A repository (or a plain folder) in a temporary folder, with its own identity.
class GitRepo {
 public:
  explicit GitRepo(bool init = true) {
    isolated_home();
    if (init) {
      git("init -q --initial-branch=main");
      git("config user.name 'Ada Lovelace'");
      git("config user.email ada@example.org");
    }
  }
  const std::filesystem::path& dir() const { return folder_.path(); }
  const TempFolder& folder() const { return folder_; }
  std::string git(const std::string& args, bool must_succeed = true) const { return sh(dir(), "git " + args, must_succeed); }
  void write(const std::string& path, const std::string& contents) const { folder_.write(path, contents); }
  // Writes, stages everything and commits.
  void commit(const std::string& message, const std::string& path = "", const std::string& contents = "") const {
    if (!path.empty()) write(path, contents);
    git("add -A");
    git("commit -q --allow-empty -m " + shell_quote(message));
  }
  git::GitContext context() const { return git::GitContext{"/usr/bin/git", dir()}; }
  git::GitContext context_at(const std::string& sub) const { return git::GitContext{"/usr/bin/git", dir() / sub}; }

 private:
  TempFolder folder_;
};

}  // namespace vask::testing

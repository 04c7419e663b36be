// A program to start, prepared but not yet running: what the TeX environment and the build
// runner fill in before a child process is spawned.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vask {

struct ChildCommand {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::optional<std::filesystem::path> working_dir;
  // Variables set over the inherited environment, in the order they were set.
  std::vector<std::pair<std::string, std::string>> env;
  bool stdin_null = false;

  // Replaces an earlier setting of the same variable.
  void set_env(const std::string& name, std::string value) {
    for (auto& [key, old] : env) {
      if (key == name) {
        old = std::move(value);
        return;
      }
    }
    env.emplace_back(name, std::move(value));
  }

  const std::string* env_value(const std::string& name) const {
    for (const auto& [key, value] : env)
      if (key == name) return &value;
    return nullptr;
  }
};

}  // namespace vask

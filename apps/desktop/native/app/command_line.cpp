#include "apps/desktop/native/app/command_line.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

namespace vask::app {
namespace {

std::optional<std::filesystem::path> canonical(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::filesystem::path(real.get());
}

}  // namespace

std::optional<std::filesystem::path> startup_project_from(const std::vector<std::string>& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    // Only the first byte matters: a leading "-" reads the same in every decoding.
    if (!arguments[i].empty() && arguments[i].front() == '-') continue;
    auto path = canonical(arguments[i]);
    struct stat info {};
    if (path && stat(path->c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return path;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> benchmark_path_from(const std::vector<std::string>& arguments) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != "--benchmark") continue;
    if (i + 1 >= arguments.size()) return std::nullopt;
    const std::string& given = arguments[i + 1];
    if (auto path = canonical(given)) return path;
    // A file that can't be found still makes a benchmark start, whose report says why.
    if (given.empty() || given.find('\0') != std::string::npos) return std::nullopt;
    return std::filesystem::absolute(given);
  }
  return std::nullopt;
}

}  // namespace vask::app

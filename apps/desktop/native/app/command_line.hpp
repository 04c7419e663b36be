// What start-up reads from the command line: the startup project and the benchmark PDF.
// Arguments are bytes as the system passed them, the program name first.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vask::app {

// The first argument after the program name that doesn't begin with "-", when it is a
// directory once made canonical; later arguments are not looked at.
std::optional<std::filesystem::path> startup_project_from(const std::vector<std::string>& arguments);

// The canonical path of the argument right after the first "--benchmark"; a path that names
// nothing stays as given, made absolute.
std::optional<std::filesystem::path> benchmark_path_from(const std::vector<std::string>& arguments);

}  // namespace vask::app

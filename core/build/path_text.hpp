// A search-path value (PATH and its kind) split into its folders.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace vask {

// The value split at every ":"; empty pieces are kept, and "" gives one empty path.
std::vector<std::filesystem::path> split_path_variable(std::string_view value);

}  // namespace vask

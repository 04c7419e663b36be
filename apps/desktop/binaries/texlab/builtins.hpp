// The commands and environments of LaTeX and its common packages that completion offers in
// every project, before the project's own definitions.
#pragma once

#include <span>
#include <string_view>

namespace vask::texlab {

std::span<const std::string_view> builtin_commands();
std::span<const std::string_view> builtin_environments();

}  // namespace vask::texlab

// Completion answers: commands after a backslash, environments in \begin and \end, labels in
// reference commands, entry keys in citation commands and project files in inclusions.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "apps/desktop/binaries/texlab/project.hpp"

namespace vask::texlab {

// Most items in one answer; a longer list is cut and marked incomplete, so the editor asks
// again as the user types on.
inline constexpr std::size_t kMaxCompletionItems = 200;

// A CompletionList for the cursor at `position` in `line`. The project must be refreshed.
nlohmann::json complete(const Project& project, std::string_view line, Position position);

}  // namespace vask::texlab

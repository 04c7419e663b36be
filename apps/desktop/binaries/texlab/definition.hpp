// Go-to-definition: the \label of a reference, the entry of a citation key, the file an
// inclusion names, and the definition of a user macro.
#pragma once

#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "apps/desktop/binaries/texlab/project.hpp"

namespace vask::texlab {

// Location links (or plain locations when the client can't take links) for the cursor at
// `position` in `line` of `document`; null when nothing is defined there. The project must be
// refreshed.
nlohmann::json find_definition(const Project& project, const std::filesystem::path& document, std::string_view line,
                               Position position, bool link_support);

}  // namespace vask::texlab

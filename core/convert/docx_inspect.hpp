// What Pandoc drops from a Word document without a warning (comments, tracked changes, charts,
// SmartArt, headers and footers), found by plain text searches in the archive's XML parts.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vask {

// Notes for the user; none for a file that cannot be read as a ZIP archive.
std::vector<std::string> inspect_docx(const std::filesystem::path& path);

}  // namespace vask

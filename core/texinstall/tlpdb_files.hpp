// Small pieces every reader of TeX Live's package database shares: finding the database files
// and trimming the values of its lines.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vask {

// ASCII white space off both ends, as the database's writer pads its values.
std::string_view trim_ascii(std::string_view text);

bool is_regular_file_following_links(const std::filesystem::path& path);

// tlmgr's newest copy of the repository's database (texlive.tlpdb.main.*) in `folder`; ties
// go to the one listed last, and an unreadable time counts as older than any.
std::optional<std::filesystem::path> newest_repository_copy(const std::filesystem::path& folder);

}  // namespace vask

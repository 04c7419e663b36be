// Wording of file-system failures: "{path}: {description} (os error {number})", the same for
// every command and file format.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace vask {

// "{description} (os error {number})" with the description from strerror.
std::string os_error_text(int error_number);

// "{path}: {description} (os error {number})"
std::string os_error_message(const std::filesystem::path& path, int error_number);
std::string os_error_message(const std::filesystem::path& path, const std::error_code& error);

}  // namespace vask

#include "core/base/os_error.hpp"

#include <cstring>

namespace vask {

std::string os_error_text(int error_number) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not live in `buffer`.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

std::string os_error_message(const std::filesystem::path& path, int error_number) {
  return path.string() + ": " + os_error_text(error_number);
}

std::string os_error_message(const std::filesystem::path& path, const std::error_code& error) {
  return os_error_message(path, error.value());
}

}  // namespace vask

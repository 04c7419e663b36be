/*
 * Looks for proof of software GL in the environment value first, then for a render node in the
 * folder.
 */
#include "apps/desktop/native/app/rendering.hpp"

#include <string_view>
#include <system_error>

namespace vask::app {

bool software_gl_only(const std::filesystem::path& dri, const char* always_software) {
  if (always_software != nullptr) {
    const std::string_view value = always_software;
    if (!value.empty() && value != "0" && value != "false") return true;
  }
  std::error_code error;
  // A missing or unreadable folder sets `error`, which ends the loop and counts as having no
  // render node.
  for (std::filesystem::directory_iterator it(dri, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with("renderD")) return false;
  }
  return true;
}

}  // namespace vask::app

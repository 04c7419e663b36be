// The one page script the shell installs in the main frame of its own pages: it defines
// window.__VASK_SHELL__, through which the front end's bridge reaches the native side.
#pragma once

#include <string>
#include <string_view>

namespace vask::app {

// `invoke_key` and `label` are spliced in as JSON strings.
std::string page_script(std::string_view invoke_key, std::string_view label);

}  // namespace vask::app

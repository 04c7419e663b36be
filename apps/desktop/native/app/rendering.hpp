// Whether the web view composites on a GPU or on a software rasteriser, whose surfaces sit in
// the web process's own memory.
#pragma once

#include <filesystem>

namespace vask::app {

// True when the only GL the web process could composite with is a software rasteriser: no GPU
// render node under `dri` (normally /dev/dri), or Mesa told to render in software by
// `always_software` (the value of LIBGL_ALWAYS_SOFTWARE, null when unset).
bool software_gl_only(const std::filesystem::path& dri, const char* always_software);

}  // namespace vask::app

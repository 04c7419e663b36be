// Names of the files a LaTeX build leaves beside its sources, which the watcher and the file
// tree keep out of sight.
#pragma once

#include <string_view>

namespace vask {

// True when the name (ASCII case ignored) ends in "." and one of the build's extensions
// ("aux", "log", "synctex.gz", "run.xml" ...) with at least one character before that dot.
bool is_build_artifact_name(std::string_view name);

}  // namespace vask

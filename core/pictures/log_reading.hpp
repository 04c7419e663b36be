// What a picture's TeX run leaves to read back: the marks its report macros wrote into the
// log, the SVG text dvisvgm wrote, and the first error of a failed run, placed in the body.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/pictures/snippet.hpp"

namespace vask {

// The text after "VASK:" of every log line that starts with it, in order.
std::vector<std::string> read_marks(std::string_view log);

// The text from the first "<svg" on (an XML declaration before it is dropped).
std::string svg_from_output(std::string_view svg_file);

// The first error of a run made with -file-line-error, its line counted from the body's first
// line of snippet.tex (made from `prefix`).
SnippetError extract_tex_error(std::string_view text, std::string_view prefix);

}  // namespace vask

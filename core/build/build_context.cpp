#include "core/build_context.hpp"

#include "core/preamble_format.hpp"

namespace vask {

BuildContext::~BuildContext() { stop_format_builds(*formats); }

}  // namespace vask

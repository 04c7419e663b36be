#include "core/build/build_context.hpp"

#include "core/build/preamble_format.hpp"

namespace vask {

BuildContext::~BuildContext() { stop_format_builds(*formats); }

}  // namespace vask

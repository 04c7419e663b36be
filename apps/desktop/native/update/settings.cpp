// The two build settings, compiled into this file alone so that changing them rebuilds
// nothing else. Empty settings leave updates off.
#include "apps/desktop/native/update/updater.hpp"

#ifndef VASK_UPDATE_PUBLIC_KEY
#define VASK_UPDATE_PUBLIC_KEY ""
#endif
#ifndef VASK_UPDATE_URL
#define VASK_UPDATE_URL ""
#endif

namespace vask::app {

std::string compiled_update_public_key() { return VASK_UPDATE_PUBLIC_KEY; }
std::string compiled_update_url() { return VASK_UPDATE_URL; }

}  // namespace vask::app

#include "platform/version.h"

// Set by the build from the project's version (cmake/Version.cmake).
#ifndef QUILOP_VERSION
#error "QUILOP_VERSION is set by the build"
#endif

namespace quilop {

std::string_view ProgramVersion() { return QUILOP_VERSION; }

}  // namespace quilop

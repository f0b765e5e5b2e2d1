// The version of the programs, from the one place that sets it: the
// project's version in CMakeLists.txt (the package bears the same).
#pragma once

#include <string_view>

namespace quilop {

// "1.0.0"
std::string_view ProgramVersion();

}  // namespace quilop

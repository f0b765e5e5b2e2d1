// The setup menu: the users, the ticket form, the printer and festival names.
#pragma once

namespace quilop {

inline constexpr char kSetupMenuFile[] = "SETUP.MNU";

}  // namespace quilop

// The ticket form: the margin, header and footer lines of every receipt,
// in a text file the installer writes and anyone may edit.
#pragma once

namespace quilop {

// Spelled as the desk has always spelled it; names match in any letter case.
inline constexpr char kTicketFormFile[] = "TIcKET.FRM";

}  // namespace quilop

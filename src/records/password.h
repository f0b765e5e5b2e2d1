// The stored password form: empty for no password, or 80 upper-case hex
// digits, an 8-byte random salt followed by the 32-byte PBKDF2-HMAC-SHA-256
// key of the password (trailing blanks removed, a to z upper-cased).
#pragma once

#include <string>
#include <string_view>

namespace quilop {

// One iteration count for every stored form of the program.
inline constexpr int kPasswordIterations = 600000;

// The stored form of a typed password ("" for an empty one).
std::string PasswordForm(std::string_view password);

// True when the typed password belongs to the stored form. A stored form
// that is neither blank nor 80 hex digits matches nothing.
bool PasswordMatches(std::string_view password, std::string_view stored);

}  // namespace quilop

// The stored password form: empty for no password, or 80 upper-case hex
// digits, an 8-byte random salt followed by the 32-byte PBKDF2-HMAC-SHA-256
// key of the password (trailing blanks removed, a to z upper-cased).
#pragma once

#include <cstddef>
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

// The rest of the records' cryptography, here with OpenSSL: n bytes from
// the system's secure random source as 2n lower-case hex digits (a day
// file's identity), and the 32-byte SHA-256 of some bytes (the central
// store's digest of a day's lines).
std::string RandomHex(std::size_t n);
std::string Sha256(std::string_view bytes);

}  // namespace quilop

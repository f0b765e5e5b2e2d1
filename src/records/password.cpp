// The stored password form. Nothing here ever writes a password, typed or
// stored, anywhere: not in a failure's text, not on the screen.
#include "records/password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>

#include "platform/failure.h"

namespace quilop {
namespace {

constexpr std::size_t kSaltBytes = 8;
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kFormDigits = 2 * (kSaltBytes + kKeyBytes);  // 80

// A copy of the typed password prepared for hashing (trailing blanks off,
// a to z upper-cased); its bytes are wiped when it goes.
class PreparedPassword {
 public:
  explicit PreparedPassword(std::string_view typed) : bytes_(typed) {
    length_ = bytes_.size();
    while (length_ > 0 && bytes_[length_ - 1] == ' ') --length_;
    for (std::size_t i = 0; i < length_; ++i)
      if (bytes_[i] >= 'a' && bytes_[i] <= 'z') bytes_[i] = static_cast<char>(bytes_[i] - 'a' + 'A');
  }
  ~PreparedPassword() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
  PreparedPassword(const PreparedPassword&) = delete;
  PreparedPassword& operator=(const PreparedPassword&) = delete;

  bool empty() const { return length_ == 0; }
  const char* data() const { return bytes_.data(); }
  int size() const { return static_cast<int>(length_); }

 private:
  std::string bytes_;
  std::size_t length_;
};

// A derived key, wiped when it goes.
struct Key {
  std::array<unsigned char, kKeyBytes> bytes{};
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

void Derive(const PreparedPassword& password, const unsigned char* salt, Key& key) {
  if (PKCS5_PBKDF2_HMAC(password.data(), password.size(), salt, static_cast<int>(kSaltBytes),
                        kPasswordIterations, EVP_sha256(), static_cast<int>(key.bytes.size()),
                        key.bytes.data()) != 1)
    throw Failure(failure::kOutOfMemory, "the password key could not be derived");
}

void AppendHex(std::string& out, const unsigned char* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of a text of hex digits, either case; false when one is not.
bool ParseHex(std::string_view hex, unsigned char* out) {
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    int hi = HexValue(hex[i]);
    int lo = HexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i / 2] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return true;
}

}  // namespace

std::string PasswordForm(std::string_view password) {
  PreparedPassword prepared(password);
  if (prepared.empty()) return {};
  std::array<unsigned char, kSaltBytes> salt;
  // Only the system's secure source will do; a salt from anything weaker
  // would be a quiet fault, so a failure here stops the program instead.
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
    throw Failure(failure::kDeviceUnavailable, "no secure random source for the password salt");
  Key key;
  Derive(prepared, salt.data(), key);
  std::string form;
  form.reserve(kFormDigits);
  AppendHex(form, salt.data(), salt.size());
  AppendHex(form, key.bytes.data(), key.bytes.size());
  return form;
}

bool PasswordMatches(std::string_view password, std::string_view stored) {
  PreparedPassword prepared(password);
  std::size_t end = stored.size();
  while (end > 0 && stored[end - 1] == ' ') --end;
  stored = stored.substr(0, end);
  if (stored.empty()) return prepared.empty();
  if (stored.size() != kFormDigits) return false;
  std::array<unsigned char, kSaltBytes> salt;
  Key expected;
  if (!ParseHex(stored.substr(0, 2 * kSaltBytes), salt.data()) ||
      !ParseHex(stored.substr(2 * kSaltBytes), expected.bytes.data()))
    return false;
  Key derived;
  Derive(prepared, salt.data(), derived);
  return CRYPTO_memcmp(derived.bytes.data(), expected.bytes.data(), kKeyBytes) == 0;
}

std::string RandomHex(std::size_t n) {
  std::string bytes(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1)
    throw Failure(failure::kInternalError, "no random bytes");
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

std::string Sha256(std::string_view bytes) {
  unsigned char digest[32];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length != 32)
    throw Failure(failure::kInternalError, "SHA-256 failed");
  return std::string(reinterpret_cast<const char*>(digest), 32);
}

}  // namespace quilop

// Fixed-width little-endian numbers, as every stored layout keeps them (a
// day sales file's slots, the product inside them): EncodeFixedN writes the
// N/8 bytes of a value at dst, DecodeFixedN reads them back. The decoders
// read byte by byte, so they work at any alignment; the compiler turns them
// into a single load on a little-endian machine, which is why a reader of a
// million slots can call them per field. Signed fields are stored in two's
// complement: cast the unsigned value (exact in C++20).
#pragma once

#include <cstdint>

namespace quilop {

inline void EncodeFixed16(char* dst, std::uint16_t value) {
  dst[0] = static_cast<char>(value & 0xFF);
  dst[1] = static_cast<char>(value >> 8 & 0xFF);
}

inline void EncodeFixed32(char* dst, std::uint32_t value) {
  dst[0] = static_cast<char>(value & 0xFF);
  dst[1] = static_cast<char>(value >> 8 & 0xFF);
  dst[2] = static_cast<char>(value >> 16 & 0xFF);
  dst[3] = static_cast<char>(value >> 24 & 0xFF);
}

inline std::uint16_t DecodeFixed16(const unsigned char* src) {
  return static_cast<std::uint16_t>(src[0] | src[1] << 8);
}

inline std::uint32_t DecodeFixed32(const unsigned char* src) {
  return static_cast<std::uint32_t>(src[0]) | static_cast<std::uint32_t>(src[1]) << 8 |
         static_cast<std::uint32_t>(src[2]) << 16 | static_cast<std::uint32_t>(src[3]) << 24;
}

inline std::uint16_t DecodeFixed16(const char* src) {
  return DecodeFixed16(reinterpret_cast<const unsigned char*>(src));
}

inline std::uint32_t DecodeFixed32(const char* src) {
  return DecodeFixed32(reinterpret_cast<const unsigned char*>(src));
}

}  // namespace quilop

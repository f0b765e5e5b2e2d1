/*
 * Checks that the fixed-width encoders store 16- and 32-bit numbers low byte first and that the
 * decoders give them back. Each case encodes into a buffer that already has its full size,
 * compares the bytes, then decodes that same buffer.
 */
#include "platform/storage/coding.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace quilop {
namespace {

TEST(FixedCoding, LittleEndianBytesAndBack) {
  struct Case {
    std::uint32_t value;
    const char* bytes;
  };
  for (const Case& c : {Case{0, "\x00\x00\x00\x00"}, Case{1, "\x01\x00\x00\x00"}, Case{4500, "\x94\x11\x00\x00"},
                        Case{0x12345678, "\x78\x56\x34\x12"}, Case{0xFFFFFFFF, "\xff\xff\xff\xff"},
                        Case{0x80000000, "\x00\x00\x00\x80"}}) {
    std::string out(4, '?');
    EncodeFixed32(out.data(), c.value);
    // The length is given because the bytes hold NULs: 4500 is 0x1194, stored as 94 11 00 00.
    EXPECT_EQ(out, std::string(c.bytes, 4)) << c.value;
    EXPECT_EQ(DecodeFixed32(out.data()), c.value);
    EXPECT_EQ(DecodeFixed32(reinterpret_cast<const unsigned char*>(out.data())), c.value);
  }
  // Steps of 257 (0x0101) keep both bytes equal, from 00 00 to FF FF. The 32-bit counter can pass
  // 0xFFFF, which ends the loop.
  for (std::uint32_t v = 0; v <= 0xFFFF; v += 257) {
    std::string out(2, '?');
    EncodeFixed16(out.data(), static_cast<std::uint16_t>(v));
    EXPECT_EQ(static_cast<unsigned char>(out[0]), v & 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(out[1]), v >> 8);
    EXPECT_EQ(DecodeFixed16(out.data()), v);
  }
  // Signed fields in two's complement.
  std::string out(4, '?');
  EncodeFixed32(out.data(), static_cast<std::uint32_t>(std::int32_t{-2}));
  EXPECT_EQ(out, std::string("\xfe\xff\xff\xff", 4));
  EXPECT_EQ(static_cast<std::int32_t>(DecodeFixed32(out.data())), -2);
  EncodeFixed16(out.data(), static_cast<std::uint16_t>(std::int16_t{-32768}));
  EXPECT_EQ(static_cast<std::int16_t>(DecodeFixed16(out.data())), -32768);
}

// Any place in a buffer, aligned or not.
TEST(FixedCoding, AtAnyOffset) {
  std::string buffer(12, '\0');
  // Offsets run from 0 to 8, the last covering bytes 8 to 11.
  for (std::size_t at = 0; at + 4 <= buffer.size(); ++at) {
    EncodeFixed32(buffer.data() + at, 0xA1B2C3D4u);
    EXPECT_EQ(DecodeFixed32(buffer.data() + at), 0xA1B2C3D4u) << at;
  }
}

}  // namespace
}  // namespace quilop

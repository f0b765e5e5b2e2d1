/*
 * Checks that a configuration record decoded from its 133 stored bytes encodes back unchanged,
 * that edits to the names touch nothing else, and how short and overlong input is treated.
 */
#include "app/config_record.h"

#include <gtest/gtest.h>

namespace quilop {
namespace {

// A record with every byte distinct from a blank, so a shifted or dropped
// field shows.
std::string SampleBytes() {
  std::string bytes;
  // 12 characters and 18 blanks make 30; the festival name's 18 and 32 make 50, for 133 bytes in
  // all.
  bytes += std::string("/dev/usb/lp0").append(18, ' ');        // 0..29
  for (int i = 0; i < 53; ++i) bytes += static_cast<char>(i);  // 30..82, zeros included
  bytes += std::string("Sagra del Tortello").append(32, ' ');  // 83..132
  return bytes;
}

TEST(ConfigRecord, DecodesTheThreeFieldsAndEncodesTheSameBytes) {
  const std::string bytes = SampleBytes();
  ASSERT_EQ(bytes.size(), kConfigRecordSize);
  ConfigRecord config = DecodeConfig(bytes);
  EXPECT_EQ(config.printer_name.Trimmed(), "/dev/usb/lp0");
  EXPECT_EQ(config.festival_name.Trimmed(), "Sagra del Tortello");
  EXPECT_EQ(config.reserved[0], '\0');
  // The last reserved byte is the loop's i = 52, which is 0x34.
  EXPECT_EQ(config.reserved[52], '\x34');
  EXPECT_EQ(EncodeConfig(config), bytes);
}

TEST(ConfigRecord, NamesChangedInMemoryLeaveTheReservedBytesAlone) {
  ConfigRecord config = DecodeConfig(SampleBytes());
  config.printer_name.Set("STAMPA.TXT");
  config.festival_name.Set(std::string(50, 'F'));
  std::string bytes = EncodeConfig(config);
  ASSERT_EQ(bytes.size(), kConfigRecordSize);
  EXPECT_EQ(bytes.substr(0, 30), std::string("STAMPA.TXT").append(20, ' '));
  EXPECT_EQ(bytes.substr(30, 53), SampleBytes().substr(30, 53));
  EXPECT_EQ(bytes.substr(83), std::string(50, 'F'));
}

TEST(ConfigRecord, ShortOrMissingRecordGivesBlanks) {
  const std::string full = SampleBytes();
  // Thirty bytes hold a whole printer name, and 132 lack only the last byte, yet both must decode
  // to blanks: a record is taken whole or not at all.
  for (std::size_t length : {std::size_t{0}, std::size_t{30}, kConfigRecordSize - 1}) {
    SCOPED_TRACE(length);
    ConfigRecord config = DecodeConfig(std::string_view(full).substr(0, length));
    EXPECT_EQ(config, ConfigRecord{});
    EXPECT_EQ(EncodeConfig(config), std::string(kConfigRecordSize, ' '));
  }
}

TEST(ConfigRecord, BytesAfterTheRecordAreNotPartOfIt) {
  ConfigRecord config = DecodeConfig(SampleBytes() + "tail");
  EXPECT_EQ(EncodeConfig(config), SampleBytes());
}

}  // namespace
}  // namespace quilop

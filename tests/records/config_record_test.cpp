/*
 * Checks the settings record, 133 bytes made of a 30-byte printer name, 53 reserved bytes and a
 * 50-byte festival name. The first tests decode and encode strings in memory; the fixture's tests
 * read and write the file in a temporary folder. Throughout, the reserved bytes must come back as
 * they were, and a record that is too short reads as blanks.
 */
#include "records/config_record.h"

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <vector>

#include "platform/failure.h"
#include "support/test_support.h"

namespace quilop {
namespace {

// A record with every byte distinct from a blank, so a shifted or dropped
// field shows.
std::string SampleBytes() {
  std::string bytes;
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
  // Hexadecimal 34 is 52, the last value SampleBytes puts in the reserved part, so both ends of
  // the field are checked.
  EXPECT_EQ(config.reserved[52], '\x34');
  EXPECT_EQ(EncodeConfig(config), bytes);
}

TEST(ConfigRecord, NamesChangedInMemoryLeaveTheReservedBytesAlone) {
  ConfigRecord config = DecodeConfig(SampleBytes());
  config.printer_name.Set("STAMPA.TXT");
  // Fifty letters fill the field to its last byte, with no blank left over.
  config.festival_name.Set(std::string(50, 'F'));
  std::string bytes = EncodeConfig(config);
  ASSERT_EQ(bytes.size(), kConfigRecordSize);
  EXPECT_EQ(bytes.substr(0, 30), std::string("STAMPA.TXT").append(20, ' '));
  EXPECT_EQ(bytes.substr(30, 53), SampleBytes().substr(30, 53));
  EXPECT_EQ(bytes.substr(83), std::string(50, 'F'));
}

TEST(ConfigRecord, ShortOrMissingRecordGivesBlanks) {
  const std::string full = SampleBytes();
  // Nothing at all, a complete printer name alone, and one byte too few: a name that is whole is
  // still not taken from a short record.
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

// A QUILOP.CFG with reserved bytes nobody would write by chance.
std::string StoredRecord() {
  std::string bytes = std::string("LPT1").append(26, ' ');
  // Values run from 200 to 249 and then start again at 200, all above the ASCII range.
  for (int i = 0; i < 53; ++i) bytes += static_cast<char>(200 + i % 50);
  bytes += std::string("Festa di prova").append(36, ' ');
  return bytes;
}

class ConfigFileTest : public ::testing::Test {
 protected:
  testing::TempFolder folder;
  ConfigRecord config;
};

TEST_F(ConfigFileTest, MissingFileReadsAsBlankNamesAndIsNotCreated) {
  config.printer_name.Set("old");
  config = ReadConfig();
  EXPECT_EQ(config, ConfigRecord{});
  EXPECT_FALSE(std::filesystem::exists(kConfigFile));
}

TEST_F(ConfigFileTest, ShortFileReadsAsBlankNames) {
  testing::WriteFile(kConfigFile, StoredRecord().substr(0, 100));
  config = ReadConfig();
  EXPECT_EQ(config, ConfigRecord{});
}

TEST_F(ConfigFileTest, ReservedBytesSurviveEveryReadAndWrite) {
  // The file is found under its small-letter name, and WriteConfig must write to that same file,
  // since the last check reads it by this name.
  testing::WriteFile("quilop.cfg", StoredRecord());  // any letter case
  for (int round = 0; round < 3; ++round) {
    config = ReadConfig();
    config.printer_name.Set("STAMPA" + std::to_string(round));
    WriteConfig(config);
  }
  // Only the first 30 bytes may differ, holding the name from the last round, 2.
  std::string expected = StoredRecord();
  expected.replace(0, 30, std::string("STAMPA2").append(23, ' '));
  EXPECT_EQ(testing::ReadFile("quilop.cfg"), expected);
}

TEST_F(ConfigFileTest, FailedWriteLeavesTheOldFileWholeAndNoTemporaryFile) {
  testing::WriteFile(kConfigFile, StoredRecord());
  config = ReadConfig();
  config.festival_name.Set("Nuova festa");
  // A disk that takes only 100 bytes more: the write stops half-way.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // The record needs 133 bytes, so a limit of 100 stops the write. With SIGXFSZ ignored the write
  // returns an error instead of ending the process. Only the soft limit is lowered, because an
  // unprivileged process could not raise the hard one again.
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // EXPECT_THROW lets the test go on after a failure, so the old limit is restored either way.
  EXPECT_THROW(WriteConfig(config), Failure);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  EXPECT_EQ(testing::ReadFile(kConfigFile), StoredRecord());
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    names.push_back(entry.path().filename().string());
  // The settings file must be the only entry, so a temporary file left behind fails here.
  EXPECT_EQ(names, std::vector<std::string>{kConfigFile});
}

}  // namespace
}  // namespace quilop

/*
 * Checks the settings a till keeps in its folder: CENTRAL.CFG for the name and connection options,
 * CENTRAL.PWD for the password alone. Each settings test works in its own temporary folder,
 * because the files are found by bare name in the current one. The last test covers the desk's
 * reserved file names.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/failure.h"
#include "records/central/settings.h"
#include "support/test_support.h"

namespace quilop {
namespace {

using testing::ReadFile;
using testing::WriteFile;

TEST(CentralSettings, AFolderWithoutThemIsALoneTill) {
  testing::TempFolder folder;
  EXPECT_FALSE(central::ReadSettings());
  EXPECT_FALSE(central::LoadConnect());
}

TEST(CentralSettings, WrittenAndReadBackThePasswordOnlyInItsOwnFile) {
  testing::TempFolder folder;
  central::Settings s;
  s.till = "bar";
  s.options = {{"host", "ufficio"}, {"dbname", "festa"}, {"user", "quilop_till_bar"}, {"sslmode", "require"}};
  // The password holds a colon and a backslash, the two characters that libpq's password file
  // needs escaped.
  central::WriteSettings("", s, "se:gr\\eta");
  EXPECT_EQ(ReadFile("CENTRAL.CFG").find("se:gr"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat("CENTRAL.PWD", &st), 0);
  // libpq ignores a password file that group or others can read, so the mode must be exactly 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // On disk the line is *:*:*:*:se\:gr\\eta, where the four stars match any host, port, database
  // and user.
  EXPECT_EQ(ReadFile("CENTRAL.PWD"), "*:*:*:*:se\\:gr\\\\eta\n");
  const std::optional<central::Connect> c = central::LoadConnect();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->settings.till, "bar");
  EXPECT_EQ(c->options.at("sslmode"), "require");
  EXPECT_EQ(c->options.at("passfile"), (folder.path() / "CENTRAL.PWD").string());
  EXPECT_EQ(c->options.count("password"), 0u);
  // Joined again without a password (a certificate): the old file goes.
  central::WriteSettings("", s, "");
  EXPECT_NE(stat("CENTRAL.PWD", &st), 0);
  EXPECT_EQ(central::LoadConnect()->options.count("passfile"), 0u);
  // A password among the options is refused.
  s.options["password"] = "x";
  EXPECT_THROW(central::WriteSettings("", s, ""), Failure);
}

TEST(CentralSettings, ADamagedFileIsAFailureNamingIt) {
  testing::TempFolder folder;
  // In turn: no conninfo, no till, a quote left open, and a line without an equals sign.
  for (const char* text : {"till=bar\r\n", "conninfo=host=x\r\n", "till=bar\r\nconninfo=host='unterminated\r\n",
                           "till=bar\r\nnot a setting\r\n"}) {
    WriteFile("CENTRAL.CFG", text);
    try {
      central::ReadSettings();
      ADD_FAILURE() << text;
    } catch (const Failure& f) {
      EXPECT_EQ(f.file(), "CENTRAL.CFG") << text;
    }
  }
  // Plain newlines, a comment line and an unknown key are all accepted.
  WriteFile("CENTRAL.CFG", "# a comment\nfuture=1\ntill=bar\nconninfo=host=x dbname=y\n");
  EXPECT_EQ(central::ReadSettings()->options.at("dbname"), "y");
}

}  // namespace
}  // namespace quilop

#include "records/desk_files.h"

namespace quilop {
namespace {

// No printer may be named after them: printing would empty the file.
TEST(CentralFiles, AreTheDesksOwn) {
  // Names in lower case count too, and so does a temporary name built from CENTRAL.PWD.
  for (const char* name : {"CENTRAL.CFG", "central.pwd", "CENTRAL.STA", "CENTRAL.DEL", "240695.CEN", "240695.shp",
                           "CENTRAL.PWD.AbC123.tmp~"})
    EXPECT_TRUE(IsDeskFileName(name)) << name;
  EXPECT_FALSE(IsDeskFileName("CENTRALE.TXT"));
}

}  // namespace
}  // namespace quilop

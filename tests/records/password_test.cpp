#include "records/password.h"

#include <cctype>

#include "support/test_support.h"

namespace quilop {
namespace {

bool IsUpperHex(const std::string& s) {
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c)) && !(c >= 'A' && c <= 'F')) return false;
  return true;
}

// Each derivation takes a good part of a second by design, so every test
// here makes as few as it can.

TEST(PasswordForm, NoPasswordGivesTheEmptyForm) {
  EXPECT_EQ(PasswordForm(""), "");
  EXPECT_EQ(PasswordForm("     "), "");
}

// Salt and key computed apart from this program, for "SEGRETO è" (è is
// code page 437 byte 0x8A, left as it is: only a to z are folded).
TEST(PasswordMatches, AFormComputedApartFromThisProgram) {
  const std::string known =
      "0011223344556677"
      "96B9E8AEA23582FC2252F68787B68AACE2F012A9A047E8D1471376ACD4A33B02";
  EXPECT_TRUE(PasswordMatches("segreto \x8a  ", known));
  // The stored digits are read in either case.
  std::string lower = known;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_TRUE(PasswordMatches("Segreto \x8a", lower + "  "));
}

TEST(PasswordForm, TwoFormsOfOnePasswordDifferAndBothMatch) {
  const std::string first = PasswordForm("Cassa2024");
  const std::string second = PasswordForm("Cassa2024");
  ASSERT_EQ(first.size(), 80u);
  EXPECT_TRUE(IsUpperHex(first));
  EXPECT_NE(first.substr(0, 16), second.substr(0, 16));  // another salt
  EXPECT_NE(first, second);
  EXPECT_TRUE(PasswordMatches("Cassa2024", first));
  EXPECT_TRUE(PasswordMatches("CASSA2024", second));  // a to z in either case
  EXPECT_TRUE(PasswordMatches("cassa2024   ", first));  // trailing blanks never count
  EXPECT_FALSE(PasswordMatches("Cassa2025", first));
  EXPECT_FALSE(PasswordMatches("Cassa2024", second.substr(0, 79) + (second[79] == '0' ? "1" : "0")));
  EXPECT_FALSE(PasswordMatches("", first));
}

TEST(PasswordMatches, MalformedStoredFormsMatchNothing) {
  const std::string good =
      "0011223344556677"
      "96B9E8AEA23582FC2252F68787B68AACE2F012A9A047E8D1471376ACD4A33B02";
  struct Case {
    const char* what;
    std::string stored;
  };
  const Case cases[] = {
      {"one digit short", good.substr(0, 79)},
      {"one digit more", good + "0"},
      {"a letter past F", good.substr(0, 40) + "G" + good.substr(41)},
      {"a blank inside", good.substr(0, 40) + " " + good.substr(41)},
      {"leading blank", " " + good.substr(0, 79)},
      {"plain text", "SEGRETO"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(PasswordMatches("SEGRETO \x8a", c.stored)) << c.what;
    EXPECT_FALSE(PasswordMatches("", c.stored)) << c.what;
  }
  // A blank column is no password at all: only an empty one matches.
  const std::string blanks(80, ' ');
  EXPECT_TRUE(PasswordMatches("", blanks));
  EXPECT_TRUE(PasswordMatches("   ", blanks));
  EXPECT_FALSE(PasswordMatches("x", blanks));
  EXPECT_FALSE(PasswordMatches(" x", ""));
}

}  // namespace
}  // namespace quilop

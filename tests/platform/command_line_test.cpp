/*
 * Checks how a program's arguments become options and operands, or one line of error. The helper
 * puts a program name in front of the arguments, calls the parser with a fixed option table and
 * returns its result with the text written to the error stream. A wrong line gives an empty result
 * and a message in Italian; a good one gives values to query by full option name, even when the
 * line had them shortened.
 */
#include "platform/command_line.h"

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/version.h"

namespace quilop::command_line {
namespace {

// A true second field marks an option that takes a value. force and festival both begin with f, so
// --f is ambiguous while --fest can mean just one.
constexpr OptionSpec kOptions[] = {{"demo"}, {"force"}, {"festival", true}, {"printer", true}};

struct Read {
  std::optional<Parsed> parsed;
  std::string errors;
};

Read ParseArgs(std::vector<std::string> args) {
  // The name goes in before the pointers are taken, since inserting moves the strings and would
  // leave earlier pointers dangling.
  args.insert(args.begin(), "tool");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream errors;
  Read r;
  r.parsed = Parse("tool", static_cast<int>(argv.size()), argv.data(), kOptions, errors);
  r.errors = errors.str();
  return r;
}

TEST(CommandLineTest, OptionsAndOperandsInAnyOrderAsGetoptTookThem) {
  const Read r = ParseArgs({"dati", "--festival", "Sagra", "--demo", "--printer=lp:x", "--fest=Festa", ""});
  ASSERT_TRUE(r.parsed) << r.errors;
  EXPECT_TRUE(r.parsed->Has("demo"));
  EXPECT_FALSE(r.parsed->Has("force"));
  EXPECT_EQ(r.parsed->Value("festival"), "Festa");  // the last one given, shortened
  EXPECT_EQ(r.parsed->Value("printer"), "lp:x");
  EXPECT_EQ(r.parsed->Value("force"), std::nullopt);
  // The empty operand stays: a script's unset variable is not "nothing".
  EXPECT_EQ(r.parsed->operands, (std::vector<std::string>{"dati", ""}));
  EXPECT_FALSE(r.parsed->help);
  EXPECT_FALSE(r.parsed->version);
}

TEST(CommandLineTest, TwoHyphensEndTheOptionsAndOneAloneIsAnOperand) {
  const Read r = ParseArgs({"--", "--demo", "-"});
  ASSERT_TRUE(r.parsed);
  EXPECT_FALSE(r.parsed->Has("demo"));
  EXPECT_EQ(r.parsed->operands, (std::vector<std::string>{"--demo", "-"}));
}

TEST(CommandLineTest, HelpAndVersionAreKnownToEveryProgramAndEndTheReading) {
  // In two of these lines a bad or incomplete argument comes after the help option and is not
  // reported, since reading stops there.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h", "--bogus"}, {"dati", "--he"}, {"--help", "--festival"}}) {
    const Read r = ParseArgs(args);
    ASSERT_TRUE(r.parsed) << args[0] << r.errors;
    EXPECT_TRUE(r.parsed->help) << args[0];
  }
  const Read v = ParseArgs({"--version", "--nonsense"});
  ASSERT_TRUE(v.parsed);
  EXPECT_TRUE(v.parsed->version);
  EXPECT_FALSE(v.parsed->help);
  EXPECT_EQ(VersionText("quilop-init"), "quilop-init " + std::string(ProgramVersion()) + "\n");
}

TEST(CommandLineTest, AWrongLineIsToldInOneLineNamingTheArgument) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--bogus", "dati"}, "tool: opzione sconosciuta --bogus\n"},
      {{"-x"}, "tool: opzione sconosciuta -x\n"},
      {{"--festival"}, "tool: --festival vuole un valore\n"},
      {{"--demo=yes"}, "tool: --demo non vuole un valore (--demo=yes)\n"},
      {{"--f"}, "tool: opzione ambigua --f\n"},  // --force or --festival
  };
  for (const Case& c : cases) {
    const Read r = ParseArgs(c.args);
    EXPECT_FALSE(r.parsed) << c.args[0];
    EXPECT_EQ(r.errors, c.says);
  }
}

TEST(CommandLineTest, TheVersionIsTheProjectsThreeNumbers) {
  const std::string version(ProgramVersion());
  EXPECT_TRUE(std::regex_match(version, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+"))) << version;
}

}  // namespace
}  // namespace quilop::command_line

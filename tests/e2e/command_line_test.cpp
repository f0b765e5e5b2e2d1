// Every program answers --help and --version, on standard output with exit
// code 0, touching neither the terminal nor any file; the desk and the key
// viewer refuse any other argument, and the version is the build's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/e2e_support.h"
#include "platform/version.h"
#include "support/test_support.h"

namespace quilop::testing {
namespace {

namespace fs = std::filesystem;

const char* const kPrograms[] = {"quilop",        "quilop-init", "quilop-export",
                                 "quilop-import", "quilop-print-test", "quilop-keys"};

std::string Program(const char* name) { return Quoted(TmuxSession::Program(name).string()); }

class CommandLineEndToEnd : public ::testing::Test {
 protected:
  TempFolder folder;
};

TEST_F(CommandLineEndToEnd, EveryProgramAnswersHelpAndVersionTouchingNothing) {
  for (const char* name : kPrograms) {
    SCOPED_TRACE(name);
    // Without a terminal, with nothing on standard input and standard
    // error kept apart: the answer is all on standard output.
    const Ran version = Shell(Program(name) + " --version </dev/null 2>errors");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, std::string(name) + " " + std::string(ProgramVersion()) + "\n");
    const Ran help = Shell(Program(name) + " --help </dev/null 2>errors");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind(std::string("Uso: ") + name, 0), 0u) << help.output;
    EXPECT_NE(help.output.find("--version"), std::string::npos) << help.output;
    EXPECT_EQ(ReadAll("errors"), "");
    fs::remove("errors");
    EXPECT_TRUE(fs::is_empty(".")) << "a file was written";
  }
  // On a terminal too the desk answers and leaves it as it was: no screen
  // painted, no key read.
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed: the desk on a terminal is not tried";
  TmuxSession tmux(ThenExitCode(Program("quilop") + " --help"));
  EXPECT_EQ(ExitCodeShown(tmux), 0);
  EXPECT_TRUE(AnyRowHas(tmux.Capture(), "Uso: quilop"));
  EXPECT_FALSE(AnyRowHas(tmux.Capture(), "Caricamento"));
  EXPECT_TRUE(fs::is_empty("."));
}

TEST_F(CommandLineEndToEnd, TheDeskAndTheKeyViewerRefuseAnyOtherArgument) {
  struct Case {
    const char* program;
    const char* args;
    int status;
    const char* says;
  } cases[] = {
      {"quilop", "dati", 7, "quilop: non vuole argomenti (dati)"},
      {"quilop", "--demo", 7, "quilop: opzione sconosciuta --demo"},
      {"quilop-keys", "--bogus", 2, "quilop-keys: opzione sconosciuta --bogus"},
      {"quilop-keys", "x", 2, "quilop-keys: non vuole argomenti (x)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args);
    const Ran r = Shell(Program(c.program) + " " + c.args + " </dev/null");
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(std::string("Provare: ") + c.program + " --help"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::is_empty(".")) << "a file was written";
  }
}

}  // namespace
}  // namespace quilop::testing

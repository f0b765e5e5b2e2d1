// The frame the tools (quilop-init, quilop-export, quilop-import,
// quilop-print-test) run in, so each says the same things the same way:
// --help, --version, a wrong command line, a failure in one line, and their
// exit codes. The command line itself is read by platform/command_line.h.
#pragma once

#include <signal.h>

#include <functional>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/command_line.h"
#include "platform/failure.h"

namespace quilop::tool {

inline constexpr int kDone = 0;   // done (or nothing to do)
inline constexpr int kError = 1;  // something could not be written or was refused
inline constexpr int kUsage = 2;  // a wrong command line

using command_line::OptionSpec;
using command_line::Parsed;

// What a tool is called, says for --help and takes on its command line.
struct ToolSpec {
  const char* name;
  const char* help_text;
  std::span<const OptionSpec> options;
};

// Runs a tool. --help and --version are answered here, touching nothing
// else; read turns the rest of the command line into the tool's options
// (returning nothing after saying what is wrong); run does the work. Past a
// file size limit (ulimit -f) a write then fails, told as a full disk,
// instead of the signal ending the tool with a temporary file left. A
// failure becomes one line on stderr, "NAME: errore N (what)", with the file
// when the text does not name it, and then what after_failure adds.
template <typename Options>
int RunTool(const ToolSpec& tool, int argc, char** argv,
            const std::function<std::optional<Options>(const Parsed&)>& read,
            const std::function<int(const Options&)>& run,
            const std::function<std::string()>& after_failure = {}) {
  std::optional<Options> options;
  if (const std::optional<Parsed> line = command_line::Parse(tool.name, argc, argv, tool.options, std::cerr)) {
    if (line->help) {
      std::cout << tool.help_text;
      return kDone;
    }
    if (line->version) {
      std::cout << command_line::VersionText(tool.name);
      return kDone;
    }
    options = read(*line);
  }
  if (!options) {
    std::cerr << "Provare: " << tool.name << " --help\n";
    return kUsage;
  }
  ::signal(SIGXFSZ, SIG_IGN);
  try {
    return run(*options);
  } catch (const Failure& f) {
    std::cerr << tool.name << ": errore " << f.number() << " (" << f.what() << ")";
    if (!f.file().empty() && std::string_view(f.what()).find(f.file()) == std::string_view::npos)
      std::cerr << ", file " << f.file();
    std::cerr << (after_failure ? after_failure() : std::string()) << "\n";
    return kError;
  }
}

}  // namespace quilop::tool

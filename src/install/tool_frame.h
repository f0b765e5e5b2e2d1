// The frame the data-folder tools (quilop-init, quilop-export,
// quilop-import) run in, so each says the same things the same way: --help,
// a wrong command line, a failure in one line, and their exit codes.
#pragma once

#include <signal.h>

#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "platform/failure.h"

namespace quilop::tool {

inline constexpr int kDone = 0;   // done (or nothing to do)
inline constexpr int kError = 1;  // something could not be written or was refused
inline constexpr int kUsage = 2;  // a wrong command line

// Runs a tool. parse reads the command line (setting help for --help, or
// returning nothing after saying what is wrong); run does the work. Past a
// file size limit (ulimit -f) a write then fails, told as a full disk,
// instead of the signal ending the tool with a temporary file left. A
// failure becomes one line on stderr, "NAME: errore N (what)", with the file
// when the text does not name it, and then what after_failure adds.
template <typename Options>
int RunTool(const char* name, const char* help_text, int argc, char** argv,
            const std::function<std::optional<Options>(int, char**, bool&)>& parse,
            const std::function<int(const Options&)>& run,
            const std::function<std::string()>& after_failure = {}) {
  ::signal(SIGXFSZ, SIG_IGN);
  bool help = false;
  const std::optional<Options> options = parse(argc, argv, help);
  if (help) {
    std::cout << help_text;
    return kDone;
  }
  if (!options) {
    std::cerr << "Provare: " << name << " --help\n";
    return kUsage;
  }
  try {
    return run(*options);
  } catch (const Failure& f) {
    std::cerr << name << ": errore " << f.number() << " (" << f.what() << ")";
    if (!f.file().empty() && std::string_view(f.what()).find(f.file()) == std::string_view::npos)
      std::cerr << ", file " << f.file();
    std::cerr << (after_failure ? after_failure() : std::string()) << "\n";
    return kError;
  }
}

}  // namespace quilop::tool

// The command line of every program of the desk, read one way: options
// written --name or --name=VALUE (a value may also be the next argument),
// -h for --help, "--" before operands that start with a hyphen, options and
// operands in any order. --help and --version are known to every program.
// What is wrong is said in one line, in the desk's language, naming the
// argument: "quilop-init: opzione sconosciuta --bogus".
#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quilop::command_line {

struct OptionSpec {
  std::string_view name;  // without the two hyphens
  bool takes_value = false;
};

struct Parsed {
  bool help = false;
  bool version = false;
  // Each option given, in order, with its value ("" for one without).
  std::vector<std::pair<std::string, std::string>> options;
  // The other arguments, in order; an empty one stays (a script's variable
  // left unset must not vanish).
  std::vector<std::string> operands;

  bool Has(std::string_view name) const;
  // The value of the last time the option was given, nullopt when it was not.
  std::optional<std::string> Value(std::string_view name) const;
};

// Reads argv[1..argc); --help, -h or --version ends the reading there
// (help and version set, nothing else looked at). An unknown option, a value missing or given to an
// option that takes none: nullopt, after one line "PROGRAM: ..." on errors.
// An option may be shortened while it stays unambiguous (--fest).
std::optional<Parsed> Parse(std::string_view program, int argc, const char* const* argv,
                            std::span<const OptionSpec> options, std::ostream& errors);
// The same with the line added to error_line instead of written: for quilop,
// which never makes a stream (the first one sets up the C++ library's
// locales, a good part of the desk's memory).
std::optional<Parsed> Parse(std::string_view program, int argc, const char* const* argv,
                            std::span<const OptionSpec> options, std::string& error_line);

// What --version prints: "PROGRAM VERSION\n".
std::string VersionText(std::string_view program);

}  // namespace quilop::command_line

/*
 * Turns argv into a Parsed holding options, operands and the help and version flags, or into one
 * refusal line. The string overload of Parse does the work, resolving each written name through
 * Find; the stream overload runs it into a local string and copies that out. Arguments are taken
 * left to right, and the first error or request for help or version ends the reading.
 */
#include "platform/command_line.h"

#include <algorithm>

#include "platform/version.h"

namespace quilop::command_line {
namespace {

constexpr OptionSpec kHelp{"help", false};
constexpr OptionSpec kVersion{"version", false};

// The option a written name stands for: the one of that name, else the only
// one it begins; nullptr when none or several.
const OptionSpec* Find(std::string_view written, std::span<const OptionSpec> options, bool& ambiguous) {
  ambiguous = false;
  std::vector<const OptionSpec*> all{&kHelp, &kVersion};
  for (const OptionSpec& o : options) all.push_back(&o);
  // An exact name is looked for before any prefix, so with options "file" and "file-list", --file
  // means the first and is not ambiguous.
  for (const OptionSpec* o : all)
    if (o->name == written) return o;
  const OptionSpec* found = nullptr;
  for (const OptionSpec* o : all) {
    // Every name starts with an empty text, so without this check "--=x" would be refused as
    // ambiguous instead of unknown.
    if (written.empty() || !o->name.starts_with(written)) continue;
    if (found) {
      ambiguous = true;
      return nullptr;
    }
    found = o;
  }
  return found;
}

}  // namespace

bool Parsed::Has(std::string_view name) const {
  return std::any_of(options.begin(), options.end(), [&](const auto& o) { return o.first == name; });
}

std::optional<std::string> Parsed::Value(std::string_view name) const {
  // Searched from the back, so after --out=a --out=b the value is "b".
  for (auto o = options.rbegin(); o != options.rend(); ++o)
    if (o->first == name) return o->second;
  return std::nullopt;
}

std::optional<Parsed> Parse(std::string_view program, int argc, const char* const* argv,
                            std::span<const OptionSpec> options, std::ostream& errors) {
  std::string said;
  std::optional<Parsed> parsed = Parse(program, argc, argv, options, said);
  errors << said;
  return parsed;
}

std::optional<Parsed> Parse(std::string_view program, int argc, const char* const* argv,
                            std::span<const OptionSpec> options, std::string& error_line) {
  // The one line of a refusal, "PROGRAM: ..." and its line end.
  struct Line {
    std::string& text;
    Line& operator<<(std::string_view part) {
      text += part;
      return *this;
    }
  } errors{error_line};
  Parsed parsed;
  bool only_operands = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An empty argument does not start with a hyphen, so it lands here and is kept as an operand,
    // as is a lone "-".
    if (only_operands || arg == "-" || !arg.starts_with('-')) {
      parsed.operands.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      only_operands = true;
      continue;
    }
    if (arg == "-h") {
      parsed.help = true;
      return parsed;
    }
    if (!arg.starts_with("--")) {
      errors << program << ": opzione sconosciuta " << arg << "\n";
      return std::nullopt;
    }
    const std::string_view body = arg.substr(2);
    // Only the first equals sign splits: --where=a=b gives the name "where" and the value "a=b".
    // Without one, equals is npos and substr takes the whole body as the name.
    const std::size_t equals = body.find('=');
    const std::string_view written = body.substr(0, equals);
    bool ambiguous = false;
    const OptionSpec* option = Find(written, options, ambiguous);
    if (!option) {
      errors << program << ": opzione " << (ambiguous ? "ambigua " : "sconosciuta ") << arg << "\n";
      return std::nullopt;
    }
    const std::string shown = "--" + std::string(option->name);
    std::string value;
    if (option->takes_value) {
      if (equals != std::string_view::npos) {
        value = body.substr(equals + 1);
      } else if (i + 1 < argc) {
        // The next argument is taken whatever it looks like, even one starting with hyphens, and
        // advancing i keeps it from being read again as an option or operand.
        value = argv[++i];
      } else {
        errors << program << ": " << shown << " vuole un valore\n";
        return std::nullopt;
      }
    } else if (equals != std::string_view::npos) {
      errors << program << ": " << shown << " non vuole un valore (" << arg << ")\n";
      return std::nullopt;
    }
    // Asked for help or the version, the rest of the line does not count.
    if (option == &kHelp || option == &kVersion) {
      (option == &kHelp ? parsed.help : parsed.version) = true;
      return parsed;
    }
    // Stored under the full name even when a shortened one was written, since Has and Value
    // compare whole names.
    parsed.options.emplace_back(std::string(option->name), std::move(value));
  }
  return parsed;
}

std::string VersionText(std::string_view program) {
  return std::string(program) + " " + std::string(ProgramVersion()) + "\n";
}

}  // namespace quilop::command_line

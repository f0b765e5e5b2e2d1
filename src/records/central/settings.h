// The till's place in a festival: the central settings file of the data
// folder (docs/file-formats/central.md). A folder without it has no central
// store and the desk works alone, as it always has.
//
//   CENTRAL.CFG   text, one "key=value" a line, lines starting "#" ignored:
//                   till=NAME            the till's name in the festival
//                   conninfo=...         libpq keywords, never a password
//                   password-file=NAME   the libpq password file beside it
//   CENTRAL.PWD   the libpq password file ("*:*:*:*:password"), mode 0600;
//                 absent when the server needs no password (certificates)
//
// The password is never in CENTRAL.CFG: the conninfo reaches it through
// libpq's passfile=, given the password file's full path at connect time.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quilop::central {

inline constexpr char kSettingsFile[] = "CENTRAL.CFG";
inline constexpr char kPasswordFile[] = "CENTRAL.PWD";

struct Settings {
  std::string till;
  std::map<std::string, std::string> options;  // the conninfo's keywords
  std::string password_file;                   // "" for none
};

// The settings of the data folder ("" the current one), or nothing when it
// has none. A file that cannot be read or lacks a key fails with a
// Failure naming the file (kBadFileMode, kInputPastEnd...).
std::optional<Settings> ReadSettings(std::string_view folder = {});

// The conninfo keywords to connect with: the settings' own, with passfile=
// the password file's full path.
std::map<std::string, std::string> ConnectOptions(const Settings& settings, std::string_view folder = {});

// The settings and the whole conninfo to connect with, in one call: what
// a reader of the central store at a till needs (nothing without a
// central store).
struct Connect {
  Settings settings;
  std::map<std::string, std::string> options;
};
std::optional<Connect> LoadConnect(std::string_view folder = {});

// Writes both files atomically (the password file with mode 0600, and only
// when there is a password; an old one is removed otherwise). The
// options must not hold "password" or "passfile" (kIllegalCall).
void WriteSettings(std::string_view folder, const Settings& settings, std::string_view password);

// The text of a password file line for libpq: every field "*", the
// password with ":" and "\" escaped.
std::string PasswordFileText(std::string_view password);

}  // namespace quilop::central

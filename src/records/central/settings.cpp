/*
 * Reads and writes the till's central settings, and turns them into the keywords a connection is
 * opened with. LoadConnect chains the two reading steps: ReadSettings parses the file, then
 * ConnectOptions replaces the password file's name with a full path. WriteSettings goes the other
 * way and splits its input over two files, so that the password stays out of the settings text.
 * The functions share no state beyond those files.
 */
#include "records/central/settings.h"

#include <sys/stat.h>

#include <filesystem>

#include "platform/central/pq.h"
#include "platform/failure.h"
#include "platform/storage/files.h"
#include "records/central/text_lines.h"

namespace quilop::central {
std::optional<Settings> ReadSettings(std::string_view folder) {
  const std::string name = InFolder(folder, kSettingsFile);
  if (!FileExists(name)) return std::nullopt;
  const std::string text = ReadWholeFile(name, 64 * 1024);
  Settings s;
  bool has_conninfo = false;
  for (const std::string& line : TextLines(text)) {
    if (line.empty() || line[0] == '#') continue;
    // Only the first "=" splits the line, as a conninfo has more of its own: "conninfo=host=db
    // port=5432" gives the key "conninfo" and the value "host=db port=5432".
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) throw Failure(failure::kInputPastEnd, "a line without '=' in " + name, name);
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (key == "till") {
      s.till = value;
    } else if (key == "conninfo") {
      try {
        s.options = pq::ParseConninfo(value);
      } catch (const pq::LibraryMissing& e) {
        // libpq parses the conninfo: without it the settings cannot be
        // read, and the reason is the library, not the file.
        throw Failure(failure::kFileNotFound, e.what(), pq::kLibraryName);
      } catch (const pq::Error& e) {
        throw Failure(failure::kInputPastEnd, std::string(e.what()) + " in " + name, name);
      }
      has_conninfo = true;
    } else if (key == "password-file") {
      s.password_file = value;
    }
    // Other keys are for later versions: left alone.
  }
  // The password file may be left out, but not these two. An empty "till=" counts as missing,
  // while conninfo only has to be present.
  if (s.till.empty() || !has_conninfo)
    throw Failure(failure::kInputPastEnd, name + " lacks till= or conninfo=", name);
  return s;
}

std::map<std::string, std::string> ConnectOptions(const Settings& settings, std::string_view folder) {
  std::map<std::string, std::string> options = settings.options;
  // A password typed into the conninfo by hand is dropped here, so it never reaches the connection
  // from the settings file.
  options.erase("password");
  if (!settings.password_file.empty()) {
    std::error_code ec;
    // The path is made absolute because libpq would otherwise look for a relative one from the
    // current directory, not from the data folder.
    std::filesystem::path file = std::filesystem::absolute(InFolder(folder, settings.password_file), ec);
    options["passfile"] = file.string();
  }
  return options;
}

std::optional<Connect> LoadConnect(std::string_view folder) {
  std::optional<Settings> s = ReadSettings(folder);
  if (!s) return std::nullopt;
  Connect c{*s, ConnectOptions(*s, folder)};
  return c;
}

std::string PasswordFileText(std::string_view password) {
  std::string text = "*:*:*:*:";
  for (char ch : password) {
    // In a password file ":" ends a field and "\" escapes, so both get a backslash: the password
    // a:b\c gives the line *:*:*:*:a\:b\\c.
    if (ch == ':' || ch == '\\') text += '\\';
    text += ch;
  }
  return text + "\n";
}

void WriteSettings(std::string_view folder, const Settings& settings, std::string_view password) {
  // Checked before either file is touched, so a refused call leaves the folder as it was.
  if (settings.options.count("password") || settings.options.count("passfile"))
    throw Failure(failure::kIllegalCall, "a password in the central settings");
  // A copy, because password_file is decided by the password argument below and not by what the
  // caller put there.
  Settings s = settings;
  const std::string pass_name = InFolder(folder, kPasswordFile);
  if (!password.empty()) {
    s.password_file = kPasswordFile;
    WriteFileAtomic(pass_name, PasswordFileText(password), 0600);
    // A password file made earlier with looser permissions keeps them
    // through a replacement: libpq ignores such a file, so it is tightened.
    chmod(ResolveName(pass_name).c_str(), 0600);
  } else {
    s.password_file.clear();
    std::error_code ec;
    std::filesystem::remove(ResolveName(pass_name), ec);
  }
  std::string text =
      "# The central store of the festival this till belongs to (docs/file-formats/central.md).\r\n"
      "# Written by quilop-init --central; the password is never here.\r\n";
  text += "till=" + s.till + "\r\n";
  text += "conninfo=" + pq::ConninfoText(s.options) + "\r\n";
  if (!s.password_file.empty()) text += "password-file=" + s.password_file + "\r\n";
  // Written last, so a password file it names is already in place.
  WriteFileAtomic(InFolder(folder, kSettingsFile), text, 0644);
}

}  // namespace quilop::central

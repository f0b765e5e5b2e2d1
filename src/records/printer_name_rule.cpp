#include "records/printer_name_rule.h"

#include <sys/stat.h>

#include <system_error>

#include "platform/cp437.h"
#include "platform/fixed_text.h"
#include "records/desk_files.h"

namespace quilop {
namespace {

namespace fs = std::filesystem;

// The folder as the system reaches it: every link followed, and what does
// not exist yet taken as written.
fs::path Reached(const fs::path& folder) {
  std::error_code ec;
  fs::path absolute = fs::absolute(folder.empty() ? fs::path(".") : folder, ec);
  if (ec) return folder.lexically_normal();
  fs::path reached = fs::weakly_canonical(absolute, ec);
  if (ec) reached = absolute;
  // "cassa/." and "cassa/" are "cassa", also where the folder is not there.
  reached = reached.lexically_normal();
  if (!reached.has_filename() && reached.has_relative_path()) reached = reached.parent_path();
  return reached;
}

bool SameFolder(const fs::path& a, const fs::path& b) {
  struct stat sa, sb;
  const std::string pa = (a.empty() ? fs::path(".") : a).string();
  const std::string pb = (b.empty() ? fs::path(".") : b).string();
  // Two names of one folder that exists (a bind mount, a link): the same
  // file by device and inode.
  if (::stat(pa.c_str(), &sa) == 0 && ::stat(pb.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return Reached(a) == Reached(b);
}

bool LeadsToDeskFile(const fs::path& path, const fs::path& data_folder) {
  const std::string base = path.filename().string();
  return !base.empty() && IsDeskFileName(base) && SameFolder(path.parent_path(), data_folder);
}

// A hard link is the file itself under another name (a backup made with
// cp -al, a link made by hand): printing to it would empty the desk's file
// as surely as its own name.
bool SharesADeskFile(const fs::path& path, const fs::path& data_folder) {
  struct stat printer;
  if (::stat(path.c_str(), &printer) != 0 || !S_ISREG(printer.st_mode) || printer.st_nlink < 2) return false;
  std::error_code ec;
  for (fs::directory_iterator it(data_folder.empty() ? fs::path(".") : data_folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    struct stat entry;
    if (IsDeskFileName(it->path().filename().string()) && ::stat(it->path().c_str(), &entry) == 0 &&
        entry.st_dev == printer.st_dev && entry.st_ino == printer.st_ino)
      return true;
  }
  return false;
}

}  // namespace

PrinterNameCheck CheckPrinterName(std::string_view name, const fs::path& data_folder) {
  const std::string trimmed = TrimRight(name);
  if (trimmed.find('\0') != std::string::npos) return {PrinterNameFault::kNulByte, {}, {}};
  if (trimmed.empty()) return {};
  if (const std::optional<std::string> printer = PrinterPath(trimmed); printer && !printer->empty()) {
    fs::path path(*printer);
    if (path.is_relative()) path = data_folder / path;
    if (LeadsToDeskFile(path, data_folder)) return {PrinterNameFault::kDeskFile, path.filename().string(), {}};
    // A link, wherever it stands, counts as what it leads to.
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    if (!ec && LeadsToDeskFile(real, data_folder))
      return {PrinterNameFault::kDeskFile, path.filename().string(), {}};
    if (SharesADeskFile(path, data_folder)) return {PrinterNameFault::kDeskFile, path.filename().string(), {}};
  }
  if (std::string problem = PrinterNameProblem(trimmed); !problem.empty())
    return {PrinterNameFault::kMalformed, {}, cp437::FromUtf8(problem)};
  return {};
}

PrinterNameCheck CheckPrinterNameToSet(std::string_view name, const fs::path& data_folder) {
  // A blank name prints nowhere: the next printout would end the desk.
  if (TrimRight(name).empty()) return {PrinterNameFault::kBlank, {}, {}};
  PrinterNameCheck check = CheckPrinterName(name, data_folder);
  if (!check.ok()) return check;
  const std::optional<std::string> printer = PrinterPath(TrimRight(name));
  if (!printer || printer->rfind("/dev/", 0) == 0) return check;
  // The folder part as written (the desk resolves only the file's own name
  // without regard to letter case); none means the data folder itself.
  const fs::path written = fs::path(*printer).parent_path();
  if (written.empty()) return check;
  std::error_code ec;
  const fs::file_status status = fs::status(written.is_relative() ? data_folder / written : written, ec);
  if (fs::is_directory(status)) return check;
  check.fault = PrinterNameFault::kNoFolder;
  check.problem = fs::exists(status) ? written.string() + " non è una cartella"_cp
                                     : "la cartella " + written.string() + " non esiste";
  return check;
}

std::string PrinterNameRefusal(const PrinterNameCheck& check) {
  switch (check.fault) {
    case PrinterNameFault::kNone: return {};
    case PrinterNameFault::kNulByte: return "il nome contiene un carattere nullo";
    case PrinterNameFault::kDeskFile: return check.desk_file + " è un file della cassa"_cp;
    case PrinterNameFault::kMalformed:
    case PrinterNameFault::kNoFolder: return check.problem;
    case PrinterNameFault::kBlank: return "nome vuoto; senza stampante, dare il nome di un file";
  }
  return {};
}

bool SamePrinterFile(std::string_view a, std::string_view b) {
  const std::optional<std::string> first = PrinterPath(a);
  const std::optional<std::string> second = PrinterPath(b);
  if (!first || !second) return false;
  std::error_code ec;
  const std::filesystem::path pa = std::filesystem::weakly_canonical(*first, ec);
  if (ec) return UpperAscii(*first) == UpperAscii(*second);
  const std::filesystem::path pb = std::filesystem::weakly_canonical(*second, ec);
  if (ec) return UpperAscii(*first) == UpperAscii(*second);
  return UpperAscii(pa.string()) == UpperAscii(pb.string());
}

Printer OpenConfiguredPrinter(const ConfigRecord& config, DeviceTrap& trap, PrinterEnv& env) {
  const std::string name = TrimRight(config.printer_name.View());
  const PrinterNameCheck check = CheckPrinterName(name);
  if (!check.ok()) throw Failure(failure::kBadFileName, "printer name refused: " + cp437::ToUtf8(PrinterNameRefusal(check)));
  return Printer(name, trap, env);
}

}  // namespace quilop

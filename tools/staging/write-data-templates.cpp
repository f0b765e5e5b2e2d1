// Run by the build, never installed: writes the menus and the ticket form
// exactly as quilop-init writes them into a new data folder, into the
// folder given, so the package carries copies made by the same code
// (share/quilop/) for whoever wants to look at them or start again from
// them. The ticket form is the one of a festival without a name.
#include <iostream>
#include <string>

#include "install/installer.h"
#include "platform/failure.h"
#include "platform/storage/files.h"
#include "records/desk_files.h"

int main(int argc, char** argv) {
  using namespace quilop;
  if (argc != 2) {
    std::cerr << "uso: write-data-templates CARTELLA\n";
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  try {
    WriteFileAtomic(folder + kMainMenuFile, MainMenuText(), 0644);
    WriteFileAtomic(folder + kReportsMenuFile, ReportsMenuText(), 0644);
    WriteFileAtomic(folder + kSetupMenuFile, SetupMenuText(), 0644);
    WriteFileAtomic(folder + kTicketFormFile, TicketFormText(""), 0644);
  } catch (const Failure& f) {
    std::cerr << "write-data-templates: errore " << f.number() << " (" << f.what() << ")\n";
    return 1;
  }
  return 0;
}

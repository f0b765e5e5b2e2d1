/*
 * Small console helpers and a file test that keep no state of their own; those that wait take
 * their keys from NextKey.
 */
#include "app/shared.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "windows/windows.h"

namespace quilop {

void Beep(Console& con) {
  con.PlayTone(230, 2);
  con.PlayTone(180, 5);
}

void WaitKey(Console& con) { (void)con.NextKey(); }

bool AskYesNo(Console& con) {
  for (;;) {
    std::string k = con.NextKey();
    if (k.size() != 1) continue;
    char c = k[0];
    if (c == 'S' || c == 's') return true;
    if (c == 'N' || c == 'n') return false;
  }
}

void AccessDenied(Console& con) {
  // The caller's screen waits in page 1 until the key comes, so whatever page 1 held before is
  // lost.
  con.CopyPage(0, 1);
  con.SetColors(0, 7);
  MessageBox2(con, 12, "Accesso negato", "Premere un tasto");
  WaitKey(con);
  con.CopyPage(1, 0);
}

void ListSaleDays(Console& con) {
  con.SetColors(15, 0);
  con.ClearWindow();
  con.ListFiles("*.NUM");
  con.PutLine("Premere un tasto");
  WaitKey(con);
}

bool FileExists(std::string_view name) {
  try {
    // Non-blocking, so a named pipe without a writer cannot hang the check.
    int fd = ::open(ResolveName(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) ThrowErrno();
    ::close(fd);
    return true;
  } catch (const Failure& f) {
    // Only this number means false; any other failure is rethrown, so a file that cannot be opened
    // is not reported as absent.
    if (f.number() == failure::kFileNotFound) return false;
    throw;
  }
}

}  // namespace quilop

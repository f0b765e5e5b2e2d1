/*
 * Puts system error numbers into the program's own terms: SystemErrorText gives words for a
 * person, FailureFromErrno a failure number. That number decides what can follow, since
 * IsDeviceNotReady picks out the ones that may be retried.
 */
#include "platform/failure.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace quilop {

bool IsDeviceNotReady(int number) {
  return number == failure::kDeviceTimeout || number == failure::kDeviceFault ||
         number == failure::kDeviceIo || number == failure::kDiskNotReady;
}

// With no text given, what() still says something: number 53 alone reads "failure 53".
Failure::Failure(int number, const std::string& what, std::string file)
    : std::runtime_error(what.empty() ? "failure " + std::to_string(number) : what),
      number_(number),
      file_(std::move(file)) {}

std::string SystemErrorText(int err) {
  switch (err) {
    case ECONNREFUSED: return "connessione rifiutata";
    case ECONNRESET: return "connessione interrotta dalla stampante";
    case ECONNABORTED: return "connessione interrotta";
    case EPIPE: return "connessione chiusa dall'altra parte";
    case ENOTCONN: return "non connessa";
    case ETIMEDOUT: return "nessuna risposta";
    case EHOSTUNREACH: return "indirizzo non raggiungibile";
    case EHOSTDOWN: return "l'indirizzo non risponde";
    case ENETUNREACH: return "rete non raggiungibile";
    case ENETDOWN: return "rete non attiva";
    case ENETRESET: return "connessione persa per la rete";
    case EADDRNOTAVAIL: return "indirizzo non disponibile";
    case ENOENT: return "non esiste";
    case EACCES:
    case EPERM: return "permesso negato";
    case ENOSPC: return "disco pieno (o stampante senza carta)";
    case EIO: return "errore di ingresso/uscita";
    case EBUSY: return "occupata";
    case ENXIO:
    case ENODEV: return "dispositivo non presente";
    case EAGAIN: return "non pronta, riprovare";
    default: break;
  }
  // strerror may reuse its buffer on a later call, so its words are copied into the returned
  // string at once.
  return "errore di sistema " + std::to_string(err) + " (" + std::strerror(err) + ")";
}

// The mapping is many to one, so the errno cannot be recovered from the result: EACCES, EPERM and
// EROFS all give 70.
int FailureFromErrno(int err) {
  switch (err) {
    case ENOENT: return failure::kFileNotFound;
    case ENOTDIR: return failure::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return failure::kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return failure::kDiskFull;
    case EEXIST: return failure::kFileAlreadyExists;
    case ENAMETOOLONG:
    case EINVAL: return failure::kBadFileName;
    case EMFILE:
    case ENFILE: return failure::kTooManyFiles;
    case ENOMEM: return failure::kOutOfMemory;
    case EISDIR: return failure::kPathAccess;
    // A printer that is switched off, busy or out of paper.
    case ETIMEDOUT: return failure::kDeviceTimeout;
    // Busy counts as a timeout, number 24, so that IsDeviceNotReady answers true for it.
    case EBUSY:
    case EAGAIN: return failure::kDeviceTimeout;
    case ENXIO:
    case ENODEV: return failure::kDeviceFault;
    case EIO: return failure::kDeviceIo;
    // Any errno not listed becomes 68, for which IsDeviceNotReady answers false; a new case that
    // should be retried must return one of its four numbers.
    default: return failure::kDeviceUnavailable;
  }
}

}  // namespace quilop

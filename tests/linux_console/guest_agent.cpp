// The test machine's side of the linux-console tests: a small server on a
// serial port that answers the host's questions about tty1, the console the
// desk runs on. It runs as root inside the virtual machine, started by its
// init; it is never part of the desk.
//
// One request a line; every answer is "OK n" or "ERR n", a line end and n
// bytes:
//   screen        the bytes of /dev/vcsa1 (rows, columns, cursor column and
//                 row, then character and attribute of every cell), then the
//                 VGA cursor's start and end registers
//   state         the console's settings as "name=value" lines (see State)
//   read PATH     the contents of a file
//   run COMMAND   the exit status, a line end and what sh -c COMMAND printed
//
//   guest-agent PORT      serves requests on PORT (raw, 115200 baud)
//   guest-agent --state   prints the state once (init keeps the one before the
//                         desk starts, to compare with the one it leaves)
#include <fcntl.h>
#include <linux/kd.h>
#include <linux/tiocl.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kConsole = "/dev/tty1";

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

// A VGA CRT controller register: the cursor's shape (0x0a start line, bit 5
// hides it; 0x0b end line) is what the screen really shows, whatever the
// console driver believes.
int CrtcRegister(int index) {
  if (::ioperm(0x3d4, 2, 1) != 0) return -1;
  ::outb(static_cast<unsigned char>(index), 0x3d4);
  return ::inb(0x3d5);
}

// What the desk must hand back as it found it: keyboard mode, meta mode,
// LEDs, the modifiers held (none), text or graphics mode, the line settings and the cursor.
std::string State() {
  const int fd = ::open(kConsole, O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::string("error=open ") + std::strerror(errno) + "\n";
  std::string s;
  int value = 0;
  if (::ioctl(fd, KDGKBMODE, &value) == 0) s += "kbmode=" + std::to_string(value) + "\n";
  if (::ioctl(fd, KDGKBMETA, &value) == 0) s += "meta=" + std::to_string(value) + "\n";
  if (::ioctl(fd, KDGETMODE, &value) == 0) s += "mode=" + std::to_string(value) + "\n";
  char leds = 0;
  if (::ioctl(fd, KDGKBLED, &leds) == 0) s += "kbled=" + std::to_string(leds & 0x0f) + "\n";
  char shift = TIOCL_GETSHIFTSTATE;
  if (::ioctl(fd, TIOCLINUX, &shift) == 0) s += "shift=" + std::to_string(shift) + "\n";
  termios t{};
  if (::tcgetattr(fd, &t) == 0) {
    s += "iflag=" + Hex(t.c_iflag) + "\n";
    s += "oflag=" + Hex(t.c_oflag) + "\n";
    s += "cflag=" + Hex(t.c_cflag) + "\n";
    s += "lflag=" + Hex(t.c_lflag) + "\n";
  }
  ::close(fd);
  s += "cursor_start=" + Hex(static_cast<unsigned>(CrtcRegister(0x0a))) + "\n";
  s += "cursor_end=" + Hex(static_cast<unsigned>(CrtcRegister(0x0b))) + "\n";
  return s;
}

bool ReadWhole(const char* path, std::string& out) {
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) return false;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  return true;
}

std::string Run(const std::string& command) {
  std::string output;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return "-1\n";
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) output.append(buffer, n);
  const int status = ::pclose(p);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return std::to_string(code) + "\n" + output;
}

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

void Answer(int fd, bool ok, const std::string& body) {
  WriteAll(fd, (ok ? "OK " : "ERR ") + std::to_string(body.size()) + "\n" + body);
}

void Serve(int fd, const std::string& request) {
  if (request == "screen") {
    std::string bytes;
    const bool ok = ReadWhole("/dev/vcsa1", bytes);
    if (ok) {
      bytes += static_cast<char>(CrtcRegister(0x0a));
      bytes += static_cast<char>(CrtcRegister(0x0b));
    }
    Answer(fd, ok, ok ? bytes : std::strerror(errno));
  } else if (request == "state") {
    Answer(fd, true, State());
  } else if (request.rfind("read ", 0) == 0) {
    std::string bytes;
    const bool ok = ReadWhole(request.c_str() + 5, bytes);
    Answer(fd, ok, ok ? bytes : std::strerror(errno));
  } else if (request.rfind("run ", 0) == 0) {
    Answer(fd, true, Run(request.substr(4)));
  } else {
    Answer(fd, false, "unknown request: " + request);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--state") == 0) {
    std::fputs(State().c_str(), stdout);
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: guest-agent PORT | --state\n");
    return 2;
  }
  const int fd = ::open(argv[1], O_RDWR | O_NOCTTY);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::cfsetspeed(&t, B115200);
  ::tcsetattr(fd, TCSANOW, &t);
  // The host may have knocked before anyone listened.
  ::tcflush(fd, TCIFLUSH);
  WriteAll(fd, "READY\n");
  std::string line;
  char c;
  for (;;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 1;
    if (c == '\r') continue;
    if (c != '\n') {
      line += c;
      continue;
    }
    if (!line.empty()) Serve(fd, line);
    line.clear();
  }
}

/*
 * POSIX console helpers: argument copying, a one-byte readability probe, local time, terminal
 * checks and width, and a Keyboard that reads typed lines. The Keyboard constructor picks the
 * input descriptor once, either standard input or its own handle on /dev/tty, and ReadLine reads
 * from it, optionally with echo turned off.
 */
#include "tools/quern/console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quern::tool::console {

std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void PrepareStreams() {}

std::string Unreadable(const std::string& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::generic_category().message(errno);
  char byte;
  const ssize_t got = read(fd, &byte, 1);
  // errno is saved before close, which may overwrite it.
  const int error = errno;
  close(fd);
  // A zero-byte read, as on an empty file, still counts as readable and yields the empty string.
  if (got < 0) return std::generic_category().message(error);
  return {};
}

std::tm LocalTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return local;
}

bool StdinIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}

bool StderrIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

int TerminalWidth() {
  winsize size{};
  // Width is asked of stderr; an ioctl failure or a zero column count falls back to 80.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

Keyboard::Keyboard(bool stdinHoldsArchive) {
  // Without a terminal on stderr, present_ stays false and ReadLine always returns nothing.
  if (!StderrIsTerminal()) return;
  if (!stdinHoldsArchive) {
    if (StdinIsTerminal()) handle_ = STDIN_FILENO;
  } else {
    // The archive arrives on standard input: the user is still at the controlling terminal.
    handle_ = open("/dev/tty", O_RDONLY | O_CLOEXEC);
    owned_ = handle_ >= 0;
  }
  present_ = handle_ >= 0;
}

Keyboard::~Keyboard() {
  if (owned_) close(static_cast<int>(handle_));
}

std::optional<std::string> Keyboard::ReadLine(bool echo) const {
  if (!present_) return std::nullopt;
  const int input = static_cast<int>(handle_);
  termios saved{};
  // Echo is hidden only when the attributes could be read, so restoring them below always has a
  // saved copy.
  const bool hide = !echo && tcgetattr(input, &saved) == 0;
  if (hide) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(input, TCSANOW, &quiet);
  }
  std::string line;
  bool ended = false;
  for (char c;;) {
    const ssize_t got = read(input, &c, 1);
    if (got <= 0) {
      // End of input or a read error gives nothing only if no byte came; an unterminated last line
      // is still returned.
      ended = line.empty();
      break;
    }
    if (c == '\n') break;
    line += c;
  }
  if (hide) tcsetattr(input, TCSANOW, &saved);
  if (ended) return std::nullopt;
  return line;
}

}  // namespace quern::tool::console

#include "tools/quern/terminal.h"

#include <fcntl.h>
#include <quern/quern.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>

namespace quern::tool {

namespace {

int TerminalWidth() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

std::string Shown(std::string_view name) {
  return EscapeForDisplay(name);
}

std::string HumanBytes(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"B", "kB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1000 && unit + 1 < std::size(kUnits))
    value /= 1000, ++unit;
  char text[32];
  if (unit == 0)
    std::snprintf(text, sizeof text, "%" PRIu64 " B", bytes);
  else
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

Terminal::Terminal(bool stdinHoldsArchive) {
  progress_ = isatty(STDERR_FILENO) == 1;
  if (!progress_) return;
  if (!stdinHoldsArchive) {
    if (isatty(STDIN_FILENO) == 1) input_ = STDIN_FILENO;
  } else {
    // The archive arrives on standard input: the user is still at the controlling terminal.
    input_ = open("/dev/tty", O_RDONLY | O_CLOEXEC);
  }
  interactive_ = input_ >= 0;
}

std::optional<std::string> Terminal::Ask(const std::string& question) const {
  return ReadLine(question, true);
}

std::optional<std::string> Terminal::AskHidden(const std::string& question) const {
  return ReadLine(question, false);
}

std::optional<std::string> Terminal::ReadLine(const std::string& question, bool echo) const {
  if (!interactive_) return std::nullopt;
  std::fputs(question.c_str(), stderr);
  std::fflush(stderr);
  termios saved{};
  const bool hide = !echo && tcgetattr(input_, &saved) == 0;
  if (hide) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(input_, TCSANOW, &quiet);
  }
  std::string line;
  bool ended = false;
  for (char c;;) {
    const ssize_t got = read(input_, &c, 1);
    if (got <= 0) {
      ended = line.empty();
      break;
    }
    if (c == '\n') break;
    line += c;
  }
  if (hide) {
    tcsetattr(input_, TCSANOW, &saved);
    std::fputc('\n', stderr);
  }
  if (ended) return std::nullopt;
  return line;
}

void ProgressLine::Start() {
  start_ = Clock::now();
}

void ProgressLine::Update(std::uint64_t done, std::uint64_t total, std::string_view entry) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  Draw(done, total, entry);
}

void ProgressLine::Draw(std::uint64_t done, std::uint64_t total, std::string_view entry) {
  lastDraw_ = Clock::now();
  const double seconds = std::chrono::duration<double>(lastDraw_ - start_).count();
  const unsigned percent =
      total == 0 ? 0 : static_cast<unsigned>(std::min<std::uint64_t>(done * 100 / total, 100));
  std::string line =
      std::to_string(percent) + "%  " + HumanBytes(done) + " of " + HumanBytes(total);
  if (seconds > 0.2) line += "  " + HumanBytes(static_cast<std::uint64_t>(done / seconds)) + "/s";
  if (!entry.empty()) line += "  " + Shown(entry);
  // One line that never wraps: a wrapped line could not be cleared by a carriage return.
  const std::size_t width = static_cast<std::size_t>(std::max(TerminalWidth() - 1, 10));
  if (line.size() > width) {
    std::size_t cut = width;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
      --cut;
    line.resize(cut);
  }
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressLine::Clear() {
  if (!drawn_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace quern::tool

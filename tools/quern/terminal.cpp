/*
 * Formats names, byte counts and the progress line, and asks the user questions, all on standard
 * error. Terminal asks only when standard error is a terminal and a keyboard is present.
 * ProgressLine needs Start before Update, because start_ is the base of the rate, and it redraws
 * in place with a carriage return and erase-to-end-of-line.
 */
#include "tools/quern/terminal.h"

#include <quern/quern.h>

#include <algorithm>
#include <cinttypes>

namespace quern::tool {

std::string Shown(std::string_view name) {
  return EscapeForDisplay(name);
}

std::string HumanBytes(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"B", "kB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // Divides by 1000 until the last unit is reached: 1500000 becomes 1500 kB, then "1.5 MB". Below
  // 1000 the exact count is printed, as in "812 B".
  while (value >= 1000 && unit + 1 < std::size(kUnits))
    value /= 1000, ++unit;
  char text[32];
  if (unit == 0)
    std::snprintf(text, sizeof text, "%" PRIu64 " B", bytes);
  else
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

Terminal::Terminal(bool stdinHoldsArchive)
    : progress_(console::StderrIsTerminal()), keyboard_(stdinHoldsArchive) {
  // Both are needed, because prompts go to standard error and answers come from the keyboard.
  interactive_ = progress_ && keyboard_.present();
}

std::optional<std::string> Terminal::Ask(const std::string& question) const {
  return ReadLine(question, true);
}

std::optional<std::string> Terminal::AskHidden(const std::string& question) const {
  return ReadLine(question, false);
}

std::optional<std::string> Terminal::ReadLine(const std::string& question, bool echo) const {
  // When there is no user, callers get no answer, the same as at end of input.
  if (!interactive_) return std::nullopt;
  std::fputs(question.c_str(), stderr);
  std::fflush(stderr);
  std::optional<std::string> line = keyboard_.ReadLine(echo);
  // The user's Return was not shown: the next line starts on a line of its own.
  if (!echo) std::fputc('\n', stderr);
  return line;
}

void ProgressLine::Start() {
  start_ = Clock::now();
}

void ProgressLine::Update(std::uint64_t done, std::uint64_t total, std::string_view entry) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  // The first call always draws; later calls within 100 ms of the last draw are dropped.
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
  // No rate is shown in the first 0.2 s, where a tiny interval would give a wild figure.
  if (seconds > 0.2) line += "  " + HumanBytes(static_cast<std::uint64_t>(done / seconds)) + "/s";
  if (!entry.empty()) line += "  " + Shown(entry);
  // One line that never wraps: a wrapped line could not be cleared by a carriage return.
  const std::size_t width = static_cast<std::size_t>(std::max(console::TerminalWidth() - 1, 10));
  if (line.size() > width) {
    std::size_t cut = width;
    // Backs up over UTF-8 continuation bytes (10xxxxxx) so that the cut never splits a character.
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
      --cut;
    line.resize(cut);
  }
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressLine::Clear() {
  // If nothing was drawn, the destructor and repeated calls print nothing.
  if (!drawn_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace quern::tool

// What the tool needs of the system it runs on, beside the library: its arguments and streams,
// the terminal (or console) and the user's keyboard. tools/quern/posix and tools/quern/windows
// each answer it.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace quern::tool::console {

// The program's arguments in UTF-8 (Windows hands them over in UTF-16).
std::vector<std::string> Arguments(int argc, char** argv);
// Readies the standard streams: bytes pass unchanged both ways (no line-end translation), and
// a console shows UTF-8.
void PrepareStreams();
// Why a file cannot be read, in the system's words; empty when it can.
std::string Unreadable(const std::string& file);
// The local date and time of a moment.
std::tm LocalTime(std::time_t when);

bool StdinIsTerminal();
bool StderrIsTerminal();
// Columns of the terminal standard error shows on; 80 when it does not say.
int TerminalWidth();

// The user's keyboard, when one can be asked: standard input when it is a terminal, or, when
// standard input carries the archive, the terminal the user sits at.
class Keyboard {
 public:
  explicit Keyboard(bool stdinHoldsArchive);
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  bool present() const { return present_; }
  // One line typed, without its end; nothing at the end of input. Not echoed unless `echo`.
  std::optional<std::string> ReadLine(bool echo) const;

 private:
  bool present_ = false;
  bool owned_ = false;         // the keyboard was opened here, and is closed here
  std::intptr_t handle_ = -1;  // the system's handle of it
};

}  // namespace quern::tool::console

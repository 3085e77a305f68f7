/*
 * Windows versions of the console helpers: arguments, stream modes, file probing, local time,
 * console detection and width, and the Keyboard that reads answers. Text crosses the Windows API
 * as UTF-16; Utf8 turns it into UTF-8 and Wide turns it back. Keyboard reads from the standard
 * input console, or from its own CONIN$ handle when standard input carries the archive. It closes
 * only a handle it opened itself.
 */
#include "tools/quern/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After <windows.h>, which it needs.
#include <shellapi.h>

#include <cstdio>

namespace quern::tool::console {

namespace {

std::string Utf8(const wchar_t* text, int length) {
  // The first call sizes the result and the second fills it. With a length of -1, the count
  // includes the terminating null.
  const int count = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(count), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), count, nullptr, nullptr);
  return out;
}

std::wstring Wide(const std::string& text) {
  const int count =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), count);
  return out;
}

bool IsConsole(DWORD which) {
  DWORD mode = 0;
  // GetConsoleMode fails for a redirected handle, such as a pipe or a file, so success means a
  // console.
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

std::string SystemText(DWORD code) {
  wchar_t* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its pointer
  // through the buffer argument, hence the cast and the LocalFree below.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length != 0 ? Utf8(text, static_cast<int>(length)) : "System error";
  if (text != nullptr) LocalFree(text);
  // Trailing line breaks, spaces and the period are removed, so the message fits inside a longer
  // sentence.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message;
}

}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // Falls back to the bytes of argv when the wide command line cannot be split.
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i)
    arguments.push_back(Utf8(wide[i], -1).c_str());
  LocalFree(wide);
  return arguments;
}

void PrepareStreams() {
  // Entries printed and archives read pass byte for byte; a console shows the UTF-8 names.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);
}

std::string Unreadable(const std::string& file) {
  // FILE_FLAG_BACKUP_SEMANTICS lets directories open too. Returns empty text when the file opens,
  // otherwise the system message.
  HANDLE handle = CreateFileW(Wide(file).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return SystemText(GetLastError());
  CloseHandle(handle);
  return {};
}

std::tm LocalTime(std::time_t when) {
  std::tm local{};
  // The Microsoft localtime_s takes the result first and the time second.
  localtime_s(&local, &when);
  return local;
}

bool StdinIsTerminal() {
  return IsConsole(STD_INPUT_HANDLE);
}

bool StderrIsTerminal() {
  return IsConsole(STD_ERROR_HANDLE);
}

int TerminalWidth() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
    return info.srWindow.Right - info.srWindow.Left + 1;
  return 80;
}

Keyboard::Keyboard(bool stdinHoldsArchive) {
  // Prompts go to standard error, so without a console there, no keyboard is taken.
  if (!StderrIsTerminal()) return;
  if (!stdinHoldsArchive) {
    if (StdinIsTerminal())
      handle_ = reinterpret_cast<std::intptr_t>(GetStdHandle(STD_INPUT_HANDLE));
  } else {
    // The archive arrives on standard input: the user still sits at the console.
    HANDLE console =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE) {
      handle_ = reinterpret_cast<std::intptr_t>(console);
      owned_ = true;
    }
  }
  // handle_ stays -1 when neither standard input nor CONIN$ gave a console.
  present_ = handle_ != -1;
}

Keyboard::~Keyboard() {
  if (owned_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::optional<std::string> Keyboard::ReadLine(bool echo) const {
  if (!present_) return std::nullopt;
  const HANDLE input = reinterpret_cast<HANDLE>(handle_);
  DWORD saved = 0;
  // If the mode cannot be read, the line is read with echo on.
  const bool hide = !echo && GetConsoleMode(input, &saved);
  if (hide) SetConsoleMode(input, saved & ~DWORD{ENABLE_ECHO_INPUT});
  std::wstring line;
  bool ended = false;
  for (;;) {
    wchar_t c = 0;
    DWORD got = 0;
    if (!ReadConsoleW(input, &c, 1, &got, nullptr) || got == 0) {
      // A failed read ends the line. It counts as end of input only when nothing was typed, so a
      // partial line is still returned.
      ended = line.empty();
      break;
    }
    if (c == L'\n') break;
    // Carriage returns are dropped, since the console ends a line with CR LF.
    if (c != L'\r') line += c;
  }
  if (hide) SetConsoleMode(input, saved);
  if (ended) return std::nullopt;
  return Utf8(line.data(), static_cast<int>(line.size()));
}

}  // namespace quern::tool::console

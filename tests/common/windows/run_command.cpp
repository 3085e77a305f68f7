/*
 * Starts a program with CreateProcessW and collects its exit code and output. Its standard input
 * reads the NUL device, and its output and error go to two inheritable temporary files that delete
 * themselves on close. Each argument is converted from UTF-8 by Wide and quoted by Quoted into one
 * command line. Once the child ends, Slurp rewinds and reads each file; closing the handles
 * afterwards also removes the files.
 */
#include "common/run_command.h"

#include <windows.h>

#include <stdexcept>
#include <string>

namespace quern::test {

namespace {

// The first call asks for the length in UTF-16 units, and the second converts into a string of
// exactly that size; empty text gives an empty result.
std::wstring Wide(const std::string& text) {
  const int count =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), count);
  return out;
}

// One argument as the C runtime splits a command line: quoted, with the backslashes before a
// quote doubled.
std::wstring Quoted(const std::wstring& argument) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    // Backslashes are only counted here, because how they are written depends on what follows.
    // Before a quote they are doubled and one more escapes the quote, so a\"b becomes "a\\\"b".
    // Anywhere else they are copied unchanged.
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// A temporary file the child writes and the parent reads back.
HANDLE TemporaryOutput() {
  wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, folder);
  // A unique value of zero makes GetTempFileNameW create an empty file with a fresh name, which
  // CREATE_ALWAYS then opens again.
  GetTempFileNameW(folder, L"qrn", 0, name);
  // The handle is inheritable so that the child can write through it once it is placed in
  // STARTUPINFOW; FILE_FLAG_DELETE_ON_CLOSE removes the file when the last handle closes.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                     nullptr);
}

std::string Slurp(HANDLE file) {
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  std::string text;
  char buffer[4096];
  // The loop stops when ReadFile fails or reports zero bytes, which marks end of file.
  for (DWORD got = 0; ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0;)
    text.append(buffer, got);
  return text;
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& workingDir) {
  // Output goes to temporary files, so that neither pipe can fill while we wait for the other.
  const HANDLE out = TemporaryOutput(), err = TemporaryOutput();
  if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE)
    throw std::runtime_error("temporary output failed");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // Standard input reads NUL, so a child that reads input sees end of file at once instead of
  // waiting.
  const HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr);
  std::wstring line;
  for (const std::string& argument : argv)
    line += (line.empty() ? L"" : L" ") + Quoted(Wide(argument));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const std::wstring directory = Wide(workingDir);
  // TRUE lets the child inherit the three standard handles. With a null application name, the
  // program is taken from the first token of the command line.
  const BOOL started =
      CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                     workingDir.empty() ? nullptr : directory.c_str(), &startup, &process);
  CommandResult result;
  // If the process cannot start, status keeps its value from CommandResult's construction and both
  // outputs are read back empty.
  if (started) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code)) result.status = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  result.out = Slurp(out);
  result.err = Slurp(err);
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  return result;
}

}  // namespace quern::test

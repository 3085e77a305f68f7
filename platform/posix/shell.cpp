/*
 * ShellOpen opens a file as a desktop would. It makes the name a path, and KindOf sorts it by its
 * first bytes. An ELF binary or a #! script is given its owner's execute bit and run directly.
 * Anything else is handed to xdg-open. Both routes go through SpawnDetached, which forks twice so
 * that the launched program is left with no parent that must reap it.
 */
#include "platform/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "platform/platform.h"

namespace quern::platform {

namespace {

enum class Kind { Missing, Native, Script, Other };

Kind KindOf(const std::string& path) {
  // O_NONBLOCK keeps a FIFO from stalling this open until a writer appears; fstat then rejects it
  // as not regular.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Kind::Missing;
  struct stat st {};
  std::array<char, 4> head{};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const ssize_t n = regular ? read(fd, head.data(), head.size()) : 0;
  close(fd);
  if (!regular) return Kind::Missing;
  if (n == 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F')
    return Kind::Native;
  if (n >= 2 && head[0] == '#' && head[1] == '!') return Kind::Script;
  return Kind::Other;
}

// Runs argv in a grandchild that belongs to no one: the caller neither waits for it nor
// collects it later.
bool SpawnDetached(const std::string& program, const std::string& argument) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    setsid();
    const pid_t grandchild = fork();
    // The middle child exits at once: 0 if the second fork worked, 1 if not. The grandchild is
    // orphaned, so only the middle child is waited for.
    if (grandchild != 0) _exit(grandchild > 0 ? 0 : 1);
    signal(SIGPIPE, SIG_DFL);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) dup2(null, STDIN_FILENO);
    // An empty argument runs the path itself with execl, with no $PATH search; otherwise execlp
    // finds the program (xdg-open) on $PATH.
    if (argument.empty())
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    else
      execlp(program.c_str(), program.c_str(), argument.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // True means only that the middle child exited 0, that is, that the second fork succeeded; the
  // exec's outcome is not seen here.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool ShellOpen(std::string_view file) {
  std::string path = ToNativePath(file);
  // A bare name is looked up in the current directory, as the desktop does, never on $PATH.
  if (path.find('/') == std::string::npos) path = "./" + path;
  switch (KindOf(path)) {
    case Kind::Missing:
      return false;
    case Kind::Native:
    case Kind::Script: {
      struct stat st {};
      if (stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IXUSR))
        chmod(path.c_str(), st.st_mode | S_IXUSR);
      return SpawnDetached(path, {});
    }
    case Kind::Other:
      return SpawnDetached("xdg-open", path);
  }
  return false;
}

}  // namespace quern::platform

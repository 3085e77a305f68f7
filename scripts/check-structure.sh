#!/usr/bin/env bash
# The rules the source tree keeps, checked from the files themselves:
#   - the tool and the launcher are hosts: they include the library's public headers only;
#   - the public headers include each other and the standard library, nothing of the engine;
#   - the engine includes no system header: platform/ is its one way to the system;
#   - the launcher's core includes no toolkit and no system header; only launcher/qt sees Qt
#     and only launcher/win32 sees <windows.h>;
#   - every error code's number is written in one source file (tests aside), so that a code
#     and its text cannot drift apart.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0

hosts=$(grep -rnE '#include\s+["<](engine|platform)/' tools launcher --include='*.cpp' --include='*.h' || true)
if [ -n "$hosts" ]; then
  echo "a host includes the engine's insides instead of <quern/...>:"
  echo "$hosts"
  status=1
fi

public=$(grep -nE '#include\s+["<](engine|platform|tools|launcher)/' include/quern/*.h || true)
if [ -n "$public" ]; then
  echo "a public header includes what is not installed:"
  echo "$public"
  status=1
fi

# The engine reaches the system through platform/ alone.
system=$(grep -rnE '#include\s*<(unistd|fcntl|dirent|termios|sched|pthread|windows)\.h>|#include\s*<sys/' \
  engine --include='*.cpp' --include='*.h' || true)
if [ -n "$system" ]; then
  echo "the engine includes a system header instead of going through platform/:"
  echo "$system"
  status=1
fi

core=$(grep -rnE '#include\s*<(Q[A-Za-z]*|windows|unistd|fcntl|commctrl|shellapi)(\.h)?>|#include\s*<sys/' \
  launcher/core --include='*.cpp' --include='*.h' || true)
qt=$(grep -rlE '#include\s*<Q' launcher --include='*.cpp' --include='*.h' | grep -vE '^launcher/(qt|artwork)/' || true)
win32=$(grep -rlE '#include\s*<windows\.h>' launcher --include='*.cpp' --include='*.h' | grep -v '^launcher/win32/' || true)
if [ -n "$core$qt$win32" ]; then
  echo "the launcher's core or a front end reaches past its own toolkit:"
  for found in "$core" "$qt" "$win32"; do [ -z "$found" ] || echo "$found"; done
  status=1
fi

codes=$(grep -ohE '\b2[56][0-9]{3}\b' include/quern/errors.h engine/base/err_msgs.cpp | sort -u)
# Comments may name a code; only code proper counts. One line per (number, file).
written=$(find engine platform tools launcher include -name '*.cpp' -o -name '*.h' |
  xargs awk '{ sub(/\/\/.*$/, ""); while (match($0, /(^|[^0-9])2[56][0-9][0-9][0-9]([^0-9]|$)/)) {
      n = substr($0, RSTART, RLENGTH); gsub(/[^0-9]/, "", n); print n, FILENAME
      $0 = substr($0, RSTART + RLENGTH - 1) } }' | sort -u)
for code in $codes; do
  files=$(printf '%s\n' "$written" | awk -v c="$code" '$1 == c { print $2 }')
  if [ "$(printf '%s\n' "$files" | grep -c .)" -gt 1 ]; then
    echo "error code $code is written in more than one file:" $files
    status=1
  fi
done
exit $status

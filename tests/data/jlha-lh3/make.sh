#!/usr/bin/env bash
# Remakes jlha-lh3.lzh, the -lh3- archive jlha's library writes of three files (jlha's command
# line writes no -lh3-), when a JDK and jlha-utils are at hand. The tests check what this
# archive decodes to against the same three files, which they make themselves: the peer corpus's
# text, the numbers 1 to 20000 one per line, and 5000 letters z.
set -euo pipefail
cd "$(dirname "$0")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp ../lha-peer/compressed/lh0.bin "$work/text.txt"
seq 1 20000 >"$work/numbers.txt"
head -c 5000 /dev/zero | tr '\0' z >"$work/run.txt"
javac -d "$work" -cp /usr/share/java/jlha.jar JlhaPack.java
(cd "$work" && java -cp /usr/share/java/jlha.jar:. JlhaPack lh3 jlha-lh3.lzh text.txt numbers.txt run.txt)
cp "$work/jlha-lh3.lzh" .

// What quern prints and asks on a terminal: names made safe to show, prompts, the progress line.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "tools/quern/console.h"

namespace quern::tool {

// A name from an archive or a disk as the terminal gets it: control bytes and invalid UTF-8
// escaped, so that an archive cannot drive the terminal or forge an output line.
std::string Shown(std::string_view name);

// "1.5 MB", "812 B": a byte count for people.
std::string HumanBytes(std::uint64_t bytes);

// The user at the terminal, when there is one: standard input and standard error both a
// terminal. Questions are read from standard input, unless the archive comes from it.
class Terminal {
 public:
  explicit Terminal(bool stdinHoldsArchive);

  bool interactive() const { return interactive_; }
  bool drawsProgress() const { return progress_; }

  // Shows `question` on standard error and reads one line; nothing at end of input.
  std::optional<std::string> Ask(const std::string& question) const;
  // As Ask, with the typed text not echoed.
  std::optional<std::string> AskHidden(const std::string& question) const;

 private:
  std::optional<std::string> ReadLine(const std::string& question, bool echo) const;

  bool interactive_ = false;    // questions can be asked
  bool progress_ = false;       // standard error is a terminal
  console::Keyboard keyboard_;  // where answers are read from
};

// The progress line on standard error: percent, bytes, rate and the current entry, redrawn at
// most ten times a second and cleared at the end, so that the lines printed around it stay
// clean.
class ProgressLine {
 public:
  explicit ProgressLine(bool enabled) : enabled_(enabled) {}
  ~ProgressLine() { Clear(); }

  void Start();
  void Update(std::uint64_t done, std::uint64_t total, std::string_view entry);
  // Removes the line (before other output, and at the end).
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  void Draw(std::uint64_t done, std::uint64_t total, std::string_view entry);

  bool enabled_ = false;
  bool drawn_ = false;  // a line is on the screen
  Clock::time_point start_{};
  Clock::time_point lastDraw_{};
};

}  // namespace quern::tool

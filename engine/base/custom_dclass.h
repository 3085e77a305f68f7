// The extraction run and the per-entry steps every format reader shares: entry start with its
// overwrite decision, output files, the end-of-entry CRC check and password acquisition.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quern/export.h"
#include "zip_common.h"

namespace quern {

class TCustomDClass : public TZipCommon {
 public:
  explicit TCustomDClass(TComponent* owner) : TZipCommon(owner) {}

  void SetArchiveFile(std::string_view value) override { TZipCommon::SetArchiveFile(value); }

  // Runs one extraction of ArchiveFile into ExtractDir and returns the number of files
  // extracted. Never throws: failures reach the host through OnError and the count. A second
  // call while a run of this component is in progress returns 0 at once.
  int Extract();
  // The first exception that escaped a step of the last run (reported as RunStep says), kept
  // as it was thrown; null when none did. A host that runs the component on behalf of callers
  // of its own can hand an exception its handlers threw back to them unchanged.
  std::exception_ptr EscapedFailure() const { return escaped_; }

 protected:
  // The format's scan and extraction passes over the opened archive (nullptr for archive types
  // that no reader opens). The base reads nothing.
  virtual void ExtractArchive(TStream32* archive);

  // Compares the running CRC of crcMode (16, or 32 for any other) with the stored one, in its
  // plain or complemented form; a cancelled run, or an entry that did not get all its bytes
  // (not `complete`), never passes. Fires OnEnd, or reports 25151 on a failure without it.
  virtual bool CheckCrc(std::uint8_t crcMode, std::uint32_t storedCrc, bool complete);
  // Whether the current password opens the current entry's encryption header.
  virtual bool CheckPassword(std::span<const std::uint8_t, 12> rawHeader);
  // Reads the current entry's 12-byte encryption header from the archive and finds a password
  // that opens it: the current one, the Passwords list, then OnGetPassword. On true the cipher
  // stands right after the header.
  bool AcquirePassword(TStream32& archive);

  // Refuses (25245) an output name that would leave the extract directory: a ".." component
  // or a symbolic link on the way. The entry is then skipped as a declined one.
  bool AcceptOutputName();
  // The entry start: OnRenameFile, OnBegin and the overwrite decision. True: extract it.
  bool BeginEntry(bool isDirectory);
  // Runs one step of the run (the drive check, activation, the passes, the closing events):
  // the run's outermost guard. A failure the engine raised has been reported already; anything
  // else that escapes a step is reported here (25253 out of memory, 25310 a stream failure,
  // 25355 anything else, such as an exception from a host handler) and ends the step. False
  // when the step did not finish.
  bool RunStep(const std::function<void()>& step);
  // Where the entries' bytes go in place of files under the extract directory: a stream made
  // for each entry, for a host that only checks entries or takes their bytes itself. Nothing
  // is then made, dated or closed on disk for them.
  using TEntryStreams = std::function<std::unique_ptr<TStream32>()>;
  void SetEntryStreams(TEntryStreams make) { entryStreams_ = std::move(make); }
  // Whether entries become files under the extract directory (no entry streams are set).
  bool WritesFiles() const { return !entryStreams_; }
  // Creates the current entry's output: its file and directory (false when the system refuses
  // it, and the entry's account keeps the system's words), or the host's stream. The path is walked
  // from the extract directory, and an existing file is replaced, never written through. An entry
  // no password opened gets none.
  bool CreateOutputFile(std::unique_ptr<TStream32>& out, const std::string& fileName);
  // Creates a directory entry's directory (and its parents) the same way; false when refused.
  bool CreateOutputDirectory(const std::string& path);
  // Makes the symbolic link `path` to `target` the same way: an existing file or link there is
  // replaced, never followed. False when refused.
  bool CreateOutputLink(const std::string& path, const std::string& target);
  // Whether a symbolic link of the current output name, pointing at `target` ("/" separators),
  // leads to a place inside the extract directory by the text alone: a relative target whose
  // ".." components all come first and climb no higher than the link's own directory. (Every
  // link made is such a link, so a name through links made before cannot climb either.)
  bool LinkStaysInside(std::string_view target) const;
  // Gives the stored attributes and date to the output file, then closes it; a host's stream is
  // let go.
  void CloseOutputFile(std::unique_ptr<TStream32>& out, const std::string& fileName,
                       std::uint32_t attributes, std::uint32_t dosDateTime);
  // The DOS date an output file gets, by DateAttribute.
  std::uint32_t ResolveFileDate(std::uint32_t dosDateTime) const;

  // Only the LHA reader lets the host assign this; it fires at the start of every run.
  TNotifyEvent OnActivate;

  // Password handling; only the BH reader offers it to the host.
  TOnGetPassword OnGetPassword;
  const std::vector<std::string>& Passwords() const { return passwords_; }
  void SetPasswords(const std::vector<std::string>& value) { passwords_ = value; }
  int PasswordAttempts() const { return passwordAttempts_; }
  void SetPasswordAttempts(int value) { passwordAttempts_ = value; }
  const std::string& Password() const { return password_; }
  void SetPassword(std::string value) { password_ = std::move(value); }

 private:
  void Run(TStream32* archive);
  void KeepEscaped(std::exception_ptr failure);
  // The extract directory as output names begin with it; empty for a name outside it (one a
  // host chose), which is then walked from its own directory.
  std::string OutputRootOf(std::string_view path) const;
  // The host's say on the entry: OnRenameFile, then OnBegin. True: the host wants it.
  bool AskHost();
  // With ConfirmOverwrites, decides what happens to an existing output file through
  // OnFileExists; leaves OverwriteMode at the decision. False when the target cannot be written.
  bool ResolveExistingTarget();
  // What is at an output path now, looked at through the walk's descriptors.
  platform::OutputProbe ProbeOutput(const std::string& path);
  // Where a link of the output name `path` lands: the extract directory and the name's
  // components as the walk takes them ("d\\" and "d\\." are "d"). Empty when the name holds
  // no component below the extract directory, or a "..".
  std::optional<std::string> LinkLanding(const std::string& path) const;

  std::string password_;                // the password in force; kept between entries and runs
  std::vector<std::string> passwords_;  // candidates, tried in order
  int passwordAttempts_ = 3;            // how often OnGetPassword may be asked per entry
  bool running_ = false;                // a run of this component is in progress
  bool replaceReadOnly_ = false;        // the host confirmed replacing this read-only target
  // An output name the name check just found nothing at; the overwrite check believes it while
  // no host event has run since.
  std::string absentName_;
  bool reportingFailure_ = false;  // RunStep is reporting a failure that escaped a step
  std::exception_ptr escaped_;     // the first failure that escaped a step of this run
  // Where the run made its last file, so that the next one in the same directory is made and
  // checked for links without walking again from the extract directory.
  platform::OutputDirectory lastOutputDir_;
  std::uint32_t modeMask_ = 0;           // permission bits this run takes from stored Unix modes
  TEntryStreams entryStreams_;           // set: entries go to these streams, not to files
  TFileStream32* outputFile_ = nullptr;  // the output, when it is a file this run made
};

}  // namespace quern

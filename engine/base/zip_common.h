// The shared machinery of every unpacker component: settings, events, the run state, error
// reporting, progress, the block read and write routines, the stored copy and the running CRCs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "../crypt/cipher.h"
#include "../decoders/decoder_io.h"
#include "../ident/register_quern.h"
#include "../support/disk_manager.h"
#include "../support/streams.h"
#include "entry_info.h"
#include "header_obj.h"
#include "qrn_timer.h"
#include "quern/export.h"

namespace quern {

struct LzhParameters;
class TLzhDecoder;
struct TDecodedEntry;

// What happens to a block on its way between the archive and the output file: the running CRC
// it updates, and whether it is deciphered first. For a decoding, the packed input is deciphered
// and the decoded output goes into the CRC.
struct TBlockMode {
  std::uint8_t crc = 0;   // kCrc16 or kCrc32; 0 (kCrcNone) updates none
  bool decipher = false;  // deciphered, for the archive types whose entries the engine deciphers
};
// A block taken as it is: no CRC, not deciphered.
inline constexpr TBlockMode kPlainBlock{};

class TZipCommon : public TRegisterQuern {
 public:
  explicit TZipCommon(TComponent* owner);
  ~TZipCommon() override;

  // --- Settings
  bool ConfirmOverwrites() const { return confirmOverwrites_; }
  void SetConfirmOverwrites(bool value) { confirmOverwrites_ = value; }
  TCpuType CpuType() const { return cpuType_; }
  void SetCpuType(TCpuType value) { cpuType_ = value; }
  bool CreateStoredDirs() const { return createStoredDirs_; }
  void SetCreateStoredDirs(bool value) { createStoredDirs_ = value; }
  TDateAttribute DateAttribute() const { return dateAttribute_; }
  void SetDateAttribute(TDateAttribute value) { dateAttribute_ = value; }
  const std::string& ExtractDir() const { return extractDir_; }
  // A non-empty value is kept with "\" separators and a trailing "\"; an empty one becomes the
  // path part of ArchiveFile.
  void SetExtractDir(std::string_view value);
  // Also a result: with ConfirmOverwrites the run leaves the last entry's decision here.
  TOverwriteMode OverwriteMode() const { return overwriteMode_; }
  void SetOverwriteMode(TOverwriteMode value) { overwriteMode_ = value; }
  bool RestoreFileAttr() const { return restoreFileAttr_; }
  void SetRestoreFileAttr(bool value) { restoreFileAttr_ = value; }
  bool TranslateOemChar() const { return translateOemChar_; }
  void SetTranslateOemChar(bool value) { translateOemChar_ = value; }
  bool UseStoredDirs() const { return useStoredDirs_; }
  void SetUseStoredDirs(bool value) { useStoredDirs_ = value; }
  // Unix permission bits from the archive are applied as stored, instead of less the process's
  // umask as for any file the user makes. Set-user-ID, set-group-ID and sticky bits never are.
  bool KeepStoredModes() const { return keepStoredModes_; }
  void SetKeepStoredModes(bool value) { keepStoredModes_ = value; }
  // Symbolic links are made as stored even when their targets lead outside the extract
  // directory (absolute, or climbing out). The engine's own writes never follow a link, so only
  // programs that later write through such a link are misled; off, they are refused with 25245.
  bool AllowUnsafeLinks() const { return allowUnsafeLinks_; }
  void SetAllowUnsafeLinks(bool value) { allowUnsafeLinks_ = value; }
  // Output names follow Windows' rules (no device names, streams, trailing dots or spaces,
  // forbidden characters; names that differ only in case are one file) even where the extract
  // directory would take them as stored. Where it would not (Windows, FAT, exFAT or NTFS
  // volumes, case-insensitive directories) the rules apply whatever this says.
  bool WindowsNames() const { return windowsNames_; }
  void SetWindowsNames(bool value) { windowsNames_ = value; }

  // Read by every loop of a run; setting it true reports 25443 and winds the run down.
  bool Cancel() const { return cancel_; }
  virtual void SetCancel(bool value);

  void SetProcessMessages(TProcessMessages hook) { processMessages_ = std::move(hook); }

  // Checks the drive of a split ZIP set before a run opens it. Hosts may give it their prompts
  // and the Retry/Cancel question; its error report is the component's own.
  TDiskManager& DiskManager() { return diskManager_; }

  // --- Events (see the event shapes above)
  TOnBegin OnBegin;                   // before an entry is extracted; may decline it
  TNotifyEvent OnDeactivate;          // at the end of every run that opened its archive
  TOnElapsedTime OnElapsedTime;       // at the end of a run, with the time spent extracting
  TOnEnd OnEnd;                       // after every entry that was begun, with its CRC verdict
  TOnError OnError;                   // every failure, with its code
  TOnExcludeFile OnExcludeFile;       // an entry an exclusion mask rejected
  TUnBase_OnFileExists OnFileExists;  // an output file exists and ConfirmOverwrites is on
  TOnProgress OnProgress;             // after every block written
  TOnRenameFile OnRenameFile;         // before OnBegin (only when OnBegin is assigned)

  // --- Run state, readable after a run until the next one starts
  int FileCount() const { return fileCount_; }
  const std::string& OutputFileName() const { return outputFileName_; }
  std::int64_t TotalPacked() const { return totalPacked_; }
  std::int64_t TotalUnpacked() const { return totalUnpacked_; }
  std::uint32_t LatestEntryDate() const { return latestEntryDate_; }

  // --- Error reporting: the one funnel of every failure.
  // Reports a failure the current step survives.
  virtual void ReportError(const std::string& FileName, const std::string& ExtendedMsg,
                           const std::string& VolumeID, int ECode);
  // Reports a failure and aborts the current step with E_RAISE. Returns normally, without
  // aborting, when the component is (or the handler made it) cancelled: the caller goes on and
  // its loops stop at their next cancel check, so code after a RaiseError must be safe to run.
  virtual void RaiseError(const std::string& FileName, const std::string& ExtendedMsg,
                          const std::string& VolumeID, int ECode);

 protected:
  // --- Block routines
  // Reads up to count bytes from the archive, deciphering them when the mode says so; updates
  // the mode's CRC over what was read. Returns the number of bytes read.
  virtual std::size_t ReadBlock(TStream32& archive, std::uint8_t* buffer, std::size_t count,
                                TBlockMode mode);
  // Writes a decoded block to the output file, deciphered first when the mode says so, and
  // updates the mode's CRC over it once it is written whole. A short write reports 25136, a
  // full disk raises 25160. Returns the number of bytes written.
  virtual std::size_t WriteBlock(TStream32& out, std::uint8_t* buffer, std::size_t count,
                                 TBlockMode mode);
  // Copies an entry stored without compression: its unpacked size, but never more than its
  // packed size. Complete, InputEnded when the archive or the packed data end inside it, or
  // Stopped when the run was cancelled.
  TDecodeOutcome CopyStored(TStream32& archive, TStream32& out, const TEntryInfo& info,
                            std::uint8_t crcMode);
  // Decodes an LZH-coded entry from the archive's position into `out`. At most the entry's
  // packed size is read (deciphered when the mode says so), exactly its unpacked size at most
  // written into the mode's CRC; a write that accepts nothing raises 25136. Returns why the
  // decoder stopped.
  TDecodeOutcome DecodeLzh(TStream32& archive, TStream32& out, const TEntryInfo& info,
                           const LzhParameters& coding, TBlockMode mode);
  // Runs a decoder over an entry as DecodeLzh does: the decoder pulls at most the entry's packed
  // size from the archive's position (deciphered when the mode says so) and hands blocks to
  // WriteBlock with the mode's CRC, each lowering remaining and reported to ProgressUpdate. A
  // block the output takes none of raises 25136 with `failedName` and `failedVolume`. Returns
  // the decoder's outcome, or Stopped at the first block after the run was cancelled.
  TDecodeOutcome DecodeEntry(TStream32& archive, TStream32& out, const TEntryInfo& info,
                             TBlockMode mode, const std::string& failedName,
                             const std::string& failedVolume,
                             const std::function<TDecodeOutcome(TDecoderIo&)>& decode);
  // Hands on the current entry's bytes as a worker decoded them ahead, block by block, exactly
  // as DecodeLzh would have: the same writes, checksums, progress and errors. The decoder's
  // outcome, or Stopped as DecodeEntry says.
  TDecodeOutcome HandOnDecoded(TStream32& archive, TStream32& out, TDecodedEntry& decoded);
  // Deciphers a block read from the archive; does nothing unless asked and the archive type
  // is one whose entries this engine deciphers.
  virtual void DecryptBuffer(bool encrypted, std::uint8_t* buffer, std::size_t count);
  void UpdateCrc(std::uint8_t crcMode, const std::uint8_t* buffer, std::size_t count);
  // The current entry, counted when it was accepted, turns out not to be extracted: it leaves
  // the file count, once however many of its steps fail.
  void WithdrawEntryCount();

  // Sets the output file name from an entry's stored name and ExtractDir.
  virtual void BuildOutputName(const std::string& storedName);

  // --- Progress
  // ByFile is the share of the current entry's unpacked size done; ByArchive the share of the
  // selected entries' unpacked sizes (totalUnpacked_) done, counting every entry before the
  // current one as whole however it ended. ByArchive never falls within a run, and reaches 100
  // once the last selected entry has ended.
  //
  // The current entry's bytes come next: `unpackedSize` of them. The readers call this before
  // the per-entry steps of every listed entry.
  void EnterEntryProgress(std::int64_t unpackedSize);
  // Reports `entryDone` of the current entry's `entrySize` bytes done.
  void ProgressUpdate(std::int64_t entryDone, std::int64_t entrySize);
  // Accounts for an entry that is not extracted: ByFile 100, ByArchive moves past it.
  void SkipEntry(const TEntryInfo& info);
  // The current entry has ended, complete or not: ByArchive moves past it, reported (with ByFile
  // where the entry stopped) when that changes the figure.
  void SettleEntryProgress();
  // The run has worked through its list: ByArchive is reported at 100 unless it got there.
  void SettleRunProgress();
  // The window-system message pump of the host.
  void ProcessMessages() {
    if (processMessages_) processMessages_();
  }

  // --- Run state (reset at the start of every run)
  int fileCount_ = 0;          // files accepted for extraction; the result of Extract
  bool entryCounted_ = false;  // the current entry is among fileCount_ (it may leave once)
  // The account of the entry at hand, from its header read to its end: the first code reported
  // and the bytes written go into it as they come. Empty between entries.
  std::optional<TEntryResult> entryResult_;
  std::string outputFileName_;  // full path of the current entry's output file
  // How this run's output names are made fit for the extract directory: settled by the first
  // name built, dropped when the run starts.
  // No member initializers: an optional of a nested class with them is not default-constructible
  // to every compiler while this class is being defined. emplace() gives zeroes.
  struct TNameRules {
    bool windows;   // Windows' name rules apply
    bool foldCase;  // names differing only in case are one file, on any disk
    // The spelling each output path (and each directory on the way) was first made under, by
    // its case-folded key, while foldCase holds.
    std::unordered_map<std::string, std::string> madeAs;
  };
  std::optional<TNameRules> nameRules_;
  std::string storedName_;        // the current entry's name as stored, translated
  std::int64_t totalPacked_ = 0;  // sums over the selected entries
  std::int64_t totalUnpacked_ = 0;
  std::int64_t entryStartDone_ = 0;  // unpacked bytes of the selected entries before the current
  std::int64_t entryEndDone_ = 0;    // the same, the current entry included
  std::uint8_t lastByFile_ = 0;      // the percentages reported last
  std::uint8_t lastByArchive_ = 0;
  // The newest DOS date among the selected entries. Compared unsigned: the year field is the
  // top seven bits, so dates from 2044 on would sort first as signed numbers.
  std::uint32_t latestEntryDate_ = 0;
  bool entryEncrypted_ = false;  // the current entry is encrypted
  bool passwordFailed_ = false;  // no password opened an entry in this run
  // The current entry is encrypted and no password opened an earlier one: it gets no output
  // and is not asked for again.
  bool PasswordGaveOut() const { return entryEncrypted_ && passwordFailed_; }
  TEntryInfo entryInfo_;  // the current entry, filled by the format reader
  TDecodeOutcome entryOutcome_ = TDecodeOutcome::Complete;  // why the entry's decoding stopped
  TqrnTimer timer_;  // runs only while OnElapsedTime is assigned
  // Where ProgressUpdate sends its percentages; reset to the internal handler at run start.
  std::function<void(std::uint8_t, std::uint8_t)> progressCallback_;

  // The key state of the entry being deciphered.
  TTraditionalCipher cipher_;

  // The running checksums; the format reader presets them before each entry.
  std::uint32_t crc32_ = 0xFFFFFFFF;
  std::uint16_t crc16_ = 0;

  // Records and reports a pair of percentages; ByArchive is kept from falling.
  void ReportProgress(std::uint8_t byFile, std::uint8_t byArchive);
  // The internal progress handler: pump messages, then tell the host.
  void DefaultProgress(std::uint8_t byFile, std::uint8_t byArchive);

 private:
  bool confirmOverwrites_ = false;
  TCpuType cpuType_ = cptAuto;
  bool createStoredDirs_ = false;
  TDateAttribute dateAttribute_ = daFileDate;
  std::string extractDir_;
  TOverwriteMode overwriteMode_ = omOverwrite;
  bool restoreFileAttr_ = true;
  bool translateOemChar_ = true;
  bool useStoredDirs_ = true;
  bool keepStoredModes_ = false;
  bool allowUnsafeLinks_ = false;
  bool windowsNames_ = false;
  bool cancel_ = false;
  TProcessMessages processMessages_;
  TDiskManager diskManager_;
  // The part of an output name that came from the archive, made fit for the extract directory.
  std::string FitOutputName(std::string relative);
  std::unique_ptr<TLzhDecoder> lzh_;  // the LZH decoder last used, kept for the next entry
};

}  // namespace quern

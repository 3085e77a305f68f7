// The unpacker components: TUnBh reads BH archives, TUnLha LHA (LZH) archives, each with the
// full set of properties and events. A host sets the archive file, the extract directory and the
// file masks, assigns the events it wants and calls Extract:
//
//   quern::TUnBh unpacker;
//   unpacker.SetArchiveFile("materials.bh");     // identifies the file: ArcType()
//   unpacker.SetExtractDir("/tmp/materials");
//   unpacker.SetFileSpec({"*.*"});                // an empty list selects nothing
//   unpacker.OnError = [](quern::TComponent*, const std::string& file, const std::string&,
//                         const std::string&, int code) { /* codes in quern/errors.h */ };
//   const int files = unpacker.Extract();
//
// Events run on the calling thread, inside Extract (OnError also inside SetCancel(true)); Sender
// is the component the host holds. An event assigned while a run goes on takes effect at the
// next run. A component is used by one thread at a time.
#pragma once

#include <quern/arc_types.h>
#include <quern/component_base.h>
#include <quern/export.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quern {

class TUnBase;

// What every unpacker offers; TUnBh and TUnLha add their format's own.
class QUERN_API TUnpacker : public TComponent {
 public:
  ~TUnpacker() override;
  TUnpacker(const TUnpacker&) = delete;
  TUnpacker& operator=(const TUnpacker&) = delete;

  // --- The archive
  const std::string& ArchiveFile() const;
  // Stores the name and identifies the file at once: ArcType, ArchiveSize and ArchiveOffset.
  void SetArchiveFile(std::string_view value);
  TArcType ArcType() const;
  // Identifies the file named by ArchiveFile again; the value itself is ignored.
  void SetArcType(TArcType value);
  std::int64_t ArchiveSize() const;
  std::int64_t ArchiveOffset() const;

  // --- Settings (the defaults are those a new component has)
  bool ConfirmOverwrites() const;  // false: ask OnFileExists about existing output files
  void SetConfirmOverwrites(bool value);
  TCpuType CpuType() const;  // cptAuto; stored only (a run turns cpt80486 into cptAuto)
  void SetCpuType(TCpuType value);
  bool CreateStoredDirs() const;  // false: make the directories the archive stores as entries
  void SetCreateStoredDirs(bool value);
  TDateAttribute DateAttribute() const;  // daFileDate: the date output files get
  void SetDateAttribute(TDateAttribute value);
  const std::vector<std::string>& ExcludeSpec() const;  // masks of entries never extracted
  void SetExcludeSpec(const std::vector<std::string>& value);
  const std::string& ExtractDir() const;  // the output root; setting it normalises it
  void SetExtractDir(std::string_view value);
  const std::vector<std::string>& FileSpec() const;  // masks to extract; empty selects nothing
  void SetFileSpec(const std::vector<std::string>& value);
  TOverwriteMode OverwriteMode() const;  // omOverwrite; a run may change it
  void SetOverwriteMode(TOverwriteMode value);
  bool RecurseDirs() const;  // true: masks match in every stored directory
  void SetRecurseDirs(bool value);
  bool RestoreFileAttr() const;  // true: output files get their stored attributes
  void SetRestoreFileAttr(bool value);
  bool TranslateOemChar() const;  // true: stored names are translated from the OEM code page
  void SetTranslateOemChar(bool value);
  bool UseStoredDirs() const;  // true: keep the stored directory part of names
  void SetUseStoredDirs(bool value);
  bool KeepStoredModes() const;  // false: stored Unix modes lose the process's umask
  void SetKeepStoredModes(bool value);
  bool AllowUnsafeLinks() const;  // false: links leading out of ExtractDir are refused
  void SetAllowUnsafeLinks(bool value);
  // true: output names are made fit for Windows everywhere (OnBegin then shows the new name);
  // they are anyway on Windows and on FAT, exFAT, NTFS and SMB volumes
  bool WindowsNames() const;
  void SetWindowsNames(bool value);
  bool Cancel() const;
  // True stops the run at the next block (and reports 25443 through OnError).
  void SetCancel(bool value);
  void SetProcessMessages(TProcessMessages hook);

  // --- Events
  TNotifyEvent OnDeactivate;          // at the end of every run that opened its archive
  TOnElapsedTime OnElapsedTime;       // at the end of a run, with the time spent extracting
  TOnBegin OnBegin;                   // before an entry is extracted; may decline it
  TOnEnd OnEnd;                       // after every entry that was begun, with its CRC verdict
  TOnError OnError;                   // every failure, with its code
  TOnExcludeFile OnExcludeFile;       // an entry an exclusion mask rejected
  TUnBase_OnFileExists OnFileExists;  // an output file exists and ConfirmOverwrites is on
  TOnProgress OnProgress;             // after every block written
  TOnRenameFile OnRenameFile;         // before OnBegin (only when OnBegin is assigned)

  // --- The run
  // Extracts the entries FileSpec selects from ArchiveFile under ExtractDir; the files
  // accepted for extraction.
  int Extract();
  // What the last run left: files accepted, entries that failed, the current (last) output
  // file, and the sums and latest date of the selected entries.
  int FileCount() const;
  int FailedCount() const;
  const std::string& OutputFileName() const;
  std::int64_t TotalPacked() const;
  std::int64_t TotalUnpacked() const;
  std::uint32_t LatestEntryDate() const;

 protected:
  TUnpacker(TComponent* owner, std::unique_ptr<TUnBase> engine);
  TUnBase& Engine() const;
  // Hands the events the host has assigned to the engine, with this component as Sender.
  virtual void ForwardEvents();

 private:
  std::unique_ptr<TUnBase> engine_;
};

// BH archives, encrypted entries too.
class QUERN_API TUnBh final : public TUnpacker {
 public:
  explicit TUnBh(TComponent* owner = nullptr);

  // Passwords tried in order before OnGetPassword is asked; at most PasswordAttempts (3) asks
  // per entry.
  const std::vector<std::string>& Passwords() const;
  void SetPasswords(const std::vector<std::string>& value);
  int PasswordAttempts() const;
  void SetPasswordAttempts(int value);

  TOnGetPassword OnGetPassword;  // an encrypted entry needs a password

 private:
  void ForwardEvents() override;
};

// LHA (LZH) archives, of every header level, and self-extractors.
class QUERN_API TUnLha final : public TUnpacker {
 public:
  explicit TUnLha(TComponent* owner = nullptr);

  TNotifyEvent OnActivate;  // at the start of every run that opened its archive

 private:
  void ForwardEvents() override;
};

}  // namespace quern

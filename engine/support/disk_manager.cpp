/*
 * Tests the drive or network share an archive is on before work begins and records what it learns
 * about the volume. CheckDrive reduces a path to its drive root or "\\server\share" prefix; Check
 * then tests readiness and write protection with retry prompts, reads the volume information and
 * fills the manager's fields, reporting most failures through ErrorReport. DiskNumberFromLabel
 * reads a disk number from a "PKBACK# " volume label, and SplitSetKind uses the drive type and the
 * label to tell a spanned Zip set from a multi-volume one.
 */
#include "engine/support/disk_manager.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "engine/support/path_names.h"
#include "platform/platform.h"
#include "quern/errors.h"

namespace quern {

namespace {

constexpr std::string_view kNotAccessibleText = "is not accessible";

constexpr std::string_view kLabelPrefix = "PKBACK# ";

std::string UpperCase(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

}  // namespace

// Nothing is reported when no ErrorReport is set.
void TDiskCommon::Report(const std::string& drive, int code) const {
  // A drive check belongs to no volume and has nothing to add: hosts see "0" for both.
  constexpr const char* kNoDetail = "0";
  if (ErrorReport) ErrorReport(drive, kNoDetail, kNoVolume, code);
}

std::string DriveOfPath(std::string_view path) {
  // For example, with "\\srv\docs\a.bh" the server separator is at 5 and the share separator at
  // 10, giving "\\srv\docs"; when either separator is missing, substr(0, npos) keeps the whole
  // path.
  if (IsUncName(path)) {
    // "\\server\share": the first two names after the leading separators.
    const std::size_t server = path.find('\\', 2);
    const std::size_t share =
        server == std::string_view::npos ? server : path.find('\\', server + 1);
    return std::string(path.substr(0, share));
  }
  return platform::DriveRoot(path);
}

bool TDiskManager::CheckDrive(std::string_view archivePath) {
  return Check(DriveOfPath(archivePath));
}

bool TDiskManager::Check(const std::string& drive) {
  // Asks a prompt whether to test again; false when it is absent or leaves Cancel set.
  auto tryAgain = [this](const TOnDiskPrompt& prompt) {
    // Starts true, so a prompt that leaves it untouched counts as Cancel.
    bool cancel = true;
    prompt(this, cancel);
    return !cancel;
  };

  // A network share has no readiness or write protection to test.
  if (!IsUncName(drive)) {
    // A host whose prompt always asks to retry keeps this loop testing without end.
    while (!platform::GetDiskSpace(drive)) {
      if (!OnDriveNotReady) {
        Report(drive, codes::kNotAccessible);
        return false;
      }
      if (!tryAgain(OnDriveNotReady)) {
        Report(drive, codes::kUserCanceled);
        return false;
      }
    }
    while (platform::IsWriteProtected(drive)) {
      if (!OnWriteProtected) {
        Report(drive, codes::kWriteProtected);
        return false;
      }
      if (!tryAgain(OnWriteProtected)) {
        Report(drive, codes::kUserCanceled);
        return false;
      }
    }
  }

  std::optional<platform::VolumeInformation> volume;
  // Repeats while OnVolumeRetry returns true; the text shows the upper-cased drive with a trailing
  // backslash, then the platform's reason after a blank line.
  for (;;) {
    std::string whyNot;
    volume = platform::VolumeInformationOf(drive, whyNot);
    if (volume) break;
    const std::string text =
        UpperCase(drive + "\\") + std::string(kNotAccessibleText) + "\r\n\r\n" + whyNot;
    if (!OnVolumeRetry || !OnVolumeRetry(this, text)) {
      Report(drive, codes::kNotAccessible);
      return false;
    }
  }

  drive_ = drive;
  volumeLabel_ = volume->label.substr(0, 256);
  const auto diskNumber = DiskNumberFromLabel(volumeLabel_);
  // With no number the check fails without a Report, and drive_ and volumeLabel_ have already been
  // set.
  if (!diskNumber) return false;
  diskNumber_ = *diskNumber;
  volumeId_ = volume->serialNumber;
  char hex[9];
  // Eight uppercase hex digits and the terminator fill hex exactly; serial 0x1A2B gives
  // "00001A2B".
  std::snprintf(hex, sizeof hex, "%08X", volumeId_);
  volumeIdText_ = hex;
  maxComponentLength_ = volume->maxComponentLength;
  fileSystemName_ = volume->fileSystemName;

  // An empty drive is given type 1 directly, which DriveTypeName shows as "None".
  driveType_ =
      drive.empty() ? std::uint8_t{1} : static_cast<std::uint8_t>(platform::DriveTypeOf(drive));
  if (driveType_ == static_cast<std::uint8_t>(platform::DriveType::NoRootDir)) {
    Report(drive, codes::kNotAccessible);
    return false;
  }
  // A share mounted without a drive letter has no space of its own to ask for.
  const bool remote = driveType_ == static_cast<std::uint8_t>(platform::DriveType::Remote);
  // If the space query fails, freeBytes_ and totalBytes_ keep their earlier values.
  if (!remote || (drive.size() >= 2 && drive[1] == ':')) {
    if (const auto space = platform::GetDiskSpace(drive)) {
      freeBytes_ = static_cast<std::int64_t>(space->freeBytes);
      totalBytes_ = static_cast<std::int64_t>(space->totalBytes);
    }
  }
  floppyKind_ = 0;  // no BIOS disk service here to tell 3½-inch from 5¼-inch drives
  // Removable drives are named by floppyKind_, which is 0 here, so they show as "Unknown".
  driveTypeName_ = quern::DriveTypeName(
      driveType_ == static_cast<std::uint8_t>(platform::DriveType::Removable) ? floppyKind_
                                                                              : driveType_);
  fileSystemFlags_ = volume->fileSystemFlags;
  return true;
}

std::string_view DriveTypeName(std::uint8_t index) {
  // ½ and ¼ as the ANSI code page (UTF-8) writes them.
  static constexpr std::string_view kNames[] = {
      "Unknown",          "None", "Floppy", "Fixed", "Network", "CD-ROM", "RAM", "3\xC2\xBD Floppy",
      "5\xC2\xBC Floppy",
  };
  // An index past the table falls back to "Unknown".
  return index < std::size(kNames) ? kNames[index] : kNames[0];
}

std::optional<std::uint16_t> DiskNumberFromLabel(std::string_view label) {
  // A label without the prefix means disk 0 rather than a failure; so does a non-digit or a number
  // above 0xFFFF (digits 70000 give 0).
  if (label.find(kLabelPrefix) == std::string_view::npos) return 0;
  std::string rest(label);
  std::string last;
  while (!rest.empty())
    last = SplitAtDelimiter(rest, kLabelPrefix);
  if (last.empty()) return std::nullopt;
  std::uint32_t number = 0;
  for (char c : last) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + static_cast<std::uint32_t>(c - '0');
    if (number > 0xFFFF) return 0;
  }
  return static_cast<std::uint16_t>(number);
}

TArcType SplitSetKind(std::string_view archivePath) {
  TDiskManager disks;
  // A failed drive check means no archive; any drive other than a removable one counts as
  // multi-volume.
  if (!disks.CheckDrive(archivePath)) return atNA;
  if (disks.DriveType() != static_cast<std::uint8_t>(platform::DriveType::Removable))
    return atZipMV;
  std::string label = disks.VolumeLabel();
  // Compared in upper case, so the case of the label does not matter.
  return UpperCase(SplitAtDelimiter(label, " ")) == "PKBACK#" ? atZipDS : atZipMV;
}

}  // namespace quern

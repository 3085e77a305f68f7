// The launcher without its windows: the menu's materials and captions, the user's private
// temporary directory, and the material action. Choosing a material unpacks its archive into a
// fresh folder of its own inside the private temporary directory and starts the material's
// program from there only when every entry was unpacked and passed its check; any other outcome
// is one message naming the archive and the reason. A front end draws the menu and the progress
// window, forwards the user's choices here and supplies the hooks below.
#pragma once

#include <quern/quern.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "medium.h"
#include "settings.h"
#include "text.h"

namespace tarsel {

// Why an unpacking did not give a material that can be started.
enum class TFailure {
  None,
  NotFound,
  NoTempDir,
  Damaged,
  Password,
  Unreadable,
  NoSpace,
  NotWritable,
  NoProgram,
  Cancelled
};

enum class TMessageKind { Information, Warning };

class TLauncher {
 public:
  // `language` is the system's locale name ("id_ID", "en-US", ...), used when the settings
  // choose none.
  TLauncher(TPublisherSettings settings, TMedium medium, std::string_view systemLanguage);
  TLauncher(const TLauncher&) = delete;
  TLauncher& operator=(const TLauncher&) = delete;

  quern::TUnBh UnBh1;    // unpacks the material archives
  quern::TUnLha UnLha1;  // set up like UnBh1; no material uses it

  // The hooks a front end supplies; each has a working default except the window's own.
  // Starts a program or opens a file (engine path) in its own folder, without waiting.
  std::function<void(const std::string& file)> ShellOpen;
  // Shows a message box owned by the menu and waits for it.
  std::function<void(TMessageKind kind, const std::string& text)> ShowMessage;
  // Bytes free for an unprivileged user in the file system holding a path; -1 when unknown.
  std::function<std::int64_t(const std::filesystem::path& path)> FreeSpace;
  // The system's temporary folder (engine form) where the private one is made.
  std::function<std::string()> SystemTempFolder;
  // An unpacking begins (true) or has ended (false): the front end shows or hides the progress
  // window at 0 and makes the materials wait.
  std::function<void(bool busy)> OnBusy;
  // The whole-archive percentage, 0 to 100, as the unpacking goes on.
  std::function<void(int position)> OnProgressPosition;
  // Ends the program: the close button was chosen.
  std::function<void()> Quit;

  // Where a private temporary directory is made when the system's folder gives none (engine
  // form).
  std::string FallbackTempBase = "\\tmp";

  const TPublisherSettings& Settings() const { return settings_; }
  const TMedium& Medium() const { return medium_; }
  // "en" or "id".
  const std::string& Language() const { return language_; }
  std::string Say(TText text) const { return Text(text, language_); }
  int MaterialCount() const { return static_cast<int>(settings_.Materials.size()); }
  // The caption of material button `number` (1-based): the publisher's or the built-in one.
  std::string Caption(int number) const;

  // Starts "intro.exe" from the medium and makes the private temporary directory.
  void FormCreate();
  // The material action for button `number` (1-based; past the menu's materials, the built-in
  // archive of that number).
  void LoadNumber(int number);
  void LoadMaterial(const std::string& archiveName,
                    const std::string& programName = "pilihbahasa.exe");
  // The close button: ends the program, or during an unpacking cancels it and ends after it.
  void Close();

  // The user's private temporary directory in the engine's form, ending in "\"; empty when
  // none could be made.
  const std::string& TempDir() const { return tempDir_; }
  bool Extracting() const { return extracting_; }
  // The outcome of the latest material action.
  TFailure LastFailure() const { return failure_; }

 private:
  // A fresh, empty folder for the material inside the private temporary directory, that
  // directory made first when needed; empty when none can be made.
  std::filesystem::path FreshMaterialFolder(const std::string& folderName);
  // Watches a run's events and keeps the first reason it fails for.
  void WatchRun();
  void Fail(TFailure failure);
  void MeasureSpace();
  void Tell(TFailure failure, const std::string& archiveName, const std::string& detail = {});

  TPublisherSettings settings_;
  TMedium medium_;
  std::string language_;
  std::string tempDir_;
  bool extracting_ = false;     // a material is being unpacked
  bool quitRequested_ = false;  // close was chosen during an extraction
  TFailure failure_ = TFailure::None;
  std::int64_t spaceNeeded_ = 0;  // bytes the material's entries hold, once known
  std::int64_t spaceFree_ = 0;    // bytes free where it is unpacked
  int entriesBegun_ = 0;          // entries of the current run begun and checked
  int entriesPassed_ = 0;
  std::filesystem::path materialFolder_;  // the current run's folder
};

// A place on the menu in the design's pixels (96 dpi).
struct TDesignRect {
  int left;
  int top;
  int width;
  int height;
};

// Where material button `index` (0-based) of `count` lies: three keep their designed places
// (128, 264 and 400 on row 128); other counts are centred on the middle one, in rows of three
// at most.
TDesignRect MaterialButtonRect(int index, int count);

// The name that makes one menu per user and medium: "tarsel-" and a digest of the medium's
// folder and the user's name, fit for a socket, a mutex or a window class.
std::string InstanceName(const std::filesystem::path& mediumFolder, std::string_view user);

}  // namespace tarsel

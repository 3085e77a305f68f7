#include "launcher.h"

#include <algorithm>
#include <system_error>

namespace tarsel {

namespace {

std::filesystem::path Native(const std::string& enginePath) {
  return PathOf(quern::host::native_path(enginePath));
}

std::string Engine(const std::filesystem::path& nativePath) {
  return quern::host::engine_path(Utf8Of(nativePath));
}

// A folder name for a material's files: its archive's name without the extension.
std::string FolderNameOf(const std::string& archiveName, int fallbackNumber) {
  const std::string base = Utf8Of(PathOf(archiveName).stem());
  if (base.empty() || base == "." || base == "..") return "materi" + std::to_string(fallbackNumber);
  return base;
}

// Starts a program in its own folder, as the desktop does for a program opened from a folder:
// files it opens by relative name are those beside it.
void StartInItsFolder(const std::string& file) {
  const std::filesystem::path native = Native(file);
  std::error_code error;
  const std::filesystem::path previous = std::filesystem::current_path(error);
  bool moved = false;
  if (!error && native.is_absolute()) {
    std::filesystem::current_path(native.parent_path(), error);
    moved = !error;
  }
  quern::host::open_as_desktop(file);
  if (moved) std::filesystem::current_path(previous, error);
}

std::int64_t SpaceAvailable(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::space_info info = std::filesystem::space(path, error);
  if (error || info.available == static_cast<std::uintmax_t>(-1)) return -1;
  return static_cast<std::int64_t>(std::min<std::uintmax_t>(info.available, INT64_MAX));
}

}  // namespace

TLauncher::TLauncher(TPublisherSettings settings, TMedium medium, std::string_view systemLanguage)
    : settings_(std::move(settings)),
      medium_(std::move(medium)),
      language_(InterfaceLanguage(settings_.Language, systemLanguage)) {
  ShellOpen = StartInItsFolder;
  FreeSpace = SpaceAvailable;
  SystemTempFolder = [] { return Engine(std::filesystem::temp_directory_path()); };

  UnBh1.Name = "UnBh1";
  UnBh1.SetCpuType(quern::cptAuto);
  UnBh1.SetCreateStoredDirs(true);
  UnBh1.SetFileSpec({"*.*"});
  UnBh1.OnProgress = [this](quern::TComponent*, std::uint8_t, std::uint8_t byArchive) {
    if (OnProgressPosition) OnProgressPosition(byArchive);
  };
  WatchRun();
  UnLha1.Name = "UnLha1";
  UnLha1.SetCpuType(quern::cptAuto);
  UnLha1.SetFileSpec({"*.*"});
  UnLha1.OnProgress = UnBh1.OnProgress;
}

std::string TLauncher::Caption(int number) const {
  if (number >= 1 && number <= MaterialCount()) {
    const std::string& label = settings_.Materials[static_cast<std::size_t>(number - 1)].Label;
    if (!label.empty()) return label;
  }
  return Say(MaterialCaption(number));
}

void TLauncher::FormCreate() {
  // The introduction program lies beside the launcher; a medium without one starts nothing.
  const std::filesystem::path intro = medium_.Find("intro.exe");
  ShellOpen(intro.empty() ? std::string("intro.exe") : Engine(intro));
  tempDir_ = quern::host::private_temp_directory(SystemTempFolder());
}

void TLauncher::LoadNumber(int number) {
  if (number >= 1 && number <= MaterialCount()) {
    const TMaterial& material = settings_.Materials[static_cast<std::size_t>(number - 1)];
    LoadMaterial(material.Archive, material.Program);
  } else {
    LoadMaterial("materi" + std::to_string(number) + ".nsz");
  }
}

std::filesystem::path TLauncher::FreshMaterialFolder(const std::string& folderName) {
  // No usable temporary folder: the fallback's private directory, never the medium. It is made
  // only when the first one fails.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::string temp =
        attempt == 0 ? tempDir_ : quern::host::private_temp_directory(FallbackTempBase);
    if (temp.empty()) continue;
    const std::filesystem::path folder = Native(temp) / PathOf(folderName);
    std::error_code error;
    // Whatever an earlier run left there goes: the material starts from its own files only.
    std::filesystem::remove_all(folder, error);
    if (error) continue;
    if (!std::filesystem::create_directory(folder, error) || error) continue;
    tempDir_ = temp;
    return folder;
  }
  return {};
}

void TLauncher::MeasureSpace() {
  spaceNeeded_ = static_cast<std::int64_t>(UnBh1.TotalUnpacked());
  spaceFree_ = FreeSpace ? FreeSpace(materialFolder_) : -1;
}

void TLauncher::WatchRun() {
  UnBh1.OnBegin = [this](quern::TComponent*, const std::string&, int, bool& extract) {
    if (entriesBegun_++ == 0) {
      // The scan has summed the sizes: refuse at once when they cannot fit.
      MeasureSpace();
      if (spaceFree_ >= 0 && spaceFree_ < spaceNeeded_) Fail(TFailure::NoSpace);
    }
    extract = failure_ == TFailure::None;
  };
  UnBh1.OnEnd = [this](quern::TComponent*, const std::string&, bool passed) {
    if (passed)
      ++entriesPassed_;
    else
      Fail(TFailure::Damaged);
  };
  UnBh1.OnError = [this](quern::TComponent*, const std::string& fileName,
                         const std::string& extended, const std::string&, int code) {
    switch (code) {
      case quern::codes::kUserCanceled:
        return;  // our own cancel, or the close button's
      case quern::codes::kInvalidPassword:
      case quern::codes::kPasswordMissing:
        Fail(TFailure::Password);
        return;
      case quern::codes::kRequiredEvent:
        Fail(extended == "OnGetPassword" ? TFailure::Password : TFailure::Damaged);
        return;
      case quern::codes::kReadError:
        // The archive itself ends inside a header: it was cut short.
        if (fileName == UnBh1.ArchiveFile()) {
          Fail(TFailure::Damaged);
          return;
        }
        [[fallthrough]];
      case quern::codes::kOpenError:
        Fail(UnBh1.OutputFileName().empty() ? TFailure::Unreadable : TFailure::NotWritable);
        return;
      case quern::codes::kDiskFull:
      case quern::codes::kNotEnoughSpace:
        MeasureSpace();
        Fail(TFailure::NoSpace);
        return;
      case quern::codes::kWriteError:
      case quern::codes::kCloseError:
      case quern::codes::kErrorCreatingDir:
      case quern::codes::kCannotCreateDir:
      case quern::codes::kErrorCreatingFile:
        MeasureSpace();
        Fail(spaceFree_ >= 0 && spaceFree_ < spaceNeeded_ ? TFailure::NoSpace
                                                          : TFailure::NotWritable);
        return;
      default:
        Fail(TFailure::Damaged);
    }
  };
}

void TLauncher::Fail(TFailure failure) {
  // The first reason stands; a damaged entry after a refused password is the password's doing.
  if (failure_ != TFailure::None && !(failure_ == TFailure::Damaged && failure != failure_)) return;
  failure_ = failure;
  // Nothing more of this material is worth unpacking.
  if (!UnBh1.Cancel()) UnBh1.SetCancel(true);
}

void TLauncher::LoadMaterial(const std::string& archiveName, const std::string& programName) {
  // One unpacking at a time: a second request while one runs is ignored.
  if (extracting_) return;
  failure_ = TFailure::None;
  const std::filesystem::path archive = medium_.Find(archiveName);
  if (archive.empty()) {
    failure_ = TFailure::NotFound;
    if (ShowMessage) ShowMessage(TMessageKind::Information, Say(TText::NotFound));
    return;
  }
  const int number = [&] {
    for (std::size_t i = 0; i < settings_.Materials.size(); ++i)
      if (settings_.Materials[i].Archive == archiveName) return static_cast<int>(i) + 1;
    return 1;
  }();
  materialFolder_ = FreshMaterialFolder(FolderNameOf(archiveName, number));
  if (materialFolder_.empty()) {
    Tell(TFailure::NoTempDir, archiveName, quern::host::native_path(SystemTempFolder()));
    return;
  }

  extracting_ = true;
  entriesBegun_ = entriesPassed_ = 0;
  spaceNeeded_ = spaceFree_ = 0;
  if (OnBusy) OnBusy(true);
  UnBh1.SetArchiveFile(Engine(archive));
  // No type at all: setting the type again tells an archive that cannot be opened apart.
  if (UnBh1.ArcType() == quern::atNA) UnBh1.SetArcType(quern::atNA);
  switch (UnBh1.ArcType()) {
    case quern::atBh:
    case quern::atBhExe:
      UnBh1.SetExtractDir(Engine(materialFolder_) + "\\");
      UnBh1.Extract();
      break;
    case quern::atFileOpenErr:
      failure_ = TFailure::Unreadable;
      break;
    default:
      failure_ = TFailure::Damaged;  // empty, cut short or no material archive at all
  }
  extracting_ = false;
  if (OnBusy) OnBusy(false);

  if (quitRequested_) failure_ = TFailure::Cancelled;
  // Every entry that failed its check or could not be unpacked has set a failure; an archive
  // without a single checked entry is no material either.
  if (failure_ == TFailure::None && entriesPassed_ == 0) failure_ = TFailure::Damaged;
  const std::filesystem::path program = materialFolder_ / PathOf(programName);
  std::error_code error;
  if (failure_ == TFailure::None && !std::filesystem::is_regular_file(program, error))
    failure_ = TFailure::NoProgram;
  if (failure_ != TFailure::None) {
    // Partial files of a failed or cancelled run do not stay behind.
    std::filesystem::remove_all(materialFolder_, error);
    if (quitRequested_) {
      if (Quit) Quit();
      return;
    }
    Tell(failure_, archiveName, programName);
    return;
  }
  ShellOpen(Engine(program));
}

void TLauncher::Tell(TFailure failure, const std::string& archiveName, const std::string& detail) {
  failure_ = failure;
  const std::string folder = quern::host::native_path(tempDir_);
  std::string text;
  switch (failure) {
    case TFailure::Damaged:
    case TFailure::Password:
    case TFailure::Unreadable:
      text = Format(Say(failure == TFailure::Damaged    ? TText::Damaged
                        : failure == TFailure::Password ? TText::Password
                                                        : TText::Unreadable),
                    {archiveName});
      break;
    case TFailure::NoSpace:
      text = Format(Say(TText::NoSpace),
                    {archiveName, FormatSize(spaceNeeded_, language_),
                     FormatSize(std::max<std::int64_t>(spaceFree_, 0), language_), folder});
      break;
    case TFailure::NotWritable:
      text = Format(Say(TText::NotWritable), {archiveName, folder});
      break;
    case TFailure::NoTempDir:
      text = Format(Say(TText::NoTempDir), {archiveName, detail});
      break;
    case TFailure::NoProgram:
      text = Format(Say(TText::NoProgram), {archiveName, detail});
      break;
    default:
      return;
  }
  if (ShowMessage) ShowMessage(TMessageKind::Warning, text);
}

void TLauncher::Close() {
  if (extracting_) {
    // The run winds down at its next block; the program ends when it returns.
    quitRequested_ = true;
    UnBh1.SetCancel(true);
    return;
  }
  if (Quit) Quit();
}

TDesignRect MaterialButtonRect(int index, int count) {
  constexpr int kTop = 128, kStep = 136, kRowStep = 34, kMiddleLeft = 264;
  const int rows = count <= 3 ? 1 : 2;
  const int perRow = std::max(1, (count + rows - 1) / rows);
  const int row = index / perRow;
  const int inRow = row + 1 < rows ? perRow : count - perRow * row;
  const int column = index % perRow;
  return {kMiddleLeft + (2 * column - (inRow - 1)) * kStep / 2, kTop + row * kRowStep, 113, 25};
}

std::string InstanceName(const std::filesystem::path& mediumFolder, std::string_view user) {
  // FNV-1a over the folder and the user: short, stable across runs and systems.
  std::uint64_t hash = 0xcbf29ce484222325u;
  const auto mix = [&hash](std::string_view bytes) {
    for (const char c : bytes) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 0x100000001b3u;
    }
    hash ^= 0xff;  // keeps "ab"+"c" apart from "a"+"bc"
    hash *= 0x100000001b3u;
  };
  std::filesystem::path folder = mediumFolder.lexically_normal();
  if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  mix(Utf8Of(folder));
  mix(user);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name = "tarsel-";
  for (int shift = 60; shift >= 0; shift -= 4)
    name += kDigits[(hash >> shift) & 0xf];
  return name;
}

}  // namespace tarsel

// The material action without a window: unpack, check, start, or one message saying why not.
#include "launcher.h"

#include <gtest/gtest.h>

#include "common/bh_writer.h"
#include "common/scratch_dir.h"

namespace tarsel {
namespace {

using quern::test::BhEntry;
using quern::test::BuildBhArchive;
using quern::test::Bytes;
using quern::test::PatternBytes;
using quern::test::ScratchDir;

// A launcher on a scratch medium whose desktop is replaced by recorders.
struct Menu {
  // The scratch folder given to TMedium as its first folder: the tests put archives and intro.exe
  // here.
  ScratchDir medium;
  // Returned by the SystemTempFolder hook, so the launcher's private TempDir() is made inside this
  // scratch directory.
  ScratchDir temp;
  // Each file passed to ShellOpen, in order. FormCreate's intro attempt is always the first entry,
  // recorded as plain "intro.exe" when the medium has none.
  std::vector<std::string> opened;
  // Each ShowMessage call with its kind; a failed load is expected to add exactly one.
  std::vector<std::pair<TMessageKind, std::string>> told;
  std::vector<std::string> events;  // busy, idle, progress values and quit, in order
  // The hooks below capture this Menu, so a Menu must stay where it was built.
  std::unique_ptr<TLauncher> core;

  // The third TLauncher argument is a system locale; "id_ID" leads to Language() "id" in the
  // captions test.
  explicit Menu(TPublisherSettings settings = DefaultSettings(),
                std::string_view system = "en_US") {
    // The medium's second folder is left empty, so only `medium` is searched.
    core = std::make_unique<TLauncher>(std::move(settings), TMedium(medium.path(), {}), system);
    core->ShellOpen = [this](const std::string& file) { opened.push_back(file); };
    core->ShowMessage = [this](TMessageKind kind, const std::string& text) {
      told.emplace_back(kind, text);
    };
    core->SystemTempFolder = [this] { return temp.EnginePath(); };
    core->OnBusy = [this](bool busy) { events.push_back(busy ? "busy" : "idle"); };
    // Progress values are stored as strings so they share one ordered log with busy, idle and
    // quit.
    core->OnProgressPosition = [this](int at) { events.push_back(std::to_string(at)); };
    core->Quit = [this] { events.push_back("quit"); };
    // FormCreate runs only after every hook is set, because it already opens the intro and
    // prepares TempDir().
    core->FormCreate();
  }
  void Put(const char* name, const Bytes& bytes) {
    quern::test::WriteFileBytes(medium / name, bytes);
  }
  // Where a material is expected to be unpacked: the native form of TempDir() joined with the
  // material's name, e.g. "materi1".
  std::filesystem::path Folder(const char* material) const {
    return PathOf(quern::host::native_path(core->TempDir())) / material;
  }
};

// Only the presence of the program entry matters; ShellOpen is only recorded, so these bytes never
// run.
const Bytes kProgram{'#', '!', '\n'};

TEST(LauncherCore, AGoodMaterialIsUnpackedIntoItsOwnFolderThenStarted) {
  Menu m;
  ASSERT_FALSE(m.core->TempDir().empty());
  EXPECT_EQ(m.opened, std::vector<std::string>{"intro.exe"});  // none on the medium
  const Bytes big = PatternBytes(150000, 5);
  // The backslash in "data\\big.bin" becomes a real subfolder, checked byte for byte below.
  m.Put("materi1.nsz", BuildBhArchive({BhEntry::Stored("pilihbahasa.exe", kProgram),
                                       BhEntry::Stored("data\\big.bin", big)}));
  // By the default settings, number 1 means materi1.nsz with pilihbahasa.exe as its program.
  m.core->LoadNumber(1);
  EXPECT_TRUE(m.told.empty());
  EXPECT_EQ(m.core->LastFailure(), TFailure::None);
  EXPECT_EQ(quern::test::ReadFileBytes(m.Folder("materi1") / "data" / "big.bin"), big);
  ASSERT_EQ(m.opened.size(), 2u);
  // The started path is TempDir(), the material folder and the program, joined with a backslash.
  EXPECT_EQ(m.opened[1], m.core->TempDir() + "materi1\\pilihbahasa.exe");
  // Busy first, progress rising to 100, idle last.
  ASSERT_GE(m.events.size(), 3u);
  EXPECT_EQ(m.events.front(), "busy");
  EXPECT_EQ(m.events.back(), "idle");
  // Progress reaches 100 just before the final idle.
  EXPECT_EQ(m.events[m.events.size() - 2], "100");
}

TEST(LauncherCore, EachFailureIsOneMessageAndNothingStarts) {
  const struct {
    const char* name;
    std::function<Bytes()> archive;  // empty: no archive at all
    TFailure failure;
    TMessageKind kind;
    const char* text;
  } cases[] = {
      {"missing", nullptr, TFailure::NotFound, TMessageKind::Information,
       "Image File Not Found. Contact Your Vendor."},
      {"not an archive", [] { return PatternBytes(5000, 4); }, TFailure::Damaged,
       TMessageKind::Warning, "materi2.nsz is damaged and cannot be used. Contact Your Vendor."},
      {"bad check",
       [] {
         BhEntry bad = BhEntry::Stored("data.bin", PatternBytes(3000, 1));
         // The stored data stays intact but no longer matches its recorded check value, so
         // unpacking must report damage.
         bad.crc = 0x12345678u;
         return BuildBhArchive({BhEntry::Stored("pilihbahasa.exe", kProgram), bad});
       },
       TFailure::Damaged, TMessageKind::Warning,
       "materi2.nsz is damaged and cannot be used. Contact Your Vendor."},
      {"encrypted",
       [] {
         BhEntry secret = BhEntry::Stored("pilihbahasa.exe", kProgram);
         // The only entry, the program itself, is encrypted.
         secret.password = "rahasia";
         return BuildBhArchive({secret});
       },
       TFailure::Password, TMessageKind::Warning,
       "materi2.nsz is password-protected and cannot be opened. Contact Your Vendor."},
      {"no program", [] { return BuildBhArchive({BhEntry::Stored("readme.txt", {'x'})}); },
       TFailure::NoProgram, TMessageKind::Warning,
       "materi2.nsz does not hold pilihbahasa.exe. Contact Your Vendor."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Menu m;
    // With no archive given, nothing is written, which gives the NotFound case.
    if (c.archive) m.Put("materi2.nsz", c.archive());
    m.core->LoadNumber(2);
    EXPECT_EQ(m.core->LastFailure(), c.failure);
    ASSERT_EQ(m.told.size(), 1u);
    EXPECT_EQ(m.told[0].first, c.kind);
    EXPECT_EQ(m.told[0].second, c.text);
    // Nothing starts beyond the intro from FormCreate.
    EXPECT_EQ(m.opened.size(), 1u);  // intro.exe only
    // A failed material leaves no folder behind.
    EXPECT_FALSE(std::filesystem::exists(m.Folder("materi2")));
    EXPECT_FALSE(m.core->Extracting());
  }
}

TEST(LauncherCore, NoRoomIsToldWithSizesInTheMenusLanguage) {
  TPublisherSettings settings = DefaultSettings();
  settings.Language = "id";
  Menu m(settings);
  // Reports 100 free bytes for any folder, too few for the archive.
  m.core->FreeSpace = [](const std::filesystem::path&) { return std::int64_t(100); };
  m.Put("materi1.nsz", BuildBhArchive({BhEntry::Stored("pilihbahasa.exe", kProgram),
                                       BhEntry::Stored("data.bin", PatternBytes(2000, 3))}));
  m.core->LoadNumber(1);
  ASSERT_EQ(m.told.size(), 1u);
  // The Indonesian message writes the needed size in KiB with a comma as decimal mark, and the
  // free space in bytes ("bita").
  EXPECT_EQ(m.told[0].second,
            "Ruang tidak cukup untuk membongkar materi1.nsz: diperlukan 1,96 KiB, "
            "sedangkan yang tersedia di " +
                quern::host::native_path(m.core->TempDir()) + " hanya 100 bita.");
  EXPECT_EQ(m.opened.size(), 1u);
}

TEST(LauncherCore, CloseDuringAnUnpackingCancelsItAndEndsWithoutStarting) {
  Menu m;
  m.Put("materi1.nsz", BuildBhArchive({BhEntry::Stored("pilihbahasa.exe", kProgram),
                                       BhEntry::Stored("a.bin", PatternBytes(300000, 1)),
                                       BhEntry::Stored("b.bin", PatternBytes(300000, 2))}));
  int reports = 0;
  // Replaces the progress recorder, so no progress values reach events; only the first report
  // acts.
  m.core->OnProgressPosition = [&](int) {
    if (++reports > 1) return;
    m.core->LoadNumber(3);  // ignored while one runs: no message although it is missing
    // Close during the unpacking cancels it; no further progress report comes after this.
    m.core->Close();
  };
  m.core->LoadNumber(1);
  EXPECT_EQ(reports, 1);
  EXPECT_TRUE(m.told.empty());
  EXPECT_EQ(m.opened.size(), 1u);
  // Cancelling still ends busy with idle, then quits, with no material started and no folder left.
  EXPECT_EQ(m.events, (std::vector<std::string>{"busy", "idle", "quit"}));
  EXPECT_FALSE(std::filesystem::exists(m.Folder("materi1")));
  // Without an unpacking, close ends at once.
  m.events.clear();
  m.core->Close();
  EXPECT_EQ(m.events, std::vector<std::string>{"quit"});
}

TEST(LauncherCore, CaptionsAndTheIntroComeFromTheMedium) {
  TPublisherSettings settings = DefaultSettings();
  // Materials[1] is material number 2, so Caption(2) takes this label.
  settings.Materials[1].Label = "&Dua";
  Menu m(settings, "id_ID");
  EXPECT_EQ(m.core->Language(), "id");
  // Without a label, the caption is "MATERI" and the number in Roman numerals, even for number 5
  // beyond the three built-in materials.
  EXPECT_EQ(m.core->Caption(1), "MATERI I");
  EXPECT_EQ(m.core->Caption(2), "&Dua");
  EXPECT_EQ(m.core->Caption(5), "MATERI V");
  quern::test::WriteFileBytes(m.medium / "intro.exe", kProgram);
  m.opened.clear();
  // FormCreate is run again after intro.exe exists, so the intro is now opened by its full engine
  // path.
  m.core->FormCreate();
  EXPECT_EQ(m.opened,
            std::vector<std::string>{quern::host::engine_path(Utf8Of(m.medium / "intro.exe"))});
}

TEST(LauncherCore, NoPrivateTemporaryFolderIsToldAndNothingIsWritten) {
  Menu m;
  // Both the system folder and the fallback base lie under a folder that does not exist.
  m.core->SystemTempFolder = [&m] { return m.temp.EnginePath("missing\\deeper"); };
  m.core->FallbackTempBase = m.temp.EnginePath("missing\\fallback");
  // FormCreate again, so the launcher retries its private folder with the new places.
  m.core->FormCreate();
  m.Put("materi1.nsz", BuildBhArchive({BhEntry::Stored("pilihbahasa.exe", kProgram)}));
  m.core->LoadNumber(1);
  EXPECT_EQ(m.core->LastFailure(), TFailure::NoTempDir);
  ASSERT_EQ(m.told.size(), 1u);
  EXPECT_NE(m.told[0].second.find("no private temporary folder can be made in"), std::string::npos);
  // The launcher does not create the missing parent folders.
  EXPECT_FALSE(std::filesystem::exists(m.temp / "missing"));
}

TEST(LauncherCore, MaterialButtonsKeepTheDesignOrCentreOnTheMiddleOne) {
  const struct {
    int count;
    std::vector<std::pair<int, int>> places;  // left, top of each button
  } cases[] = {
      {1, {{264, 128}}},
      {2, {{196, 128}, {332, 128}}},
      {3, {{128, 128}, {264, 128}, {400, 128}}},
      {4, {{196, 128}, {332, 128}, {196, 162}, {332, 162}}},
      {5, {{128, 128}, {264, 128}, {400, 128}, {196, 162}, {332, 162}}},
      {6, {{128, 128}, {264, 128}, {400, 128}, {128, 162}, {264, 162}, {400, 162}}},
  };
  // Buttons are 113 wide, 136 apart (23 between them). Three make a row at 128, 264 and 400. Two
  // centre on the middle one, at 196 and 332. More go into a second row 34 lower.
  for (const auto& c : cases)
    for (int i = 0; i < c.count; ++i) {
      const TDesignRect at = MaterialButtonRect(i, c.count);
      EXPECT_EQ(std::make_pair(at.left, at.top), c.places[static_cast<std::size_t>(i)])
          << c.count << " buttons, #" << i;
      EXPECT_EQ(at.width, 113);
      EXPECT_EQ(at.height, 25);
      // Inside the menu, clear of the close button's corner.
      EXPECT_TRUE(at.left >= 0 && at.left + at.width <= 583 && at.top + at.height <= 210);
    }
}

TEST(LauncherCore, OneInstanceNamePerMediumAndUser) {
  // A trailing slash on the medium does not change the name.
  const std::string name = InstanceName(PathOf("/media/cd"), "1000");
  EXPECT_EQ(name, InstanceName(PathOf("/media/cd/"), "1000"));
  EXPECT_EQ(name.rfind("tarsel-", 0), 0u);
  // The name is "tarsel-" followed by 16 more characters.
  EXPECT_EQ(name.size(), 7u + 16u);
  EXPECT_NE(name, InstanceName(PathOf("/media/usb"), "1000"));
  EXPECT_NE(name, InstanceName(PathOf("/media/cd"), "1001"));
  // The path and the user are not simply run together: "/a"+"bc" and "/ab"+"c" differ.
  EXPECT_NE(InstanceName(PathOf("/a"), "bc"), InstanceName(PathOf("/ab"), "c"));
}

}  // namespace
}  // namespace tarsel

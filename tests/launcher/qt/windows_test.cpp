// The launcher's windows and handlers, headless (QT_QPA_PLATFORM=offscreen).
#include <unistd.h>

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include "common/bh_writer.h"
#include "common/scratch_dir.h"
#include "jpeg_image.h"
#include "launcher.h"
#include "picture_widget.h"
#include "platform/platform.h"
#include "single_instance.h"
#include "uMainForm.h"
#include "uProgress.h"

using quern::test::BhEntry;
using quern::test::BuildBhArchive;
using quern::test::Bytes;
using quern::test::PatternBytes;

// Slots run in declaration order, and each builds its own Launcher. Archives written into medium_
// stay there for later slots, so a slot that needs one missing removes it first.
class WindowsTest : public QObject {
  Q_OBJECT

 private:
  // The menu and progress windows as the program makes them, with the desktop replaced by
  // recorders.
  struct Launcher {
    TfrmMain main;
    TfrmProgress progress;
    // Files the launcher asked the desktop to open, in order; nothing is really started.
    QStringList opened;
    // Texts given to ShowInformation, such as the not-found message.
    QStringList informed;
    // Texts given to ShowWarning, such as the damaged and no-space messages.
    QStringList warned;
    // ShellOpen, ShowInformation and ShowWarning are swapped for lambdas that record into the
    // lists above, so no program runs and no modal box blocks the headless run.
    explicit Launcher(tarsel::TPublisherSettings settings = tarsel::DefaultSettings())
        : main(std::move(settings)) {
      main.SetProgressWindow(&progress);
      main.Core.ShellOpen = [this](const std::string& file) {
        opened << QString::fromStdString(file);
      };
      main.ShowInformation = [this](QWidget*, const QString& text) { informed << text; };
      main.ShowWarning = [this](QWidget*, const QString& text) { warned << text; };
    }
    // Where a material's files are unpacked (native, ending in "/").
    QString Folder(const char* material) const {
      // TempDir is given with backslashes and is turned into slashes here for QFile and QFileInfo.
      // A TempDir of "X\\" gives "X/materi1/" for "materi1".
      return QString::fromStdString(main.TempDir()).replace('\\', '/') + material + '/';
    }
  };

  quern::test::ScratchDir medium_;  // the current directory: where the archives lie
  // The TMPDIR value set in initTestCase, kept so tests that point TMPDIR elsewhere can put it
  // back.
  QByteArray tmpdir_;

  // With TARSEL_SCREENSHOTS set, each warning is also drawn as the message box the user sees
  // and saved there, named after the case.
  static void KeepMessageShots(Launcher& l, const QString& name) {
    const QString dir = qEnvironmentVariable("TARSEL_SCREENSHOTS");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    // This handler replaces the constructor's recorder, so it must still append to warned. It
    // holds l by reference, which stays valid because the handler is only called within the test
    // that owns l.
    l.main.ShowWarning = [&l, dir, name](QWidget*, const QString& text) {
      l.warned << text;
      QMessageBox box(QMessageBox::Warning, "Tarsel", text, QMessageBox::Ok);
      box.show();
      QString file = name;
      // Spaces in the data tag become dashes, so the case "disk fills up" is saved as
      // tarsel-message-disk-fills-up.png.
      file.replace(' ', '-');
      box.grab().save(dir + "/tarsel-message-" + file + ".png");
    };
  }

  // The palette's button colour, expected wherever the picture does not cover the window.
  static QColor ButtonFace() { return QApplication::palette().color(QPalette::Button); }
  // The file lands in medium_, the current directory, where the launcher opens archives by bare
  // name.
  void PutArchive(const char* name, const Bytes& bytes) {
    quern::test::WriteFileBytes(medium_ / name, bytes);
  }

 private slots:
  void initTestCase() {
    // The private temporary directory lives below this test's own TMPDIR.
    tmpdir_ = QByteArray::fromStdString((medium_ / "tmp").string());
    QDir().mkpath(QString::fromUtf8(tmpdir_));
    // TMPDIR is set before any Launcher exists, so every private temporary directory the tests
    // make lies below medium_.
    qputenv("TMPDIR", tmpdir_);
    // Archive names such as "materi1.nsz" are then resolved inside medium_.
    QDir::setCurrent(QString::fromStdString(medium_.path().string()));
  }

  void menuWindow_HasTheDesignedLayout() {
    Launcher l;
    TfrmMain& w = l.main;
    QCOMPARE(w.size(), QSize(583, 210));
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(w.windowTitle(), QString("Tarsel"));
    QCOMPARE(w.font().family(), QString("Verdana"));
    QCOMPARE(w.font().pixelSize(), 13);
    QCOMPARE(w.findChild<QWidget*>("Image1")->geometry(), QRect(0, 0, 583, 210));

    auto* close = w.findChild<TRxSpeedButton*>("RxSpeedButton1");
    QCOMPARE(close->geometry(), QRect(553, 0, 28, 29));
    QCOMPARE(close->focusPolicy(), Qt::TabFocus);  // reached by Tab, not taken by a click
    QCOMPARE(close->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(close->text().isEmpty());

    const struct {
      const char* name;
      const char* caption;
      QRect geometry;
    } buttons[] = {{"btn1", "MATERI I", QRect(128, 128, 113, 25)},
                   {"btn2", "MATERI II", QRect(264, 128, 113, 25)},
                   {"btn3", "MATERI III", QRect(400, 128, 113, 25)}};
    QWidget* previous = nullptr;
    for (const auto& b : buttons) {
      auto* button = w.findChild<QPushButton*>(b.name);
      QVERIFY2(button, b.name);
      QCOMPARE(button->text(), QString(b.caption));
      QCOMPARE(button->geometry(), b.geometry);
      QCOMPARE(button->font().family(), QString("Verdana"));
      QCOMPARE(button->font().pixelSize(), 13);
      QVERIFY(button->font().bold());
      QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
      QVERIFY(button->focusPolicy() & Qt::TabFocus);  // a tab stop, for the keyboard
      // Each button must follow the one before it in the focus chain, so Tab goes from btn1 to
      // btn2 to btn3.
      if (previous != nullptr) QCOMPARE(previous->nextInFocusChain(), button);
      previous = button;
    }
    // Drawing order: picture, close button, then the three buttons on top.
    const QObjectList children = w.children();
    QVERIFY(children.indexOf(w.findChild<QWidget*>("Image1")) < children.indexOf(close));
    QVERIFY(children.indexOf(close) < children.indexOf(w.findChild<QWidget*>("btn1")));
  }

  void menuWindow_OwnsBothUnpackersWithTheirStoredSettings() {
    Launcher l;
    const quern::TUnBh& bh = l.main.UnBh1;
    QCOMPARE(bh.FileSpec(), std::vector<std::string>{"*.*"});
    QCOMPARE(bh.CpuType(), quern::cptAuto);
    QVERIFY(bh.CreateStoredDirs());
    QVERIFY(bh.UseStoredDirs() && bh.RecurseDirs() && bh.TranslateOemChar());
    QVERIFY(bh.RestoreFileAttr() && !bh.ConfirmOverwrites());
    QCOMPARE(bh.OverwriteMode(), quern::omOverwrite);
    // The launcher watches every entry's check and every error, to start only a clean material.
    QVERIFY(bh.OnProgress && bh.OnError && bh.OnEnd && bh.OnBegin && !bh.OnFileExists);
    const quern::TUnLha& lha = l.main.UnLha1;
    QCOMPARE(lha.FileSpec(), std::vector<std::string>{"*.*"});
    QVERIFY(!lha.CreateStoredDirs());
    QVERIFY(lha.OnProgress);
    // The LHA handler takes the second count, 42, for the bar and ignores the first, 1.
    l.main.UnLha1Progress(nullptr, 1, 42);
    QCOMPARE(l.progress.ProgressBar1()->value(), 42);
  }

  void menuWindow_IsCentredOnTheScreen() {
    Launcher l;
    l.main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&l.main));
    const QRect screen = l.main.screen()->geometry();
    // The window's centre must match the screen's, whatever size the offscreen screen has.
    QCOMPARE(l.main.geometry().center(), screen.center());
  }

  void progressWindow_HasTheDesignedLayout() {
    Launcher l;
    TfrmProgress& p = l.progress;
    QCOMPARE(p.size(), QSize(374, 48));
    QVERIFY(p.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(p.windowTitle().isEmpty());
    QCOMPARE(p.font().family(), QString("Tahoma"));
    QCOMPARE(p.font().pixelSize(), 13);
    QCOMPARE(p.findChild<QWidget*>("Panel1")->geometry(), QRect(0, 0, 374, 48));
    auto* label = p.findChild<QLabel*>("Label1");
    QCOMPARE(label->text(), QString("Loading Files.......... Please Wait......."));
    QCOMPARE(label->geometry(), QRect(8, 8, 213, 16));
    QProgressBar* bar = p.ProgressBar1();
    QCOMPARE(bar->geometry(), QRect(2, 29, 370, 17));
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(bar->orientation(), Qt::Horizontal);
    // The progress window stays hidden until an extraction begins.
    QVERIFY(!p.isVisible());
    // A tool window of the menu: above it, without a taskbar entry of its own.
    QCOMPARE(p.parentWidget(), &l.main);
    QCOMPARE(p.windowType(), Qt::Tool);
  }

  void menuWindow_PixelsShowPictureButtonFaceAndGlyph() {
    Launcher l;
    l.main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&l.main));
    const QImage shot = l.main.grab().toImage();
    auto* image = l.main.findChild<TPictureWidget*>("Image1");
    // The picture is drawn one row short of the window, 583 by 209 in a 583 by 210 window, so the
    // last row shows the window background.
    QCOMPARE(image->PictureRect(), QRect(0, 0, 583, 209));
    QVERIFY(!image->Picture().isNull());

    // Row 209 is the button face; the picture reaches column 582 on row 208.
    for (int x = 0; x < 583; ++x)
      QCOMPARE(QColor(shot.pixel(x, 209)), ButtonFace());
    // More than 500 of the 583 pixels on row 208 must differ from the button face. This shows the
    // picture reaches that row, while allowing a few pixels to match by chance.
    int differing = 0;
    for (int x = 0; x < 583; ++x)
      differing += QColor(shot.pixel(x, 208)) != ButtonFace();
    QVERIFY(differing > 500);

    // The glyph sits at 553, 0: where it is opaque the button shows it, elsewhere the picture.
    QFile glyphFile(":/artwork/close.bmp");
    QVERIFY(glyphFile.open(QIODevice::ReadOnly));
    const QImage glyph = QImage::fromData(glyphFile.readAll(), "BMP");
    // The glyph's bottom-left pixel gives its transparent key colour; pixels of that colour let
    // the picture show through.
    const QRgb key = glyph.pixel(0, glyph.height() - 1);
    // The picture widget is rendered on its own, giving what lies beneath the glyph.
    const QImage bare = [&] {
      QImage picture(583, 210, QImage::Format_RGB32);
      image->render(&picture);
      return picture;
    }();
    int opaque = 0;
    for (int y = 0; y < 28; ++y)
      for (int x = 0; x < 28; ++x) {
        // For each of the 28 by 28 glyph pixels, the expected colour is the picture's where the
        // glyph has the key colour, and the glyph's own elsewhere.
        const QRgb expected = glyph.pixel(x, y) == key ? bare.pixel(553 + x, y) : glyph.pixel(x, y);
        QCOMPARE(QColor(shot.pixel(553 + x, y)), QColor(expected));
        opaque += glyph.pixel(x, y) != key;
      }
    // More than 20 opaque pixels show that the check did not pass on a glyph made only of the key
    // colour.
    QVERIFY(opaque > 20);
  }

  void loadMaterial_MissingArchive_ShowsTheMessageAndNothingElse() {
    Launcher l;
    // No materi2.nsz exists yet, because the failure cases that write it are declared later.
    l.main.LoadMaterial("materi2.nsz");
    QCOMPARE(l.informed, QStringList{"Image File Not Found. Contact Your Vendor."});
    QVERIFY(l.opened.isEmpty());
    QVERIFY(!l.progress.isVisible());
    // The window has no cursor of its own set, so the failed load leaves none behind.
    QVERIFY(!l.main.testAttribute(Qt::WA_SetCursor));
  }

  void loadMaterial_InvalidArchive_SaysDamagedAndStartsNothing() {
    Launcher l;
    // 5000 pattern bytes are no BH archive, so the result is the damaged warning, not the
    // not-found information.
    PutArchive("materi3.nsz", PatternBytes(5000, 4));
    l.main.btn3Click();
    QVERIFY(!l.progress.isVisible());
    QVERIFY(l.informed.isEmpty());
    QCOMPARE(l.warned,
             QStringList{"materi3.nsz is damaged and cannot be used. Contact Your Vendor."});
    QVERIFY(l.opened.isEmpty());
    // TempDir ends in a backslash, so a material's folder name is appended to it directly.
    QVERIFY(QString::fromStdString(l.main.TempDir()).endsWith("\\"));
    QVERIFY(!QFileInfo::exists(l.Folder("materi3")));
  }

  void loadMaterial_UnpacksIntoTheTempDirAndTheBarFollowsByArchive() {
    Launcher l;
    const Bytes big = PatternBytes(200000, 9);
    // pilihbahasa.exe is the program the launcher starts. "data\\big.bin", stored with a
    // backslash, must come out as data/big.bin.
    PutArchive("materi1.nsz", BuildBhArchive({BhEntry::Stored("pilihbahasa.exe", Bytes{'#', '!'}),
                                              BhEntry::Stored("data\\big.bin", big)}));
    // The bar starts at 57 so the first report can show that the launcher reset it to 0.
    l.progress.SetPosition(57);
    QList<int> seen;  // the bar's value as each report arrives, then after it
    bool firstReport = true;
    // This hook wraps the launcher's own handler: it checks the window at the first report, then
    // records the bar after each call.
    l.main.UnBh1.OnProgress = [&](quern::TComponent* s, std::uint8_t byFile,
                                  std::uint8_t byArchive) {
      if (firstReport) {
        QCOMPARE(l.progress.ProgressBar1()->value(), 0);  // shown at 0
        QVERIFY(l.progress.isVisible());
        firstReport = false;
      }
      l.main.UnBh1Progress(s, byFile, byArchive);
      seen << l.progress.ProgressBar1()->value();
    };
    l.main.btn1Click();
    QVERIFY(!seen.isEmpty());
    // The bar ends at 100 and never moves backwards.
    QCOMPARE(seen.last(), 100);
    QVERIFY(std::is_sorted(seen.begin(), seen.end()));

    // Its own folder inside the private temporary directory.
    QFile extracted(l.Folder("materi1") + "data/big.bin");
    QVERIFY(extracted.open(QIODevice::ReadOnly));
    const QByteArray got = extracted.readAll();
    QCOMPARE(Bytes(got.begin(), got.end()), big);
    // The program is handed to ShellOpen as a backslash path below TempDir.
    QCOMPARE(l.opened.last(),
             QString::fromStdString(l.main.TempDir()) + "materi1\\pilihbahasa.exe");
    QVERIFY(l.warned.isEmpty());
  }

  void progressHandler_FollowsByArchiveOnly() {
    Launcher l;
    // The per-file count (10, then 100) is ignored. The bar follows the archive count, even when
    // it drops from 77 to 3.
    l.main.UnBh1Progress(&l.main.UnBh1, 10, 77);
    QCOMPARE(l.progress.ProgressBar1()->value(), 77);
    l.main.UnBh1Progress(&l.main.UnBh1, 100, 3);
    QCOMPARE(l.progress.ProgressBar1()->value(), 3);
  }

  void formCreate_StartsIntroAndKeepsAPrivateTempDir() {
    Launcher l;
    l.main.FormCreate();
    // With no intro.exe on the medium yet, the bare name is opened.
    QCOMPARE(l.opened, QStringList{"intro.exe"});
    const QString temp = QString::fromStdString(l.main.TempDir()).replace('\\', '/');
    const QFileInfo info(temp);
    QVERIFY(info.isDir());
    // The directory must be a real directory, not a link, owned by the current user, with no group
    // or other permission bits set.
    QVERIFY(!info.isSymLink());
    QCOMPARE(info.ownerId(), static_cast<uint>(getuid()));
    QCOMPARE(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                   QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());
    QVERIFY(temp.startsWith(QString::fromUtf8(tmpdir_)));
  }

  void duringAnExtraction_ASecondRequestIsIgnoredAndCloseCancels() {
    Launcher l;
    PutArchive("materi1.nsz", BuildBhArchive({BhEntry::Stored("a.bin", PatternBytes(300000, 1)),
                                              BhEntry::Stored("b.bin", PatternBytes(300000, 2))}));
    int reports = 0;
    l.main.UnBh1.OnProgress = [&](quern::TComponent*, std::uint8_t, std::uint8_t) {
      if (++reports == 1) {
        l.main.btn2Click();  // ignored: no message although materi2.nsz is missing
        // Pressing close during the first report cancels the run.
        l.main.RxSpeedButton1Click();
      }
    };
    l.main.btn1Click();
    QVERIFY(l.informed.isEmpty());
    QCOMPARE(reports, 1);         // cancelled after the first block
    QVERIFY(l.opened.isEmpty());  // the program ends instead of starting the material
    // Extracting() is false once btn1Click returns, so the launcher is not left busy.
    QVERIFY(!l.main.Extracting());
  }

  void formCreate_FindsIntroOnTheMedium() {
    quern::test::WriteFileBytes(medium_ / "intro.exe", Bytes{'#', '!'});
    Launcher l;
    l.main.FormCreate();
    // The file is removed right after FormCreate, so later slots that expect the bare "intro.exe"
    // still find none on the medium.
    QFile::remove(QString::fromStdString((medium_ / "intro.exe").string()));
    // The expected path is the absolute one in the launcher's form, as FromNativePath gives it.
    const std::string expected = quern::platform::FromNativePath((medium_ / "intro.exe").string());
    QCOMPARE(l.opened, QStringList{QString::fromStdString(expected)});
  }

  // Every way a material can fail: a message naming the archive and the reason, nothing
  // started, nothing of it left in the temporary directory.
  void loadMaterial_Failure_NamesTheArchiveAndStartsNothing_data() {
    // Kinds 4 and 5 keep %1 in their message, which the test fills with the native form of
    // TempDir.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("crc failure after a good entry")
        << 0 << "materi2.nsz is damaged and cannot be used. Contact Your Vendor.";
    QTest::newRow("empty file")
        << 1 << "materi2.nsz is damaged and cannot be used. Contact Your Vendor.";
    QTest::newRow("encrypted") << 2
                               << "materi2.nsz is password-protected and cannot be opened. "
                                  "Contact Your Vendor.";
    QTest::newRow("cannot be opened")
        << 3 << "materi2.nsz cannot be read. Check the medium and try again.";
    // The archive needs 2003 bytes, the 3-byte program plus 2000 data bytes, shown by FormatSize
    // as 1.96 KiB. Here the free space is forced down to 100 bytes.
    QTest::newRow("too big for the free space")
        << 4
        << "There is not enough space to unpack materi2.nsz: it needs 1.96 KiB, and 100 bytes "
           "is free in %1.";
    // Here free space reads zero once the run has begun, and writes fail as on a full disk.
    QTest::newRow("disk fills up")
        << 5
        << "There is not enough space to unpack materi2.nsz: it needs 1.96 KiB, and 0 bytes "
           "is free in %1.";
    QTest::newRow("no program")
        << 6 << "materi2.nsz does not hold pilihbahasa.exe. Contact Your Vendor.";
  }
  void loadMaterial_Failure_NamesTheArchiveAndStartsNothing() {
    QFETCH(int, kind);
    QFETCH(QString, message);
    Launcher l;
    KeepMessageShots(l, QTest::currentDataTag());
    const Bytes program{'#', '!', '\n'};
    std::vector<BhEntry> entries{BhEntry::Stored("pilihbahasa.exe", program),
                                 BhEntry::Stored("data.bin", PatternBytes(2000, 3))};
    // Kind 0 gives the second entry a wrong CRC, so the program unpacks first and the failure
    // comes later.
    if (kind == 0) entries[1].crc = 0x12345678u;
    // Kind 2 puts a password on the second entry.
    if (kind == 2) entries[1].password = "rahasia";
    // Kind 6 drops the program entry, leaving only data.bin.
    if (kind == 6) entries.erase(entries.begin());
    // Kind 1 writes a zero-length file.
    PutArchive("materi2.nsz", kind == 1 ? Bytes{} : BuildBhArchive(entries));
    if (kind == 3) {
      quern::platform::FaultPlan plan;
      // Kind 3 makes opening materi2.nsz fail. The path is given in the launcher's form.
      plan.failOpenOf = quern::platform::FromNativePath((medium_ / "materi2.nsz").string());
      quern::platform::InstallFaults(plan);
    }
    // Kind 4 reports 100 bytes free, fewer than the 2003 the archive needs.
    if (kind == 4)
      l.main.Core.FreeSpace = [](const std::filesystem::path&) { return std::int64_t(100); };
    // A good material first: its files must not make a failed one look good.
    PutArchive("materi1.nsz", BuildBhArchive({BhEntry::Stored("pilihbahasa.exe", program)}));
    // materi1 must unpack and start its program, leaving one entry in opened.
    l.main.btn1Click();
    QCOMPARE(l.opened.size(), 1);
    if (kind == 5) {
      l.main.Core.FreeSpace = [](const std::filesystem::path&) { return std::int64_t(0); };
      quern::platform::FaultPlan plan;
      plan.write = quern::platform::WriteFault::DiskFull;
      plan.writesToFault = -1;
      // The plan is copied in: the handler runs after this block has ended.
      l.main.UnBh1.OnBegin = [&, plan, begin = l.main.UnBh1.OnBegin](quern::TComponent* s,
                                                                     const std::string& n, int c,
                                                                     bool& x) mutable {
        // The original OnBegin sees 1 << 40 bytes free, so its space check passes. Then free space
        // drops to 0 and the fault plan makes the following writes fail as on a full disk.
        l.main.Core.FreeSpace = [](const std::filesystem::path&) { return std::int64_t(1) << 40; };
        begin(s, n, c, x);  // room at the start; the disk fills during the run
        l.main.Core.FreeSpace = [](const std::filesystem::path&) { return std::int64_t(0); };
        quern::platform::InstallFaults(plan);
      };
    }
    l.main.btn2Click();
    // Faults are cleared for every kind, so they cannot reach later slots.
    quern::platform::ClearFaults();

    // arg fills %1 with the native TempDir; messages without %1 are compared as they stand.
    QCOMPARE(l.warned, QStringList{message.arg(QString::fromStdString(
                           quern::platform::ToNativePath(l.main.TempDir())))});
    QCOMPARE(l.opened.size(), 1);  // materi1's program only
    // The failed material's folder is gone, while materi1's program stays in place.
    QVERIFY(!QFileInfo::exists(l.Folder("materi2")));
    QVERIFY(QFileInfo::exists(l.Folder("materi1") + "pilihbahasa.exe"));
    QVERIFY(!l.progress.isVisible());
    QVERIFY(!l.main.Extracting());
    // Every material button is enabled again after the failure.
    for (QPushButton* button : l.main.MaterialButtons())
      QVERIFY(button->isEnabled());
  }

  void loadMaterial_EachUnpackingStartsFromAFreshFolder() {
    Launcher l;
    const QString folder = l.Folder("materi1");
    // A stale subdirectory and file in materi1's folder must be gone after the next unpacking,
    // leaving only the archive's one entry.
    QDir().mkpath(folder + "left");
    quern::test::WriteFileBytes((folder + "stale.txt").toStdString(), Bytes{'x'});
    PutArchive("materi1.nsz", BuildBhArchive({BhEntry::Stored("pilihbahasa.exe", Bytes{'#'})}));
    l.main.btn1Click();
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"pilihbahasa.exe"});
  }

  void loadMaterial_NoUsableTempDir_TellsAndWritesNothing() {
    Launcher l;
    PutArchive("materi1.nsz", BuildBhArchive({BhEntry::Stored("pilihbahasa.exe", Bytes{'#'})}));
    const QStringList before = QDir(QString::fromStdString(medium_.path().string())).entryList();
    // Neither $TMPDIR nor the fallback can hold a private directory.
    qputenv("TMPDIR", "/nonexistent/tmp");
    // The fallback base is given in backslash form and does not exist either.
    l.main.Core.FallbackTempBase = "\\nonexistent\\fallback";
    KeepMessageShots(l, "no temporary folder");
    // FormCreate runs after TMPDIR has changed, since it is where the private directory is made.
    l.main.FormCreate();
    l.main.btn1Click();
    // TMPDIR is put back before the checks, so a failing check cannot leave it changed for later
    // slots.
    qputenv("TMPDIR", tmpdir_);
    QCOMPARE(l.warned, QStringList{"materi1.nsz cannot be unpacked: no private temporary folder "
                                   "can be made in /nonexistent/tmp."});
    // The intro still starts; only the material fails.
    QCOMPARE(l.opened, QStringList{"intro.exe"});
    // The medium's listing is unchanged, so nothing was written beside the archives.
    QCOMPARE(QDir(QString::fromStdString(medium_.path().string())).entryList(), before);
  }

  void loadMaterial_TempDirUnusable_FallsBackToThePrivateSystemFolder() {
    Launcher l;
    PutArchive("materi1.nsz", BuildBhArchive({BhEntry::Stored("pilihbahasa.exe", Bytes{'#'})}));
    const QString fallback = QString::fromStdString((medium_ / "fallback").string());
    QDir().mkpath(fallback);
    qputenv("TMPDIR", "/nonexistent/tmp");
    l.main.Core.FallbackTempBase = quern::platform::FromNativePath(fallback.toStdString());
    l.main.FormCreate();
    l.main.btn1Click();
    qputenv("TMPDIR", tmpdir_);
    QVERIFY(l.warned.isEmpty());
    // The fallback holds a per-user folder named tarsel- followed by the user id, with the
    // material's folder inside it.
    const QString expected =
        fallback + QStringLiteral("/tarsel-%1/materi1/pilihbahasa.exe").arg(getuid());
    QVERIFY(QFileInfo(expected).isFile());
    QCOMPARE(l.opened.last(),
             QString::fromStdString(quern::platform::FromNativePath(expected.toStdString())));
  }

  void duringAnExtraction_TheMaterialButtonsAreBusy() {
    Launcher l;
    PutArchive("materi1.nsz", BuildBhArchive({BhEntry::Stored("pilihbahasa.exe", Bytes{'#'}),
                                              BhEntry::Stored("a.bin", PatternBytes(100000, 1))}));
    QList<bool> enabled;
    l.main.UnBh1.OnProgress = [&](quern::TComponent*, std::uint8_t, std::uint8_t) {
      for (QPushButton* button : l.main.MaterialButtons())
        enabled << button->isEnabled();
    };
    l.main.btn1Click();
    QVERIFY(!enabled.isEmpty());
    // No button was enabled at any report, so a second material cannot be started mid-run.
    QVERIFY(!enabled.contains(true));
    for (QPushButton* button : l.main.MaterialButtons())
      QVERIFY(button->isEnabled());
    QVERIFY(l.main.findChild<QWidget*>("RxSpeedButton1")->isEnabled());
  }

  void progressWindow_KeepsItsOffsetFromTheMenuAndStaysOnScreen() {
    Launcher l;
    l.main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&l.main));
    // The strip sits 113 pixels right of and 118 below the menu's top-left corner.
    QCOMPARE(l.main.ProgressWindowPosition(), l.main.pos() + QPoint(113, 118));
    // Dragged to the screen's bottom-right corner, the strip is pulled back into sight.
    const QRect area = l.main.screen()->availableGeometry();
    // With the menu 100 pixels from the right edge, the plain offset would put the strip's left
    // edge 13 pixels past the screen. The launcher must pull it back so all 374 by 48 pixels are
    // inside.
    l.main.move(area.right() - 100, area.bottom() - 50);
    const QRect placed(l.main.ProgressWindowPosition(), l.progress.size());
    QVERIFY2(area.contains(placed), qPrintable(QString("%1,%2").arg(placed.x()).arg(placed.y())));
  }

  void keyboard_FocusStartsOnTheFirstMaterialAndReturnPressesIt() {
    Launcher l;
    PutArchive("materi1.nsz", BuildBhArchive({BhEntry::Stored("pilihbahasa.exe", Bytes{'#'})}));
    l.main.show();
    QVERIFY(QTest::qWaitForWindowActive(&l.main));
    const auto& buttons = l.main.MaterialButtons();
    // The first material button holds focus once the window is active.
    QCOMPARE(l.main.focusWidget(), buttons[0]);
    QTest::keyClick(&l.main, Qt::Key_Tab);
    QCOMPARE(l.main.focusWidget(), buttons[1]);
    QTest::keyClick(&l.main, Qt::Key_Tab);
    // Two more Tabs pass the third button and reach the close button; the chain then wraps to the
    // first material.
    QTest::keyClick(&l.main, Qt::Key_Tab);
    QCOMPARE(l.main.focusWidget(), l.main.findChild<QWidget*>("RxSpeedButton1"));
    QTest::keyClick(&l.main, Qt::Key_Tab);
    QCOMPARE(l.main.focusWidget(), buttons[0]);
    QTest::keyClick(&l.main, Qt::Key_Backtab);
    QCOMPARE(l.main.focusWidget(), l.main.findChild<QWidget*>("RxSpeedButton1"));
    // Tab from the close button returns to the first material, which Return then presses.
    QTest::keyClick(&l.main, Qt::Key_Tab);

    QTest::keyClick(l.main.focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(l.opened.size(), 1);
    QVERIFY(l.opened.last().endsWith("materi1\\pilihbahasa.exe"));
    // Alt and a material's number press it too; a missing archive says so.
    QFile::remove(QString::fromStdString((medium_ / "materi3.nsz").string()));
    QTest::keyClick(l.main.windowHandle(), Qt::Key_3, Qt::AltModifier);
    QTRY_COMPARE(l.informed, QStringList{"Image File Not Found. Contact Your Vendor."});
  }

  void accessibility_EveryControlAndWindowIsNamed() {
    Launcher l;
    QList<QWidget*> named{&l.main, &l.progress, l.progress.ProgressBar1(),
                          l.main.findChild<QWidget*>("RxSpeedButton1"),
                          l.main.findChild<QWidget*>("Image1")};
    for (QPushButton* button : l.main.MaterialButtons())
      named << button;
    for (QWidget* w : named) {
      // Both an accessible name and a description are required; the object name is printed on
      // failure.
      QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
      QVERIFY2(!w->accessibleDescription().isEmpty(), qPrintable(w->objectName()));
    }
    QCOMPARE(l.main.MaterialButtons()[1]->accessibleName(), QString("MATERI II"));
  }

  // The publisher's menu: its title, captions, materials and language reach the windows.
  void publisherSettings_ChooseTitleMaterialsAndLanguage() {
    // Only Material1 is described, so materials 2 to 4 keep their default captions, such as MATERI
    // IV.
    const tarsel::TPublisherSettings settings = tarsel::ParsePublisherSettings(
        "[Menu]\nTitle=Kursus Bahasa\nLanguage=id\nMaterials=4\n"
        "[Material1]\nLabel=&Pengantar\nArchive=pengantar.nsz\n",
        {});
    Launcher l(settings);
    QCOMPARE(l.main.windowTitle(), QString("Kursus Bahasa"));
    const auto& buttons = l.main.MaterialButtons();
    QCOMPARE(buttons.size(), std::size_t(4));
    // The & is kept in the text, where Qt shows it as the button's shortcut mark.
    QCOMPARE(buttons[0]->text(), QString("&Pengantar"));
    QCOMPARE(buttons[3]->text(), QString("MATERI IV"));
    // The designed third button is shown, since four materials are asked for.
    QVERIFY(!l.main.findChild<QWidget*>("btn3")->isHidden());
    // Four in two rows of two, centred on the designed middle button, inside the window.
    QCOMPARE(buttons[0]->geometry().top(), buttons[1]->geometry().top());
    QVERIFY(buttons[2]->geometry().top() > buttons[0]->geometry().bottom());
    for (QPushButton* b : buttons)
      QVERIFY(l.main.rect().contains(b->geometry()));
    // The publisher's archive, and the Indonesian message when it is missing.
    l.main.btn1Click();
    QCOMPARE(l.informed, QStringList{"Berkas Image Tidak Ditemukan. Hubungi Vendor Anda."});
    QCOMPARE(l.progress.findChild<QLabel*>("Label1")->text(),
             QString("Memuat Berkas.......... Mohon Tunggu......."));
    QCOMPARE(l.progress.accessibleName(), QString("Membongkar"));
  }

  void singleInstance_ASecondStartAsksTheFirstToShowItself() {
    const QString name = QString::fromStdString((medium_ / "instance").string());
    tarsel::TSingleInstance first(name);
    // The first instance finds no other and so becomes the one that listens.
    QVERIFY(!first.AskRunningInstance());
    int shown = 0;
    connect(&first, &tarsel::TSingleInstance::Activated, [&] { ++shown; });
    tarsel::TSingleInstance second(name);
    // The second finds the first and returns true; the first then emits Activated once.
    QVERIFY(second.AskRunningInstance());
    QTRY_COMPARE(shown, 1);
  }

  void singleInstance_AStaleSocketIsTakenOver() {
    const QString name = QString::fromStdString((medium_ / "stale").string());
    // A plain file at the socket path has nobody listening, so the first instance takes the name
    // over instead of reporting another instance.
    quern::test::WriteFileBytes(name.toStdString(), Bytes{});  // nobody listens there
    tarsel::TSingleInstance first(name);
    QVERIFY(!first.AskRunningInstance());
    tarsel::TSingleInstance second(name);
    QVERIFY(second.AskRunningInstance());
  }

  void picture_HasADoubledVersionForHiDpiScreens() {
    QFile file(":/artwork/background@2x.jpg");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QImage doubled = tarsel::DecodeJpeg(file.readAll());
    // Twice 578 by 208 in each direction: 1156 by 416 pixels.
    QCOMPARE(doubled.size(), QSize(2 * 578, 2 * 208));
  }
};

// Creates the application the widgets need and runs the private slots in declaration order.
QTEST_MAIN(WindowsTest)
#include "windows_test.moc"

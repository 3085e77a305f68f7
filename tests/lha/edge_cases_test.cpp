// LHA archives built in code, one header oddity at a time: what is extracted where, and what is
// reported.
#include <gtest/gtest.h>
#include <quern/reader.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/extraction.h"
#include "common/fixtures.h"
#include "common/lh1_encoder.h"
#include "common/lh2_encoder.h"
#include "common/lha_archive.h"
#include "common/lha_writer.h"
#include "common/literal_streams.h"
#include "common/run_command.h"

namespace quern::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

Bytes TextBytes(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// -lh5- data a real packer makes of the bytes.
Bytes Lh5Of(const Bytes& data) {
  ScratchDir work;
  WriteFileBytes(work / "f", data);
  const CommandResult r =
      RunCommand({"/usr/bin/jlha", "a2o5q", "x.lzh", "f"}, work.path().string());
  const auto entries = ReadLhaEntries(work / "x.lzh");
  if (r.status != 0 || entries.size() != 1 || entries[0].method != "-lh5-") return {};
  return entries[0].packed;
}

std::string PeerText(const std::string& name) {
  const Bytes b = PeerStream(name);
  return std::string(b.begin(), b.end());
}

LhaRecord Entry(int level, std::string name, std::string text) {
  return LhaRecord::Stored(level, std::move(name), TextBytes(text));
}

// A Unix symbolic link entry: a directory entry named "link|target".
LhaRecord Link(std::string link, std::string target) {
  LhaRecord r = Entry(2, link + "|" + target, "");
  r.method = "-lhd-";
  r.os = 'U';
  return r;
}

// A Mac file as MacLHA stores it: a MacBinary header, the data fork, padding.
Bytes MacBinaryOf(const std::string& name, const std::string& dataFork) {
  Bytes b(128 + (dataFork.size() + 127) / 128 * 128, 0);
  b[1] = static_cast<std::uint8_t>(name.size());
  std::copy(name.begin(), name.end(), b.begin() + 2);
  for (int i = 0; i < 4; ++i)
    b[83 + i] = static_cast<std::uint8_t>(dataFork.size() >> (8 * (3 - i)));
  std::copy(dataFork.begin(), dataFork.end(), b.begin() + 128);
  return b;
}

LhaRecord WithOs(LhaRecord r, char os) {
  r.os = os;
  return r;
}

struct EdgeCase {
  const char* name;
  std::function<Bytes()> archive;
  Lines events;  // errors and verdicts in order: "Error <code>", "End <name> pass|fail"
  // Below the extract directory, with their contents where those are known.
  std::vector<std::pair<std::string, std::optional<std::string>>> files;
  std::vector<std::string> directories = {};
  std::function<void(TLhaUnpacker&)> settings = nullptr;
};

const Bytes kText = TextBytes(std::string(3000, 'q') + "the end of a text that packs well\n");

std::vector<EdgeCase> Cases() {
  return {
      // A whole header whose size byte is 0: the end of the archive.
      {"FirstHeaderByteZero_NothingAtAll",
       [] {
         LhaRecord r = Entry(0, "a.txt", "a");
         r.length = 0;
         return BuildLhaArchive({r, Entry(0, "b.txt", "b")});
       },
       {},
       {}},
      {"HeaderSizeBelow22_BadHeader",
       [] {
         LhaRecord r = Entry(0, "a.txt", "a");
         r.length = 21;
         return BuildLhaArchive({r});
       },
       {"Error 25114"},
       {}},
      {"Level0NameWithSlashes_StoredWithDirectories",
       [] { return BuildLhaArchive({Entry(0, "dir/sub/x", "x")}); },
       {"End dir\\sub\\x pass"},
       {{"dir/sub/x", "x"}}},
      // What some systems keep after a level-0 CRC looks like an extension but is none.
      {"Level0SystemFields_NotReadAsExtensions",
       [] {
         LhaRecord r = Entry(0, "a.txt", "abc");
         r.level0Tail = {'U', 5, 0, 2, 'z', 0xFF, 0, 0};
         return BuildLhaArchive({r, Entry(0, "b.txt", "b")});
       },
       {"End a.txt pass", "End b.txt pass"},
       {{"a.txt", "abc"}, {"b.txt", "b"}}},
      {"Level1DirectoryExtension_PlacesTheFile",
       [] {
         LhaRecord r = Entry(1, "a.txt", "a");
         r.extensions = {{0x02, "docs\xff"}};
         return BuildLhaArchive({r});
       },
       {"End docs\\a.txt pass"},
       {{"docs/a.txt", "a"}}},
      {"Level1NameExtension_ReplacesTheShortName",
       [] {
         LhaRecord r = Entry(1, "LONGNA~1.TXT", "a");
         r.extensions = {{0x00, "\x12\x34"}, {0x01, "long name.txt"}};
         return BuildLhaArchive({r});
       },
       {"End long name.txt pass"},
       {{"long name.txt", "a"}}},
      // Most level-2 archivers put the header CRC (or another extension) before the name.
      {"Level2NameAfterOtherExtensions",
       [] {
         LhaRecord r = Entry(2, "a.txt", "a");
         r.extensions = {{0x00, "\x12\x34"},
                         {0x46, "xyz"},
                         {0x02,
                          "d1\xff"
                          "d2\xff"}};
         r.nameAt = 2;
         return BuildLhaArchive({r});
       },
       {"End d1\\d2\\a.txt pass"},
       {{"d1/d2/a.txt", "a"}}},
      {"Level2WithoutNameExtension_FirstExtensionIsTheName",
       [] {
         LhaRecord r = Entry(2, "", "a");
         r.nameAt = -1;
         r.extensions = {{0x46, "first.txt"}, {0x47, "second.txt"}};
         return BuildLhaArchive({r});
       },
       {"End first.txt pass"},
       {{"first.txt", "a"}}},
      // A level-2 header of 260 bytes: its low byte alone would be 4.
      {"Level2HeaderOf260Bytes",
       [] {
         LhaRecord r = Entry(2, "a.txt", "a");
         const std::string dir = std::string(100, 'd') + "\xff" + std::string(110, 'e') + "\xff";
         r.extensions = {{0x02, dir}, {0x00, std::string(8, 'p')}};
         const Bytes entry = LhaEntryBytes(r);
         if (entry[0] != 4 || entry[1] != 1) return Bytes{};
         return BuildLhaArchive({r, Entry(2, "b.txt", "b")});
       },
       {"End " + std::string(100, 'd') + "\\" + std::string(110, 'e') + "\\a.txt pass",
        "End b.txt pass"},
       {{std::string(100, 'd') + "/" + std::string(110, 'e') + "/a.txt", "a"}, {"b.txt", "b"}}},
      // An extension of 256 bytes or more does not end the chain.
      {"Level1ExtensionOf300BytesBeforeTheDirectory",
       [] {
         LhaRecord r = Entry(1, "a.txt", "a");
         r.extensions = {{0x3F, std::string(297, 'c')}, {0x02, "docs\xff"}};
         return BuildLhaArchive({r, Entry(1, "b.txt", "b")});
       },
       {"End docs\\a.txt pass", "End b.txt pass"},
       {{"docs/a.txt", "a"}, {"b.txt", "b"}}},
      {"Level2ExtensionOf300BytesBeforeTheName",
       [] {
         LhaRecord r = Entry(2, "a.txt", "a");
         r.extensions = {{0x3F, std::string(297, 'c')}, {0x02, "docs\xff"}};
         r.nameAt = 2;
         return BuildLhaArchive({r, Entry(2, "b.txt", "b")});
       },
       {"End docs\\a.txt pass", "End b.txt pass"},
       {{"docs/a.txt", "a"}, {"b.txt", "b"}}},
      // OS-9/68k archivers give a length 2 bytes short of their extensions.
      {"Level2LengthShortOfItsExtensions",
       [] {
         LhaRecord r = Entry(2, "a.txt", "abc");
         r.extensions = {{0x50, "\x12\x34"}};
         r.nameAt = 1;
         r.length = static_cast<std::uint16_t>(LhaEntryBytes(r).size() - 3 - 2);
         return BuildLhaArchive({r, Entry(2, "b.txt", "b")});
       },
       {"End a.txt pass", "End b.txt pass"},
       {{"a.txt", "abc"}, {"b.txt", "b"}}},
      {"DirectoryEntryWithCreateStoredDirs",
       [] {
         LhaRecord r = Entry(2, "", "");
         r.method = "-lhd-";
         r.extensions = {{0x02, "docs\xffpics\xff"}};
         return BuildLhaArchive({r});
       },
       {"End docs\\pics\\ pass"},
       {},
       {"docs/pics"}},
      {"DirectoryEntryWithoutCreateStoredDirs",
       [] {
         LhaRecord r = Entry(2, "", "");
         r.method = "-lhd-";
         r.extensions = {{0x02, "docs\xff"}};
         return BuildLhaArchive({r});
       },
       {"End docs\\ pass"},
       {},
       {},
       [](TLhaUnpacker& u) { u.SetCreateStoredDirs(false); }},
      // Some archivers store a directory as an empty stored file named with a final separator.
      {"DirectoryStoredAsAnEmptyFile",
       [] {
         LhaRecord r = Entry(1, "", "");
         r.extensions = {{0x02,
                          "main\xff"
                          "empty\xff"}};
         return BuildLhaArchive({r, Entry(0, "main\\f.txt", "f")});
       },
       {"End main\\empty\\ pass", "End main\\f.txt pass"},
       {{"main/f.txt", "f"}},
       {"main/empty"}},
      // LArc's ids share letters with ours and are methods of their own.
      {"LarcAndPmarcMethods_DecodedAsTheirOwn",
       [] {
         const Bytes plain = PeerStream("lh0.bin");
         LhaRecord lz5 = LhaRecord::Stored(0, "lz5.bin", plain);
         lz5.method = "-lz5-";
         lz5.packed = PeerStream("lz5.bin");
         LhaRecord lzs = LhaRecord::Stored(1, "lzs.bin", plain);
         lzs.method = "-lzs-";
         lzs.packed = PeerStream("lzs.bin");
         LhaRecord lz4 = Entry(2, "lz4.txt", "kept as it is");
         lz4.method = "-lz4-";
         LhaRecord pm0 = Entry(0, "pm0.txt", "also kept");
         pm0.method = "-pm0-";
         LhaRecord pm2 = LhaRecord::Stored(0, "pm2.bin", plain);
         pm2.method = "-pm2-";
         pm2.packed = PeerStream("pm2.bin");
         return BuildLhaArchive({lz5, lzs, lz4, pm0, pm2});
       },
       {"End lz5.bin pass", "End lzs.bin pass", "End lz4.txt pass", "End pm0.txt pass",
        "End pm2.bin pass"},
       {{"lz5.bin", PeerText("lh0.bin")},
        {"lzs.bin", PeerText("lh0.bin")},
        {"lz4.txt", "kept as it is"},
        {"pm0.txt", "also kept"},
        {"pm2.bin", PeerText("lh0.bin")}}},
      // A PMarc self-extractor keeps its program as the data of a "-pms-" header whose other
      // fields are code (a level byte of 'V' here): it is passed over, no entry.
      {"PmarcExtractorProgram_PassedOver",
       [] {
         LhaRecord program = LhaRecord::Stored(0, "", TextBytes("program code"));
         program.method = "-pms-";
         Bytes b = BuildLhaArchive({program, Entry(0, "a.txt", "a")});
         b[20] = 'V';
         return b;
       },
       {"End a.txt pass"},
       {{"a.txt", "a"}}},
      // PMarc data cut short fail their check.
      {"Pm2CutShort_Fail",
       [] {
         LhaRecord r = LhaRecord::Stored(0, "pm2.bin", PeerStream("lh0.bin"));
         r.method = "-pm2-";
         Bytes packed = PeerStream("pm2.bin");
         packed.resize(packed.size() / 2);
         r.packed = packed;
         return BuildLhaArchive({r, Entry(0, "b.txt", "b")});
       },
       {"End pm2.bin fail", "End b.txt pass"},
       {{"pm2.bin", std::nullopt}, {"b.txt", "b"}}},
      // Data in another method fail their own check, not pass as one of ours.
      {"Lz5IsNotLh5",
       [] {
         LhaRecord r = LhaRecord::Stored(0, "t.txt", kText);
         r.method = "-lz5-";
         r.packed = Lh5Of(kText);
         return BuildLhaArchive({r});
       },
       {"End t.txt fail"},
       {{"t.txt", std::nullopt}}},
      // Methods not decoded here are listed and reported, whatever their id, and make no file;
      // the entries after them extract.
      {"UnknownMethod_ReportedThenTheNextEntryExtracts",
       [] {
         LhaRecord r = Entry(0, "s.txt", "s");
         r.method = "-lhz-";
         return BuildLhaArchive({r, Entry(0, "b.txt", "b")});
       },
       {"Error 25326", "End s.txt fail", "End b.txt pass"},
       {{"b.txt", "b"}}},
      // LHarc 2's and UNLHA32's methods are decoded as their own.
      {"Lharc2AndUnlhaMethods_DecodedAsTheirOwn",
       [] {
         const Bytes plain = PeerStream("lh0.bin");
         LhaRecord lh2 = LhaRecord::Stored(2, "two.bin", plain);
         lh2.method = "-lh2-";
         lh2.packed = EncodeLh2(plain);
         LhaRecord lh3 = LhaRecord::Stored(1, "three.bin", plain);
         lh3.method = "-lh3-";
         lh3.packed = Lh3LiteralsOf(plain);
         LhaRecord lhx = LhaRecord::Stored(0, "x.bin", plain);
         lhx.method = "-lhx-";
         lhx.packed = PeerStream("lh7.bin");  // -lhx- codes as -lh7- does, in a larger window
         return BuildLhaArchive({lh2, lh3, lhx, Entry(2, "b.txt", "b")});
       },
       {"End two.bin pass", "End three.bin pass", "End x.bin pass", "End b.txt pass"},
       {{"two.bin", PeerText("lh0.bin")},
        {"three.bin", PeerText("lh0.bin")},
        {"x.bin", PeerText("lh0.bin")},
        {"b.txt", "b"}}},
      {"MethodNotFramedByDashes_Refused",
       [] {
         LhaRecord r = Entry(0, "a.txt", "a");
         r.method = "-lh0x";
         return BuildLhaArchive({r, Entry(0, "b.txt", "b")});
       },
       {"Error 25326", "End a.txt fail", "End b.txt pass"},
       {{"b.txt", "b"}}},
      {"Lh1EmptyEntry",
       [] {
         LhaRecord r = Entry(1, "e.bin", "");
         r.method = "-lh1-";
         r.packed = Bytes{0xDE, 0xAD};
         return BuildLhaArchive({r});
       },
       {"End e.bin pass"},
       {{"e.bin", ""}}},
      {"Lh1Entry",
       [] {
         LhaRecord r = LhaRecord::Stored(2, "t.txt", kText);
         r.method = "-lh1-";
         r.packed = EncodeLh1(kText);
         return BuildLhaArchive({r});
       },
       {"End t.txt pass"},
       {{"t.txt", std::string(kText.begin(), kText.end())}}},
      // Zero bytes leave a CRC-16 at 0: a file of zeros cut short must still fail.
      {"ZerosCutShort_Fail",
       [] {
         LhaRecord r = LhaRecord::Stored(0, "z.bin", Bytes(1000, 0));
         Bytes b = BuildLhaArchive({r}, false);
         b.resize(b.size() - 400);
         return b;
       },
       {"End z.bin fail"},
       {{"z.bin", std::string(600, '\0')}}},
      // A program before the archive, holding a method id whose header does not hold up: the
      // reader looks further for the first header that does.
      {"ProgramPrefixWithAStrayMethodId_TheRealHeaderIsRead",
       [] {
         Bytes b(5000, 'x');
         LhaRecord decoy = Entry(0, "decoy.txt", "d");
         Bytes stray = LhaEntryBytes(decoy);
         stray[1] ^= 0x55;  // its checksum fails
         std::copy(stray.begin(), stray.end(), b.begin() + 1000);
         const Bytes archive = BuildLhaArchive({Entry(1, "a.txt", "a"), Entry(2, "b.txt", "b")});
         b.insert(b.end(), archive.begin(), archive.end());
         return b;
       },
       {"End a.txt pass", "End b.txt pass"},
       {{"a.txt", "a"}, {"b.txt", "b"}}},
      // The search is bounded: an archive behind a longer prefix is not looked for.
      {"ArchiveBeyondTheSearchLimit_NotFound",
       [] {
         Bytes b((1 << 20) + 10, 'x');
         const Bytes archive = BuildLhaArchive({Entry(0, "a.txt", "a")});
         b.insert(b.end(), archive.begin(), archive.end());
         return b;
       },
       {},
       {}},
      // Level 3: level 2 with 4-byte sizes, read within the same kind of bounds.
      {"Level3WithDirectory",
       [] {
         LhaRecord r = Entry(3, "a.txt", "abc");
         r.extensions = {{0x00, "\x12\x34"}, {0x02, "docs\xff"}, {0x7F, std::string(16, 'e')}};
         r.nameAt = 1;
         return BuildLhaArchive({r, Entry(3, "b.txt", "b")});
       },
       {"End docs\\a.txt pass", "End b.txt pass"},
       {{"docs/a.txt", "abc"}, {"b.txt", "b"}}},
      {"Level3LengthPastTheBound_BadHeader",
       [] {
         LhaRecord r = Entry(3, "a.txt", "a");
         r.length3 = 0x200000;
         return BuildLhaArchive({r});
       },
       {"Error 25114"},
       {}},
      {"Level3LengthShortOfItsFields_BadHeader",
       [] {
         LhaRecord r = Entry(3, "a.txt", "a");
         r.length3 = 20;
         return BuildLhaArchive({r});
       },
       {"Error 25114"},
       {}},
      {"Level3SizeFieldsOfTwoBytes_BadHeader",
       [] {
         Bytes b = BuildLhaArchive({Entry(3, "a.txt", "a")});
         b[0] = 2;
         return b;
       },
       {"Error 25114"},
       {}},
      // An extension whose size runs past the header is not read; the data still begin where
      // the header's length says.
      {"Level3ExtensionPastTheLength_NotRead",
       [] {
         LhaRecord r = Entry(3, "a.txt", "abc");
         r.extensions = {{0x02, "docs\xff"}};
         r.nameAt = 0;
         Bytes b = LhaEntryBytes(r);
         b[32 + 1 + 5] = 0xFF;  // the size after the name: the directory's, made too long
         const Bytes rest = BuildLhaArchive({Entry(3, "b.txt", "b")});
         b.insert(b.end(), rest.begin(), rest.end());
         return b;
       },
       {"End a.txt pass", "End b.txt pass"},
       {{"a.txt", "abc"}, {"b.txt", "b"}}},
      // Extensions of other systems are skipped whole: OS/2 extended attributes, comments,
      // Amiga and MorphOS metadata.
      {"SystemExtensionsSkipped",
       [] {
         LhaRecord r = Entry(2, "a.txt", "abc");
         r.extensions = {{0x7F, std::string(16, 'e')},
                         {0x3F, "a comment"},
                         {0x71, "amiga comment"},
                         {0xFF, std::string(300, 'x')}};
         return BuildLhaArchive({r, Entry(1, "b.txt", "b")});
       },
       {"End a.txt pass", "End b.txt pass"},
       {{"a.txt", "abc"}, {"b.txt", "b"}}},
      // The 64-bit size extension wins over the base header's sizes.
      {"SizeExtension_GivesTheSizes",
       [] {
         LhaRecord r = Entry(2, "a.txt", "hello");
         r.unpackedSize = 0;
         r.extensions = {{0x42, Le(5, 8) + Le(5, 8)}};
         return BuildLhaArchive({r, Entry(2, "b.txt", "b")});
       },
       {"End a.txt pass", "End b.txt pass"},
       {{"a.txt", "hello"}, {"b.txt", "b"}}},
      // Links are made where they stay inside the extract directory, and nothing is written
      // through one.
      {"LinkInside_Made",
       [] {
         return BuildLhaArchive({Link("ln", "dir/target"), Entry(2, "b.txt", "b")});
       },
       {"End ln pass", "End b.txt pass"},
       {{"b.txt", "b"}}},
      {"LinkClimbingOut_Refused",
       [] {
         return BuildLhaArchive({Link("ln", "../x"), Entry(2, "b.txt", "b")});
       },
       {"Error 25245", "End b.txt pass"},
       {{"b.txt", "b"}}},
      {"LinkClimbingAfterADescent_Refused",
       [] {
         return BuildLhaArchive({Link("ln", "d/../../x"), Entry(2, "b.txt", "b")});
       },
       {"Error 25245", "End b.txt pass"},
       {{"b.txt", "b"}}},
      {"LinkToAnAbsolutePath_Refused",
       [] {
         return BuildLhaArchive({Link("ln", "/etc"), Entry(2, "b.txt", "b")});
       },
       {"Error 25245", "End b.txt pass"},
       {{"b.txt", "b"}}},
      {"LinkUpFromItsOwnDirectory_Made",
       [] {
         LhaRecord r = Link("ln", "../elsewhere");
         r.extensions = {{0x02, "sub\xff"}};
         return BuildLhaArchive({r, Entry(2, "b.txt", "b")});
       },
       {"End sub\\ln pass", "End b.txt pass"},
       {{"b.txt", "b"}},
       {"sub"}},
      {"FileThroughALink_Refused",
       [] {
         return BuildLhaArchive({Link("ln", "sub"), Entry(2, "ln\\f.txt", "f")});
       },
       {"End ln pass", "Error 25245"},
       {}},
      // Names written on Unix are UTF-8 when they are valid UTF-8; others are in the OEM code
      // page.
      {"Utf8NameFromUnix_KeptAsUtf8",
       [] { return BuildLhaArchive({WithOs(Entry(2, "caf\xc3\xa9.txt", "u"), 'U')}); },
       {"End caf\xc3\xa9.txt pass"},
       {{"caf\xc3\xa9.txt", "u"}}},
      {"SameBytesFromMsDos_InTheOemCodePage",
       [] { return BuildLhaArchive({WithOs(Entry(2, "caf\xc3\xa9.txt", "m"), 'M')}); },
       {"End caf\u251c\u2310.txt pass"},
       {{"caf\u251c\u2310.txt", "m"}}},
      {"InvalidUtf8FromUnix_InTheOemCodePage",
       [] { return BuildLhaArchive({WithOs(Entry(1, "caf\xe9.txt", "x"), 'U')}); },
       {"End caf\u0398.txt pass"},
       {{"caf\u0398.txt", "x"}}},
      // MacLHA's MacBinary files come out as their data fork; the CRC is that of what is stored.
      {"MacBinaryFromAMac_DataForkOnly",
       [] {
         LhaRecord r = LhaRecord::Stored(1, "a.txt", MacBinaryOf("a.txt", "hello"));
         r.os = 'm';
         return BuildLhaArchive({r, Entry(1, "b.txt", "b")});
       },
       {"End a.txt pass", "End b.txt pass"},
       {{"a.txt", "hello"}, {"b.txt", "b"}}},
      {"MacBinaryFromElsewhere_KeptWhole",
       [] {
         LhaRecord r = LhaRecord::Stored(1, "a.txt", MacBinaryOf("a.txt", "hello"));
         return BuildLhaArchive({r});
       },
       {"End a.txt pass"},
       {{"a.txt",
         [] {
           const Bytes b = MacBinaryOf("a.txt", "hello");
           return std::string(b.begin(), b.end());
         }()}}},
      {"MacFileWithoutMacBinary_KeptWhole",
       [] { return BuildLhaArchive({WithOs(Entry(1, "a.txt", "plain text"), 'm')}); },
       {"End a.txt pass"},
       {{"a.txt", "plain text"}}},
      {"NameClimbingOut_Refused",
       [] {
         return BuildLhaArchive({Entry(2, "..\\evil.txt", "e"), Entry(2, "b.txt", "b")});
       },
       {"Error 25245", "End b.txt pass"},
       {{"b.txt", "b"}}},
  };
}

class LhaEdgeCase : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(LhaEdgeCase, ExtractsAndReportsAsExpected) {
  const EdgeCase& c = GetParam();
  const Bytes archive = c.archive();
  ASSERT_FALSE(archive.empty());
  LhaExtraction x(archive);
  if (c.settings) c.settings(x.unlha);
  Lines events;
  x.unlha.OnError = [&](TComponent*, const std::string&, const std::string&, const std::string&,
                        int code) { events.push_back("Error " + std::to_string(code)); };
  x.unlha.OnEnd = [&](TComponent*, const std::string& file, bool pass) {
    events.push_back("End " + x.log.Relative(file) + (pass ? " pass" : " fail"));
  };
  x.unlha.Extract();
  EXPECT_EQ(events, c.events);

  std::vector<std::string> found, expected;
  if (fs::exists(x.Out())) {
    for (const auto& e : fs::recursive_directory_iterator(x.Out()))
      if (e.is_regular_file()) found.push_back(fs::relative(e.path(), x.Out()).generic_string());
  }
  for (const auto& [path, data] : c.files) {
    expected.push_back(path);
    if (data && fs::is_regular_file(x.Out(path))) {
      EXPECT_EQ(ReadFileBytes(x.Out(path)), TextBytes(*data)) << path;
    }
  }
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
  for (const std::string& d : c.directories)
    EXPECT_TRUE(fs::is_directory(x.Out(d))) << d;
}

INSTANTIATE_TEST_SUITE_P(Cases, LhaEdgeCase, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Level-2 stamps are Unix times, whichever system wrote them; levels 0 and 1 keep DOS dates.
struct DateCase {
  const char* name;
  std::vector<LhaRecord> records;
  std::vector<std::time_t> expected;  // modification time of each file, in order
  TDateAttribute attribute = daFileDate;
};

LhaRecord Dated(int level, char os, std::uint32_t stamp, std::string name) {
  LhaRecord r = Entry(level, std::move(name), "d");
  r.os = os;
  r.stamp = stamp;
  return r;
}

constexpr std::uint32_t kUnix2020 = 1591012800;  // 2020-06-01 12:00:00 UTC
const std::uint32_t kDos2001 = DosDateTime(2001, 2, 3, 4, 5, 6);

class LhaDates : public ::testing::TestWithParam<DateCase> {};

// The file on disk and the listing agree to the second.
TEST_P(LhaDates, FilesGetTheirStamps) {
  const DateCase& c = GetParam();
  LhaExtraction x(BuildLhaArchive(c.records));
  x.unlha.SetDateAttribute(c.attribute);
  x.unlha.Extract();
  const Archive listed = Archive::open((x.dir / "a.lzh").string());
  for (std::size_t i = 0; i < c.records.size(); ++i) {
    EXPECT_EQ(ModificationTime(x.Out(c.records[i].name)), c.expected[i]) << c.records[i].name;
    if (c.attribute == daFileDate) {
      EXPECT_EQ(std::chrono::system_clock::to_time_t(*listed.list()[i].mtime), c.expected[i])
          << c.records[i].name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LhaDates,
    ::testing::Values(
        DateCase{"Level2FromMsDos", {Dated(2, 'M', kUnix2020, "m.txt")}, {kUnix2020}},
        DateCase{"Level2FromUnix", {Dated(2, 'U', kUnix2020, "u.txt")}, {kUnix2020}},
        DateCase{"Level2FromJava", {Dated(2, '\0', kUnix2020, "j.txt")}, {kUnix2020}},
        DateCase{"Level0AfterLevel2",
                 {Dated(2, 'M', kUnix2020, "m.txt"), Dated(0, 'M', kDos2001, "d.txt")},
                 {kUnix2020, LocalTimeOfDos(kDos2001)}},
        DateCase{"Level1", {Dated(1, 'U', kDos2001, "d.txt")}, {LocalTimeOfDos(kDos2001)}},
        // A Unix time-stamp extension wins over the DOS date, as do level-0 Unix fields.
        DateCase{"Level1UnixTimeExtension",
                 {[] {
                   LhaRecord r = Dated(1, 'U', kDos2001, "t.txt");
                   r.extensions = {{0x54, Le(kUnix2020, 4)}};
                   return r;
                 }()},
                 {kUnix2020}},
        DateCase{"Level0UnixFields",
                 {[] {
                   LhaRecord r = Dated(0, 'U', kDos2001, "t.txt");
                   r.level0Tail = TextBytes(std::string("U\0", 2) + Le(kUnix2020, 4) +
                                            Le(0100644, 2) + Le(1000, 2) + Le(1000, 2));
                   return r;
                 }()},
                 {kUnix2020}},
        // Unix stamps are set exactly: odd seconds, before 1980 (where a DOS date cannot go),
        // the last signed second and the unsigned ones after it, up to 2106.
        DateCase{"Level2OddSecond", {Dated(2, 'U', kUnix2020 + 1, "o.txt")}, {kUnix2020 + 1}},
        DateCase{"Level2Before1980",
                 {Dated(2, 'U', 315532799, "a.txt"), Dated(2, 'U', 86400, "b.txt")},
                 {315532799, 86400}},
        DateCase{"Level2Extremes",
                 {Dated(2, 'U', 0x7FFFFFFF, "a.txt"), Dated(2, 'U', 0x80000000u, "b.txt"),
                  Dated(2, 'U', 0xFFFFFFFFu, "c.txt")},
                 {0x7FFFFFFF, std::time_t{0x80000000u}, std::time_t{0xFFFFFFFFu}}},
        DateCase{"Level1UnixTimeExtensionBefore1980",
                 {[] {
                   LhaRecord r = Dated(1, 'U', kDos2001, "t.txt");
                   r.extensions = {{0x54, Le(123456789, 4)}};
                   return r;
                 }()},
                 {123456789}},
        // The newest date compares the converted stamps, not a Unix time with a DOS date.
        DateCase{"NewestOfMixedLevels",
                 {Dated(0, 'M', kDos2001, "d.txt"), Dated(2, 'U', kUnix2020, "u.txt")},
                 {kUnix2020, kUnix2020},
                 daMaxFileDate}),
    [](const auto& info) { return std::string(info.param.name); });

// The fixture reader the decoder tests and the benchmarks take packed data from reads every
// level the writer writes, a level-1 header's extensions kept out of the packed data.
TEST(LhaFixtureReader, ReadsBackEveryLevelTheWriterWrites) {
  std::vector<LhaRecord> records;
  for (const int level : {0, 1, 2}) {
    LhaRecord r = LhaRecord::Stored(level, "f" + std::to_string(level) + ".txt",
                                    TextBytes("data of level " + std::to_string(level)));
    r.method = "-lh5-";
    if (level == 1) r.extensions = {{0x3F, "a comment"}};
    records.push_back(r);
  }
  ScratchDir dir;
  WriteFileBytes(dir / "x.lzh", BuildLhaArchive(records));
  const std::vector<LhaEntry> entries = ReadLhaEntries(dir / "x.lzh");
  ASSERT_EQ(entries.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(entries[i].method, "-lh5-");
    EXPECT_EQ(entries[i].name, records[i].name);
    EXPECT_EQ(entries[i].unpackedSize, records[i].data.size());
    EXPECT_EQ(entries[i].packed, records[i].data);
  }
}

// Permission bits from Unix headers, without set-user-ID, set-group-ID or sticky bits; the
// owner is never set.
TEST(LhaRun, UnixPermissionsApplied) {
  LhaRecord plain = WithOs(Entry(2, "plain.txt", "p"), 'U');
  plain.extensions = {{0x50, Le(0100640, 2)}, {0x51, Le(0, 2) + Le(0, 2)}};
  LhaRecord setId = WithOs(Entry(1, "setid.txt", "s"), 'U');
  setId.extensions = {{0x50, Le(0107755, 2)}};
  LhaExtraction x(BuildLhaArchive({plain, setId}));
  EXPECT_EQ(x.unlha.Extract(), 2);
  const auto mode = [&](const char* name) {
    return static_cast<unsigned>(fs::status(x.Out(name)).permissions());
  };
  EXPECT_EQ(mode("plain.txt"), 0640u);
  EXPECT_EQ(mode("setid.txt"), 0755u);
}

// Stored modes lose what the umask takes from any file the user makes, as tar does for an
// ordinary user; asked, they are given as stored. Set-id bits never are.
TEST(LhaRun, UnixPermissionsLoseTheUmaskUnlessKeptAsStored) {
  struct Case {
    mode_t umask;
    std::uint16_t stored;
    bool keep;
    unsigned expected;
  };
  const Case cases[] = {
      {022, 0100666, false, 0644}, {022, 0100777, false, 0755}, {077, 0100666, false, 0600},
      {077, 0102775, false, 0700}, {077, 0100666, true, 0666},  {022, 0106777, true, 0777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.umask << " " << c.stored << " " << c.keep);
    LhaRecord r = WithOs(Entry(2, "f.txt", "f"), 'U');
    r.extensions = {{0x50, Le(c.stored, 2)}};
    LhaExtraction x(BuildLhaArchive({r}));
    x.unlha.SetKeepStoredModes(c.keep);
    const mode_t saved = ::umask(c.umask);
    EXPECT_EQ(x.unlha.Extract(), 1);
    ::umask(saved);
    EXPECT_EQ(static_cast<unsigned>(fs::status(x.Out("f.txt")).permissions()), c.expected);
  }
}

TEST(LhaRun, LinkPointsWhereTheArchiveSays) {
  LhaRecord link = Link("ln", "dir/target");
  LhaExtraction x(BuildLhaArchive({link}));
  EXPECT_EQ(x.unlha.Extract(), 1);
  ASSERT_TRUE(fs::is_symlink(x.Out("ln")));
  EXPECT_EQ(fs::read_symlink(x.Out("ln")), "dir/target");
}

// A link is judged where the walk makes it: "d\\" and "d\\." land at "d", one level below the
// extract directory, so "../outside" from there climbs out and is refused, as an absolute target
// is. Asked for links as stored, the engine makes them all.
TEST(LhaRun, LinkTargetIsJudgedWhereTheLinkLands) {
  struct Case {
    const char* name;
    const char* target;
    const char* landing;  // where the link is made, below the extract directory
    bool inside;
  };
  const Case cases[] = {
      {"d\\", "../outside", "d", false},     {"d\\.", "../outside", "d", false},
      {"a\\b\\", "../../x", "a/b", false},   {".\\d\\.\\", "../x", "d", false},
      {"ln", "/absolute/path", "ln", false}, {"a\\b\\", "../x", "a/b", true},
      {"d\\", "sibling", "d", true},         {"a\\.\\ln", "../a/x", "a/ln", true},
  };
  for (const int level : {0, 1, 2}) {
    for (const bool unsafe : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << level << (unsafe ? " unsafe " : " ")
                                        << c.name << " -> " << c.target);
        LhaRecord link = Link(c.name, c.target);
        link.level = level;
        LhaExtraction x(BuildLhaArchive({link, Entry(level, "next.txt", "n")}));
        x.unlha.SetAllowUnsafeLinks(unsafe);
        x.LogErrorsAndVerdicts();
        const bool made = c.inside || unsafe;
        EXPECT_EQ(x.unlha.Extract(), made ? 2 : 1);
        EXPECT_EQ(fs::is_symlink(x.Out(c.landing)), made);
        if (made) {
          EXPECT_EQ(fs::read_symlink(x.Out(c.landing)), c.target);
        }
        EXPECT_EQ(x.log.lines.front().starts_with("Error 25245"), !made);
        EXPECT_TRUE(fs::exists(x.Out("next.txt")));
      }
    }
  }
}

TEST(LhaRun, OnActivateFiresOnceARun) {
  LhaExtraction x(BuildLhaArchive({Entry(0, "a.txt", "a")}));
  int activations = 0;
  x.unlha.OnActivate = [&](TComponent*) { ++activations; };
  EXPECT_EQ(x.unlha.Extract(), 1);
  EXPECT_EQ(activations, 1);
}

TEST(LhaRun, ProgressAfterEveryBlockOfAnLh1Entry) {
  Bytes data = PatternBytes(70000, 2);
  LhaRecord r = LhaRecord::Stored(2, "p.bin", data);
  r.method = "-lh1-";
  r.packed = EncodeLh1(data);
  LhaExtraction x(BuildLhaArchive({r}));
  x.unlha.OnProgress = x.log.Progress();
  EXPECT_EQ(x.unlha.Extract(), 1);
  EXPECT_EQ(x.log.lines, (Lines{"Progress 47 47", "Progress 94 94", "Progress 100 100"}));
}

struct CancelCase {
  const char* name;
  std::string method;
  std::function<Bytes(const Bytes&)> pack;
};

class LhaCancel : public ::testing::TestWithParam<CancelCase> {};

// A run cancelled at an entry's first block stops decoding the entry there: well before its end,
// whatever the decoder's block size.
TEST_P(LhaCancel, EndsTheEntrysDecodingAtTheBlockItCameIn) {
  const CancelCase& c = GetParam();
  // Numbered lines: packers compress them, so the -lh5- entry is not stored instead.
  std::string text;
  for (int line = 0; text.size() < 600000; ++line)
    text += "line " + std::to_string(line) + " of a file that is cancelled early\n";
  const Bytes data = TextBytes(text);
  LhaRecord r = LhaRecord::Stored(2, "big.bin", data);
  r.method = c.method;
  r.packed = c.pack(data);
  ASSERT_FALSE(r.packed->empty());
  LhaExtraction x(BuildLhaArchive({r}));
  int reports = 0;
  x.unlha.OnProgress = [&](TComponent*, std::uint8_t, std::uint8_t) {
    if (++reports == 1) x.unlha.SetCancel(true);
  };
  x.unlha.Extract();
  EXPECT_EQ(reports, 1);
  EXPECT_LT(fs::file_size(x.Out("big.bin")), data.size() / 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, LhaCancel,
                         ::testing::Values(CancelCase{"Lh5", "-lh5-", Lh5Of},
                                           CancelCase{"Lh1", "-lh1-",
                                                      [](const Bytes& d) { return EncodeLh1(d); }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quern::test

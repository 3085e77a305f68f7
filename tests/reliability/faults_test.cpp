// What a failing disk does to an extraction: each fault reaches OnError with its code, the
// entries around the failing one are extracted intact, and Extract returns normally.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/platform.h"
#include "reliability/formats.h"

namespace quern::test {
namespace {

namespace fs = std::filesystem;

// Clears the plan on destruction, so a failing assertion or exception cannot leave faults
// installed for later tests.
struct InstalledFaults {
  explicit InstalledFaults(const platform::FaultPlan& plan) { platform::InstallFaults(plan); }
  ~InstalledFaults() { platform::ClearFaults(); }
};

// Built once on first use and shared by every test. The second name uses a backslash; ExpectIntact
// turns it into a slash to find the output file, while the error and CRC maps are keyed by the
// name as written.
const std::vector<PlainEntry>& Entries() {
  static const std::vector<PlainEntry> entries = {
      PlainEntry::Stored("a.txt", PatternBytes(1000, 1)),
      PlainEntry::Stored("dir\\b.bin", PatternBytes(70000, 2)),
      PlainEntry::Packed("c.bin", PatternBytes(40000, 3)),
      PlainEntry::Stored("d.txt", PatternBytes(10, 4))};
  return entries;
}

template <class Format>
class Faults : public ::testing::Test {
 protected:
  using Extraction = typename Format::Extraction;
  static Bytes Archive() { return ArchiveOf<Format>(Entries()); }
};

using Formats =
    ::testing::Types<BhFormat, LhaFormat<0>, LhaFormat<1>, LhaFormat<2>, LhaFormat<3>,
                     LhaFormat<1, '2'>, LhaFormat<2, '3'>, LhaFormat<1, '5'>, LhaFormat<2, 'x'>,
                     PmarcFormat<1>, PmarcFormat<2>, LarcFormat<'s'>, LarcFormat<'5'>>;
TYPED_TEST_SUITE(Faults, Formats);

// The codes OnError saw, per file name (relative to the output directory).
struct Outcome {
  // Codes are kept in the order they were reported, so an entry reported once per failing write
  // has several codes.
  std::map<std::string, std::vector<int>> errors;
  // The last pass/fail OnEnd gave for each file; a test calling at() on a file with no OnEnd call
  // fails through the exception it throws.
  std::map<std::string, bool> crc;
};

template <class Extraction>
Outcome RunWithFaults(Extraction& x, const platform::FaultPlan& plan) {
  Outcome o;
  x.engine.OnError = [&](TComponent*, const std::string& file, const std::string& extended,
                         const std::string&, int code) {
    const std::string& name = code == 25160 ? extended : file;  // disk full names the archive
    // Made relative through the log so the keys match the names in Entries().
    o.errors[x.log.Relative(name)].push_back(code);
  };
  x.engine.OnEnd = [&](TComponent*, const std::string& file, bool pass) {
    o.crc[x.log.Relative(file)] = pass;
  };
  // Installed only after the handlers are set and cleared when this function returns, so only
  // Extract runs under the faults, not the reads of the output that follow.
  InstalledFaults faults(plan);
  x.engine.Extract();
  return o;
}

template <class Extraction>
void ExpectIntact(const Extraction& x, const std::string& name, const Bytes& data) {
  std::string native = name;
  std::replace(native.begin(), native.end(), '\\', '/');
  EXPECT_EQ(ReadFileBytes(x.Out(native)), data) << name;
}

TYPED_TEST(Faults, EveryWriteShort_ReportsEachAndGoesThroughEveryEntry) {
  typename TestFixture::Extraction x(TestFixture::Archive());
  platform::FaultPlan plan;
  plan.write = platform::WriteFault::Short;
  // -1 keeps faulting writes from the first one onward, so every entry hits a short write.
  plan.writesToFault = -1;
  const Outcome o = RunWithFaults(x, plan);
  for (const PlainEntry& e : Entries()) {
    SCOPED_TRACE(e.name);
    ASSERT_FALSE(o.errors.at(e.name).empty());
    for (int code : o.errors.at(e.name))
      EXPECT_EQ(code, 25136);
    EXPECT_FALSE(o.crc.at(e.name));
  }
  EXPECT_EQ(o.errors.at("dir\\b.bin").size(), 3u);  // one report a block
}

TYPED_TEST(Faults, DiskFullInTheMiddleOfAnEntry_LeavesTheOthersIntact) {
  typename TestFixture::Extraction x(TestFixture::Archive());
  platform::FaultPlan plan;
  plan.write = platform::WriteFault::DiskFull;
  plan.writesToSkip = 2;  // a.txt, then the first block of b.bin
  const Outcome o = RunWithFaults(x, plan);
  // Only b.bin reports an error; the writes after the disk-full one succeed.
  EXPECT_EQ(o.errors.size(), 1u);
  EXPECT_EQ(o.errors.at("dir\\b.bin"), std::vector<int>{25160});
  EXPECT_EQ(x.engine.FileCount(), 2);  // counted again from c.bin on
  for (const std::size_t i : {0u, 2u, 3u})
    ExpectIntact(x, Entries()[i].name, Entries()[i].data);
  EXPECT_FALSE(o.crc.at("dir\\b.bin"));
}

TYPED_TEST(Faults, OutputDirectoryNotWritable_EveryEntryFailsToOpenAndNothingIsMade) {
  typename TestFixture::Extraction x(TestFixture::Archive());
  fs::create_directories(x.Out());
  platform::FaultPlan plan;
  // Creating anything below the engine's path for out fails; the directory was made beforehand so
  // the emptiness check has something to inspect.
  plan.failCreateBelow = x.dir.EnginePath("out");
  const Outcome o = RunWithFaults(x, plan);
  for (const PlainEntry& e : Entries())
    EXPECT_EQ(o.errors.at(e.name), std::vector<int>{25235});
  EXPECT_TRUE(fs::is_empty(x.Out()));
}

TYPED_TEST(Faults, OutputPathIsADirectory_OnlyThatEntryFails) {
  typename TestFixture::Extraction x(TestFixture::Archive());
  // A directory stands where c.bin would be written, so only that file fails to open.
  fs::create_directories(x.Out("c.bin"));
  const Outcome o = RunWithFaults(x, {});
  EXPECT_EQ(o.errors.size(), 1u);
  EXPECT_EQ(o.errors.at("c.bin"), std::vector<int>{25235});
  for (const std::size_t i : {0u, 1u, 3u})
    ExpectIntact(x, Entries()[i].name, Entries()[i].data);
}

TYPED_TEST(Faults, ClosingFails_ReportsEachFileAndKeepsIt) {
  typename TestFixture::Extraction x(TestFixture::Archive());
  platform::FaultPlan plan;
  // Every close fails, yet each file must still hold all its data.
  plan.failClose = true;
  const Outcome o = RunWithFaults(x, plan);
  for (const PlainEntry& e : Entries()) {
    EXPECT_EQ(o.errors.at(e.name), std::vector<int>{25138});
    ExpectIntact(x, e.name, e.data);
  }
}

// Reads failing from every possible point on, and failing once at every point: whatever the
// point, the run returns, and each output file is either complete or its entry failed its CRC.
TYPED_TEST(Faults, ReadsFailingAnywhere_NeverLeaveABadFileUnreported) {
  for (const int failing : {-1, 1}) {
    // Starting points 0 through 39 each get a fresh Extraction, so no output from one run is seen
    // by the next.
    for (int from = 0; from < 40; ++from) {
      SCOPED_TRACE("reads failing from " + std::to_string(from) + " for " +
                   std::to_string(failing));
      typename TestFixture::Extraction x(TestFixture::Archive());
      platform::FaultPlan plan;
      plan.readsBeforeFailure = from;
      plan.readsToFault = failing;
      const Outcome o = RunWithFaults(x, plan);
      for (const PlainEntry& e : Entries()) {
        std::string native = e.name;
        std::replace(native.begin(), native.end(), '\\', '/');
        // A file never created is accepted; only a file with wrong contents must have a failed
        // CRC, and at() fails the test if that entry had no OnEnd at all.
        if (!fs::exists(x.Out(native))) continue;
        if (ReadFileBytes(x.Out(native)) != e.data) {
          EXPECT_FALSE(o.crc.at(e.name)) << e.name;
        }
      }
    }
  }
}

// An archive cut at every header boundary extracts exactly the entries before the cut.
TYPED_TEST(Faults, ArchiveTruncatedAtEveryHeaderBoundary) {
  std::vector<std::size_t> boundaries;
  // boundaries receives one offset per cut point; since kept runs up to the entry count, it must
  // hold one more offset than there are entries.
  const Bytes whole = ArchiveOf<TypeParam>(Entries(), &boundaries);
  for (std::size_t kept = 0; kept <= Entries().size(); ++kept) {
    SCOPED_TRACE("entries kept: " + std::to_string(kept));
    Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(boundaries[kept]));
    // Short cuts are padded with zeros up to 20 bytes, e.g. a 5-byte cut becomes those 5 bytes
    // followed by 15 zeros; longer cuts are left as they are.
    cut.resize(std::max<std::size_t>(cut.size(), 20), 0);
    typename TestFixture::Extraction x(cut);
    const Outcome o = RunWithFaults(x, {});
    // A cut at a boundary is no error: OnError stays silent and OnEnd fires exactly once per kept
    // entry.
    EXPECT_TRUE(o.errors.empty());
    EXPECT_EQ(o.crc.size(), kept);
    for (std::size_t i = 0; i < kept; ++i)
      ExpectIntact(x, Entries()[i].name, Entries()[i].data);
  }
}

}  // namespace
}  // namespace quern::test

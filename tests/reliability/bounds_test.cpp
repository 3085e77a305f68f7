// Headers that state sizes other than what their data hold: a run writes no byte beyond what
// the headers state, and the entry after the lying one is still extracted intact.
#include <gtest/gtest.h>

#include <filesystem>

#include "reliability/formats.h"

namespace quern::test {
namespace {

namespace fs = std::filesystem;

template <class Format>
class StatedSizes : public ::testing::Test {};

using Formats =
    ::testing::Types<BhFormat, LhaFormat<0>, LhaFormat<1>, LhaFormat<2>, LhaFormat<3>,
                     LhaFormat<1, '2'>, LhaFormat<2, '3'>, LhaFormat<1, '5'>, LhaFormat<2, 'x'>,
                     PmarcFormat<1>, PmarcFormat<2>, LarcFormat<'s'>, LarcFormat<'5'>>;
TYPED_TEST_SUITE(StatedSizes, Formats);

std::uintmax_t BytesBelow(const fs::path& dir) {
  std::uintmax_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) total += entry.file_size();
  return total;
}

TYPED_TEST(StatedSizes, NoEntryGetsMoreThanItsHeaderStates) {
  struct Case {
    const char* what;
    PlainEntry entry;
    bool passes;  // the bytes up to the stated size are the right ones
  };
  auto claiming = [](PlainEntry e, std::uint32_t claimed) {
    e.claimed = claimed;
    return e;
  };
  const std::vector<Case> cases = {
      {"stored, more data than stated",
       claiming(PlainEntry::Stored("x.bin", PatternBytes(5000, 7)), 100), true},
      {"packed, more data than stated",
       claiming(PlainEntry::Packed("x.bin", PatternBytes(50000, 7)), 1000), true},
      {"stored, far less data than stated",
       claiming(PlainEntry::Stored("x.bin", PatternBytes(1000, 7)), 3'000'000), false},
      {"packed, far less data than stated",
       claiming(PlainEntry::Packed("x.bin", PatternBytes(1000, 7)), 3'000'000), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes next = PatternBytes(300, 9);
    typename TypeParam::Extraction x(
        ArchiveOf<TypeParam>({c.entry, PlainEntry::Stored("next.txt", next)}));
    x.LogErrorsAndVerdicts();
    x.engine.Extract();

    EXPECT_EQ(x.log.lines.back(), "End next.txt pass");
    EXPECT_EQ(x.log.lines.front(), std::string("End x.bin ") + (c.passes ? "pass" : "fail"));
    EXPECT_EQ(ReadFileBytes(x.Out("next.txt")), next);
    const Bytes got = ReadFileBytes(x.Out("x.bin"));
    EXPECT_LE(got.size(), *c.entry.claimed);
    // A stored entry copies nothing past its own data: not the header and data after it.
    if (!c.entry.packed) {
      EXPECT_LE(got.size(), c.entry.data.size());
    }
    if (c.passes) {
      EXPECT_EQ(got, c.entry.Described());
    }
    EXPECT_LE(BytesBelow(x.Out()), *c.entry.claimed + next.size());
  }
}

}  // namespace
}  // namespace quern::test

// The extraction fuzz targets' seeds and the inputs their campaigns found, replayed in the
// ordinary and sanitizer builds: every input in fuzz/corpus/<target> and fuzz/regressions/<target>
// must extract without any fault the fuzz targets look for.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/scratch_dir.h"
#include "engine/bh/un_bh.h"
#include "engine/lha/un_lha.h"
#include "fuzz/extraction_check.h"

namespace quern::test {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsOf(const std::string& target) {
  std::vector<fs::path> inputs;
  for (const char* kind : {"corpus", "regressions"}) {
    const fs::path dir = fs::path(QUERN_SOURCE_DIR) / "fuzz" / kind / target;
    if (!fs::exists(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir))
      inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

template <class Unpacker>
void ReplayAll(const std::string& target, const std::string& archiveName) {
  const std::vector<fs::path> inputs = InputsOf(target);
  ASSERT_FALSE(inputs.empty()) << "no seeds for " << target;
  for (const fs::path& input : inputs) {
    SCOPED_TRACE(input.string());
    ScratchDir dir;
    Unpacker unpacker;
    if constexpr (std::is_same_v<Unpacker, TBhUnpacker>) unpacker.SetPasswords({"password"});
    EXPECT_EQ(fuzz::ExtractionFault(unpacker, ReadFileBytes(input), dir.path(), archiveName), "");
  }
}

TEST(FuzzFindings, BhInputsExtractWithoutFault) {
  ReplayAll<TBhUnpacker>("unbh", "input.bh");
}
TEST(FuzzFindings, LhaInputsExtractWithoutFault) {
  ReplayAll<TLhaUnpacker>("lha", "input.lzh");
}

}  // namespace
}  // namespace quern::test

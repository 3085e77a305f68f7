// LHA extraction of arbitrary bytes into a scratch directory: every failure must come out as a
// coded error, and nothing may be written outside the output directory or beyond the entries'
// sizes.
#include "engine/lha/un_lha.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quern::TLhaUnpacker unlha;
  quern::fuzz::ExtractAndCheck(unlha, data, size, "input.lzh");
  return 0;
}

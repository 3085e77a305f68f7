// BH extraction of arbitrary bytes into a scratch directory (encrypted entries tried with one
// password): every failure must come out as a coded error, and nothing may be written outside
// the output directory or beyond the entries' sizes.
#include "engine/bh/un_bh.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quern::TBhUnpacker unbh;
  unbh.SetPasswords({"password"});
  quern::fuzz::ExtractAndCheck(unbh, data, size, "input.bh");
  return 0;
}

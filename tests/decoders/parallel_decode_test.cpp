/*
 * Checks that DecodeInParallel runs a decoder function against a pipe it supplies in place of the
 * caller's io, and that the result matches decoding in place: the same bytes, the same block
 * boundaries, and every ReadPacked and WriteDecoded call made on the thread that called it. The
 * fixture packs three megabytes of word text with the jlha packer in SetUp and keeps only the
 * packed stream of the archive's single entry. Every test is skipped when that packer is absent.
 * CheckingIo counts calls from other threads and can throw on a chosen block, so the tests can
 * check that failures from the io or from the decoder reach the caller. The last test runs two
 * extractions on two threads and compares them with a run limited to one decode thread.
 */
#include "engine/decoders/parallel_decode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/bh_writer.h"
#include "common/event_log.h"
#include "common/extraction.h"
#include "common/lha_archive.h"
#include "common/memory_decoder_io.h"
#include "common/run_command.h"
#include "common/scratch_dir.h"
#include "common/system.h"
#include "engine/decoders/lzh_decoder.h"

namespace quern::test {
namespace {

namespace fs = std::filesystem;

// A level-2 LHA archive of `files` packed -lh7- by the reference packer.
Bytes PackLh7(const std::vector<std::pair<std::string, Bytes>>& files) {
  ScratchDir dir;
  std::vector<std::string> argv = {"/usr/bin/jlha", "a2o7q", "test.lzh"};
  for (const auto& [name, bytes] : files) {
    WriteFileBytes(dir / name, bytes);
    argv.push_back(name);
  }
  // The packer runs with the scratch directory as its working directory, so the archive stores the
  // bare file names that were pushed onto argv.
  const CommandResult result = RunCommand(argv, dir.path().string());
  // When packing fails, the packer's output and error text go into the failure message.
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  return ReadFileBytes(dir / "test.lzh");
}

// The unpacker's side, noting any call made off the thread that created it, and failing the
// write of block `failAt` (0: none).
class CheckingIo : public MemoryDecoderIo {
 public:
  CheckingIo(std::span<const std::uint8_t> packed, std::size_t failAt = 0)
      : MemoryDecoderIo(packed), failAt_(failAt) {}
  std::size_t ReadPacked(std::uint8_t* buffer, std::size_t count) override {
    // owner_ is fixed when the object is built, so any call arriving from a worker thread is
    // counted here.
    if (std::this_thread::get_id() != owner_) ++foreignCalls;
    return MemoryDecoderIo::ReadPacked(buffer, count);
  }
  void WriteDecoded(std::uint8_t* buffer, std::size_t count) override {
    if (std::this_thread::get_id() != owner_) ++foreignCalls;
    // blocks holds the writes already accepted, so with failAt 3 the third write throws before it
    // is recorded and two blocks remain. blocks.size() + 1 is never 0, so failAt 0 never throws.
    if (blocks.size() + 1 == failAt_) throw std::runtime_error("disk full");
    MemoryDecoderIo::WriteDecoded(buffer, count);
  }
  int foreignCalls = 0;

 private:
  std::thread::id owner_ = std::this_thread::get_id();
  std::size_t failAt_;
};

class ParallelDecode : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/jlha")) GTEST_SKIP() << "jlha (the jlha-utils package) is missing";
    // Reading the entries strips the archive headers, so the decoder gets only the entry's
    // compressed stream.
    const auto entries = ReadLhaEntries(WriteArchive(PackLh7({{"text", text_}})));
    ASSERT_EQ(entries.size(), 1u);
    packed_ = entries[0].packed;
  }
  fs::path WriteArchive(const Bytes& archive) {
    WriteFileBytes(dir_ / "a.lzh", archive);
    return dir_ / "a.lzh";
  }
  TDecodeOutcome Run(CheckingIo& io) {
    // The decoder is built outside the lambda, and the lambda captures it by reference.
    // DecodeInParallel calls the lambda with its own pipe, never with io directly.
    TLzhDecoder decoder(kLzhLh7);
    return DecodeInParallel(io, [&](TDecoderIo& pipe) {
      return decoder.Decode(pipe, static_cast<std::int64_t>(text_.size()));
    });
  }

  ScratchDir dir_;
  // 3 << 20 is 3 MiB of text, enough for the decoder to write at least three blocks, which the
  // failing-write test relies on.
  const Bytes text_ = WordText(3 << 20);
  Bytes packed_;
};

TEST_F(ParallelDecode, GivesTheBlocksOfADecodingInPlaceWithEveryCallOnTheCallingThread) {
  // The in-place run sets the reference: its block sequence is what the parallel run must
  // reproduce.
  CheckingIo inPlace(packed_);
  ASSERT_EQ(TLzhDecoder(kLzhLh7).Decode(inPlace, static_cast<std::int64_t>(text_.size())),
            TDecodeOutcome::Complete);

  CheckingIo parallel(packed_);
  EXPECT_EQ(Run(parallel), TDecodeOutcome::Complete);
  EXPECT_EQ(parallel.decoded, text_);
  // Comparing blocks checks the write boundaries, not just the joined bytes, and the calls must
  // not come from another thread.
  EXPECT_EQ(parallel.blocks, inPlace.blocks);
  EXPECT_EQ(parallel.foreignCalls, 0);
}

TEST_F(ParallelDecode, AFailedWriteStopsTheDecoderAndPassesOn) {
  CheckingIo io(packed_, 3);
  EXPECT_THROW(Run(io), std::runtime_error);
  EXPECT_EQ(io.blocks.size(), 2u);  // nothing after the failed block
  EXPECT_EQ(io.foreignCalls, 0);
}

TEST_F(ParallelDecode, ADecoderFailurePassesOn) {
  CheckingIo io(packed_);
  // The decoder writes a byte before throwing, so the exception comes while output is already
  // moving through the pipe.
  EXPECT_THROW(DecodeInParallel(io,
                                [](TDecoderIo& pipe) -> TDecodeOutcome {
                                  std::uint8_t byte = 0;
                                  pipe.WriteDecoded(&byte, 1);
                                  throw std::logic_error("decoder fault");
                                }),
               std::logic_error);
}

// Two unpackers extracting large entries at once, each from its own thread: both get every byte
// and the same events as a run that decodes on one thread.
TEST_F(ParallelDecode, TwoUnpackersAtOnceOnTwoThreads) {
  const Bytes archive = PackLh7({{"one", text_}, {"two", WordText(2 << 20)}});
  auto extract = [&](LhaExtraction& x) {
    x.engine.OnProgress = x.log.Progress();
    x.engine.OnEnd = x.log.End();
    return x.engine.Extract();
  };

  // With the thread count set to one, this run is the single-threaded reference for the output
  // bytes and the event log.
  SetEnv("QUERN_DECODE_THREADS", "1");
  LhaExtraction alone(archive);
  const int aloneCount = extract(alone);
  // The variable is removed before the concurrent runs, so they use whatever thread count applies
  // without it.
  UnsetEnv("QUERN_DECODE_THREADS");

  LhaExtraction first(archive), second(archive);
  int firstCount = 0, secondCount = 0;
  std::thread a([&] { firstCount = extract(first); });
  std::thread b([&] { secondCount = extract(second); });
  a.join();
  b.join();

  EXPECT_EQ(aloneCount, 2);
  for (LhaExtraction* x : {&first, &second}) {
    EXPECT_EQ(ReadFileBytes(x->Out("one")), text_);
    EXPECT_EQ(ReadFileBytes(x->Out("two")), WordText(2 << 20));
    // Each concurrent extraction must log exactly the same lines, in the same order, as the
    // single-threaded run.
    EXPECT_EQ(x->log.lines, alone.log.lines);
  }
  EXPECT_EQ(firstCount, 2);
  EXPECT_EQ(secondCount, 2);
}

}  // namespace
}  // namespace quern::test

// Decoding speed of the engine's main road, in MB/s of output.
//
//   quern_bench [DEFLATE_MB [LZH_MB]]
//     Deflate: a BH method-8 archive of mixed data extracted file to file with the CRC on,
//     against zlib's own raw inflate of the same data into memory.
//     LZH: payloads made by a real encoder (jlha) for -lh5-, -lh6- and -lh7-, decoded alone
//     and, for the BH codings (methods 1 and 3), extracted file to file.
//   quern_bench bh-from-lha ARCHIVE.lzh SOURCE_DIR OUT.bh
//     wraps the -lh5- and -lh6- entries of a level-2 LHA archive as BH method 1 and 3 entries
//     (CRCs taken from the original files in SOURCE_DIR), for side-by-side runs with peers.
//     LHA: the same payloads, and -lh1- ones made by the tests' encoder, decoded alone and
//     extracted from LHA archives file to file.
//   quern_bench hostile FILE
//     writes a BH archive whose entries claim 4 GiB each while holding a few bytes (stored,
//     LZH of both sizes, Deflate, and a directory-escaping name), for memory measurements.
//   quern_bench hostile-lha FILE
//     the same for LHA: entries of every method, each at every header level, claiming 4 GiB.
//   quern_bench empties N FILE
//     writes an LHA archive of N empty stored entries, for costs that must not grow with the
//     number of entries.
//   quern_bench mixed MB FILE [SEED]
//     writes MB megabytes of the benchmarks' mixed data.
//   quern_bench lh1-lzh OUT.lzh FILE...
//     packs the files as -lh1- entries of a level-2 LHA archive (no archiver at hand writes
//     -lh1-), for side-by-side runs with peers.
//   quern_bench lh2-lzh OUT.lzh FILE...
//     the same with -lh2- entries (no archiver at hand writes -lh2- that peers read).
//   quern_bench bh-deflate OUT.bh FILE...
//     packs the files as BH method-8 entries (zlib level 6, raw Deflate), flat names.
//   quern_bench zlib-baseline IN.bh OUTDIR
//     the Deflate peer: what any extractor built on plain zlib does with the method-2/8 entries
//     of a BH archive (unencrypted ones; others are skipped): reads the packed data in 32 KiB
//     pieces, inflates in 32 KiB blocks, CRC-32s and writes each block to OUTDIR/<name> (path
//     separators turned into '_'). Fails on a CRC or size mismatch.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "common/lh1_encoder.h"
#include "common/lh2_encoder.h"
#include "common/lha_archive.h"
#include "common/lha_writer.h"
#include "common/memory_decoder_io.h"
#include "engine/bh/un_bh.h"
#include "engine/decoders/decompress_stream.h"
#include "engine/decoders/lzh_decoder.h"
#include "engine/lha/lh1_decoder.h"
#include "engine/lha/un_lha.h"

namespace {

namespace fs = std::filesystem;
using quern::bench::Bytes;

std::uint32_t Crc32(const Bytes& b) {
  return static_cast<std::uint32_t>(crc32_z(0, b.data(), b.size()));
}

// The best of `runs` timings of `work`, in seconds.
double Best(int runs, const std::function<void()>& work) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

double MBps(std::size_t bytes, double seconds) {
  return bytes / 1e6 / seconds;
}

std::string EnginePath(const fs::path& p) {
  std::string s = p.string();
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// Extracts a BH archive file to file as the launcher does; fails loudly on a bad CRC.
void ExtractBh(const fs::path& archive, const fs::path& out) {
  quern::TBhUnpacker unbh;
  unbh.SetArchiveFile(EnginePath(archive));
  unbh.SetExtractDir(EnginePath(out));
  unbh.SetFileSpec({"*.*"});
  bool failed = false;
  unbh.OnEnd = [&](quern::TComponent*, const std::string&, bool pass) { failed |= !pass; };
  unbh.Extract();
  if (failed) {
    std::fprintf(stderr, "quern_bench: %s did not extract cleanly\n", archive.c_str());
    std::exit(1);
  }
}

// Extracts an LHA archive file to file as `quern x` does; fails loudly on a bad CRC.
void ExtractLha(const fs::path& archive, const fs::path& out) {
  quern::TLhaUnpacker unlha;
  unlha.SetArchiveFile(EnginePath(archive));
  unlha.SetExtractDir(EnginePath(out));
  unlha.SetFileSpec({"*.*"});
  bool failed = false;
  unlha.OnEnd = [&](quern::TComponent*, const std::string&, bool pass) { failed |= !pass; };
  unlha.Extract();
  if (failed) {
    std::fprintf(stderr, "quern_bench: %s did not extract cleanly\n", archive.c_str());
    std::exit(1);
  }
}

// A decoder timed alone: the tests' in-memory decoder I/O, keeping only the CRC-32 of the output.
using quern::test::MemoryDecoderIo;
constexpr auto kCrcOnly = MemoryDecoderIo::TOutput::Checksum;

int BenchDeflate(const fs::path& work, std::size_t size) {
  const Bytes data = quern::bench::MixedData(size, 1);
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes packed(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = packed.data();
  z.avail_out = static_cast<uInt>(packed.size());
  deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);

  Bytes archive;
  quern::bench::AppendBhEntry(archive, "mixed.bin", 8, Crc32(data),
                              static_cast<std::uint32_t>(data.size()), packed);
  quern::bench::WriteFile(work / "deflate.bh", archive);

  const double engine = Best(3, [&] { ExtractBh(work / "deflate.bh", work / "out-deflate"); });
  if (quern::bench::ReadFile(work / "out-deflate" / "mixed.bin") != data) {
    std::fprintf(stderr, "quern_bench: deflate output differs\n");
    return 1;
  }
  Bytes out(data.size());
  const double zlib = Best(3, [&] {
    z_stream i{};
    inflateInit2(&i, -15);
    i.next_in = packed.data();
    i.avail_in = static_cast<uInt>(packed.size());
    i.next_out = out.data();
    i.avail_out = static_cast<uInt>(out.size());
    inflate(&i, Z_FINISH);
    inflateEnd(&i);
  });
  // What any extractor built on zlib does for the same file: inflate in 32 KiB blocks, checksum
  // and write each block.
  const double zlibFile = Best(3, [&] {
    z_stream i{};
    inflateInit2(&i, -15);
    std::FILE* f = std::fopen((work / "zlib-out.bin").c_str(), "wb");
    std::uint32_t crc = 0;
    i.next_in = packed.data();
    i.avail_in = static_cast<uInt>(packed.size());
    for (int rc = Z_OK; rc == Z_OK;) {
      i.next_out = out.data();
      i.avail_out = 32768;
      rc = inflate(&i, Z_NO_FLUSH);
      const std::size_t n = 32768 - i.avail_out;
      crc = static_cast<std::uint32_t>(crc32_z(crc, out.data(), n));
      std::fwrite(out.data(), 1, n, f);
    }
    std::fclose(f);
    inflateEnd(&i);
    if (crc != Crc32(data)) std::exit(1);
  });
  std::printf("deflate  %6.1f MB mixed data, ratio %.2f\n", size / 1e6,
              static_cast<double>(packed.size()) / size);
  std::printf("  engine (%s), BH method 8, file to file, CRC on %5.1f MB/s\n",
              quern::TDecompressStream::RawInflaterName(), MBps(size, engine));
  std::printf("  zlib raw inflate, memory to memory          %8.1f MB/s\n", MBps(size, zlib));
  std::printf("  zlib raw inflate + CRC + write, file         %8.1f MB/s\n", MBps(size, zlibFile));
  std::printf("  engine time / zlib memory time              %8.2f\n", engine / zlib);
  std::printf("  engine time / zlib file time                %8.2f\n", engine / zlibFile);
  return 0;
}

int BenchLzh(const fs::path& work, std::size_t size) {
  const Bytes data = quern::bench::MixedData(size, 2);
  quern::bench::WriteFile(work / "mixed.bin", data);
  std::printf("lzh      %6.1f MB mixed data, packed by jlha\n", size / 1e6);
  struct Row {
    const char* option;
    const char* method;
    quern::LzhParameters coding;
    int bhMethod;  // 0: no BH method uses this coding
  } rows[] = {{"o5", "-lh5-", quern::kLzhLh5, 1},
              {"o6", "-lh6-", quern::kLzhLh6, 3},
              {"o7", "-lh7-", quern::kLzhLh7, 0}};
  for (const Row& row : rows) {
    const fs::path lha = work / (std::string(row.option) + ".lzh");
    fs::remove(lha);
    if (!quern::bench::Shell("cd '" + work.string() + "' && jlha a2" + row.option + "q '" +
                             lha.filename().string() + "' mixed.bin >/dev/null")) {
      std::fprintf(stderr, "quern_bench: jlha failed\n");
      return 1;
    }
    const auto entries = quern::test::ReadLhaEntries(lha);
    if (entries.size() != 1 || entries[0].method != row.method) {
      std::fprintf(stderr, "quern_bench: jlha did not write %s\n", row.method);
      return 1;
    }
    const Bytes& packed = entries[0].packed;
    std::uint32_t crc = 0;
    const double alone = Best(3, [&] {
      MemoryDecoderIo io(packed, SIZE_MAX, kCrcOnly);
      quern::TLzhDecoder(row.coding).Decode(io, static_cast<std::int64_t>(data.size()));
      crc = io.crc32;
    });
    if (crc != Crc32(data)) {
      std::fprintf(stderr, "quern_bench: %s output differs\n", row.method);
      return 1;
    }
    std::printf("  %s decoder alone, memory to memory        %8.1f MB/s\n", row.method,
                MBps(size, alone));
    const double lhaFile = Best(3, [&] { ExtractLha(lha, work / "out-lha"); });
    if (quern::bench::ReadFile(work / "out-lha" / "mixed.bin") != data) {
      std::fprintf(stderr, "quern_bench: %s extraction differs\n", row.method);
      return 1;
    }
    std::printf("  %s LHA archive, file to file, CRC on      %8.1f MB/s\n", row.method,
                MBps(size, lhaFile));
    if (row.bhMethod != 0) {
      Bytes archive;
      quern::bench::AppendBhEntry(archive, "mixed.bin", static_cast<std::uint8_t>(row.bhMethod),
                                  Crc32(data), static_cast<std::uint32_t>(data.size()), packed);
      const fs::path bh = work / (std::string(row.option) + ".bh");
      quern::bench::WriteFile(bh, archive);
      const double engine = Best(3, [&] { ExtractBh(bh, work / "out-lzh"); });
      std::printf("  BH method %d, file to file, CRC on          %8.1f MB/s\n", row.bhMethod,
                  MBps(size, engine));
    }
  }
  return 0;
}

// -lh1-: mixed data packed by the tests' encoder, decoded alone and extracted from an archive.
int BenchLh1(const fs::path& work, std::size_t size) {
  const Bytes data = quern::bench::MixedData(size, 3);
  std::printf("lh1      %6.1f MB mixed data, packed by the tests' -lh1- encoder\n", size / 1e6);
  const Bytes packed = quern::test::EncodeLh1(data);
  std::uint32_t crc = 0;
  const double alone = Best(3, [&] {
    MemoryDecoderIo io(packed, SIZE_MAX, kCrcOnly);
    quern::TLh1Decoder().Decode(io, static_cast<std::int64_t>(data.size()));
    crc = io.crc32;
  });
  if (crc != Crc32(data)) {
    std::fprintf(stderr, "quern_bench: -lh1- output differs\n");
    return 1;
  }
  std::printf("  -lh1- decoder alone, memory to memory        %8.1f MB/s\n", MBps(size, alone));
  quern::test::LhaRecord r = quern::test::LhaRecord::Stored(2, "mixed.bin", data);
  r.method = "-lh1-";
  r.packed = packed;
  quern::bench::WriteFile(work / "lh1.lzh", quern::test::BuildLhaArchive({r}));
  const double lhaFile = Best(3, [&] { ExtractLha(work / "lh1.lzh", work / "out-lh1"); });
  if (quern::bench::ReadFile(work / "out-lh1" / "mixed.bin") != data) {
    std::fprintf(stderr, "quern_bench: -lh1- extraction differs\n");
    return 1;
  }
  std::printf("  -lh1- LHA archive, file to file, CRC on      %8.1f MB/s\n", MBps(size, lhaFile));
  return 0;
}

int Lh1Archive(const fs::path& out, const std::vector<fs::path>& files) {
  std::vector<quern::test::LhaRecord> records;
  for (const fs::path& file : files) {
    quern::test::LhaRecord r =
        quern::test::LhaRecord::Stored(2, file.filename().string(), quern::bench::ReadFile(file));
    r.method = "-lh1-";
    r.packed = quern::test::EncodeLh1(r.data);
    records.push_back(std::move(r));
  }
  quern::bench::WriteFile(out, quern::test::BuildLhaArchive(records));
  return 0;
}

int Lh2Archive(const fs::path& out, const std::vector<fs::path>& files) {
  std::vector<quern::test::LhaRecord> records;
  for (const fs::path& file : files) {
    quern::test::LhaRecord r =
        quern::test::LhaRecord::Stored(2, file.filename().string(), quern::bench::ReadFile(file));
    r.method = "-lh2-";
    r.packed = quern::test::EncodeLh2(r.data);
    records.push_back(std::move(r));
  }
  quern::bench::WriteFile(out, quern::test::BuildLhaArchive(records));
  return 0;
}

// -lh4- has no BH method and our packer does not write it: the long -lh4- entry of a peer's test
// archive (level-0 header), decoded repeatedly.
void BenchLh4() {
  const fs::path archive =
      fs::path(QUERN_SOURCE_DIR) / "tests/data/lha-peer/archives/lha_amiga_122/lh4_long.lzh";
  if (!fs::exists(archive)) {
    std::printf("  -lh4- sample not found, skipped\n");
    return;
  }
  const auto entries = quern::test::ReadLhaEntries(archive);
  if (entries.size() != 1 || entries[0].method != "-lh4-") {
    std::fprintf(stderr, "quern_bench: %s is no single -lh4- entry\n", archive.c_str());
    std::exit(1);
  }
  const Bytes& packed = entries[0].packed;
  const std::uint32_t unpackedSize = entries[0].unpackedSize;
  constexpr int kRepeats = 10;
  const double seconds = Best(3, [&] {
    for (int i = 0; i < kRepeats; ++i) {
      MemoryDecoderIo io(packed, SIZE_MAX, kCrcOnly);
      quern::TLzhDecoder(quern::kLzhLh4).Decode(io, unpackedSize);
    }
  });
  std::printf("  -lh4- decoder alone (%.1f MB peer sample x %d)  %8.1f MB/s\n", unpackedSize / 1e6,
              kRepeats, MBps(static_cast<std::size_t>(unpackedSize) * kRepeats, seconds));
}

int BhDeflate(const fs::path& out, const std::vector<fs::path>& files) {
  Bytes archive;
  for (const fs::path& file : files) {
    const Bytes data = quern::bench::ReadFile(file);
    uLongf packedSize = compressBound(static_cast<uLong>(data.size()));
    Bytes packed(packedSize);
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = packed.data();
    z.avail_out = static_cast<uInt>(packed.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
      std::fprintf(stderr, "quern_bench: cannot deflate %s\n", file.c_str());
      return 1;
    }
    packed.resize(z.total_out);
    deflateEnd(&z);
    quern::bench::AppendBhEntry(archive, file.filename().string(), 8, Crc32(data),
                                static_cast<std::uint32_t>(data.size()), packed);
  }
  quern::bench::WriteFile(out, archive);
  return 0;
}

// The Deflate peer (see the usage above): plain stdio and zlib, nothing of the engine.
int ZlibBaseline(const fs::path& archivePath, const fs::path& outDir) {
  constexpr std::size_t kBlock = 32768;
  std::FILE* archive = std::fopen(archivePath.c_str(), "rb");
  if (archive == nullptr) {
    std::fprintf(stderr, "quern_bench: cannot open %s\n", archivePath.c_str());
    return 1;
  }
  fs::create_directories(outDir);
  std::vector<std::uint8_t> in(kBlock), out(kBlock);
  int rc = 0;
  long offset = 0;
  std::uint8_t h[37];
  const auto le16 = [&h](int at) { return static_cast<std::uint32_t>(h[at] | h[at + 1] << 8); };
  const auto le32 = [&](int at) { return le16(at) | le16(at + 2) << 16; };
  while (rc == 0 && std::fseek(archive, offset, SEEK_SET) == 0 &&
         std::fread(h, 1, sizeof h, archive) == sizeof h && le32(0) == 0x07054842u &&
         le16(4) != 0) {
    const std::uint32_t packedSize = le32(15), unpackedSize = le32(19), crcStored = le32(23);
    std::string name(le16(33), '\0');
    if (std::fread(name.data(), 1, name.size(), archive) != name.size()) break;
    offset += static_cast<long>(sizeof h + name.size() + le16(35) + packedSize);
    const bool deflated = h[10] == 8 || h[10] == 2;
    if (!deflated || (h[9] & 1) != 0 || name.empty()) continue;
    std::fseek(archive, le16(35), SEEK_CUR);
    std::replace(name.begin(), name.end(), '\\', '_');
    std::replace(name.begin(), name.end(), '/', '_');
    std::FILE* file = std::fopen((outDir / name).c_str(), "wb");
    if (file == nullptr) {
      std::fprintf(stderr, "quern_bench: cannot create %s\n", name.c_str());
      rc = 1;
      break;
    }
    std::setvbuf(file, nullptr, _IONBF, 0);  // each block goes out in one write
    z_stream z{};
    inflateInit2(&z, -15);
    std::uint32_t packedLeft = packedSize;
    uLong crc = crc32_z(0, nullptr, 0);
    std::uint64_t written = 0;
    int result = Z_OK;
    while (result == Z_OK) {
      if (z.avail_in == 0 && packedLeft != 0) {
        z.avail_in = static_cast<uInt>(
            std::fread(in.data(), 1, std::min<std::size_t>(kBlock, packedLeft), archive));
        z.next_in = in.data();
        packedLeft -= z.avail_in;
      }
      z.next_out = out.data();
      z.avail_out = kBlock;
      result = inflate(&z, Z_NO_FLUSH);
      const std::size_t n = kBlock - z.avail_out;
      crc = crc32_z(crc, out.data(), n);
      if (std::fwrite(out.data(), 1, n, file) != n) result = Z_ERRNO;
      written += n;
    }
    inflateEnd(&z);
    std::fclose(file);
    if (result != Z_STREAM_END || written != unpackedSize ||
        (static_cast<std::uint32_t>(crc) != crcStored &&
         ~static_cast<std::uint32_t>(crc) != crcStored)) {
      std::fprintf(stderr, "quern_bench: %s: inflate %d, %llu bytes, CRC %08x (stored %08x)\n",
                   name.c_str(), result, static_cast<unsigned long long>(written),
                   static_cast<unsigned>(crc), crcStored);
      rc = 1;
    }
  }
  std::fclose(archive);
  return rc;
}

int BhFromLha(const fs::path& lha, const fs::path& sources, const fs::path& out) {
  Bytes archive;
  for (const auto& e : quern::test::ReadLhaEntries(lha)) {
    const int method = e.method == "-lh5-" ? 1 : e.method == "-lh6-" ? 3 : -1;
    if (method < 0) {
      std::fprintf(stderr, "quern_bench: %s: %s has no BH coding\n", e.name.c_str(),
                   e.method.c_str());
      return 1;
    }
    const Bytes original = quern::bench::ReadFile(sources / e.name);
    quern::bench::AppendBhEntry(archive, e.name, static_cast<std::uint8_t>(method), Crc32(original),
                                e.unpackedSize, e.packed);
  }
  quern::bench::WriteFile(out, archive);
  return 0;
}

// `count` files of 200 bytes to 6 KB spread over `folders` folders below `root`: the many small
// files of a course medium. The same tree every time.
int SmallFileTree(const fs::path& root, unsigned long count, unsigned long folders) {
  std::uint32_t state = 12345;
  for (unsigned long i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    const std::size_t size = 200 + (state >> 8) % 5800;
    char folder[32];
    char name[32];
    std::snprintf(folder, sizeof folder, "folder%02lu", i % std::max(folders, 1ul));
    std::snprintf(name, sizeof name, "file%05lu.dat", i);
    fs::create_directories(root / folder);
    quern::bench::WriteFile(root / folder / name,
                            quern::bench::MixedData(size, static_cast<std::uint32_t>(i + 1)));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "tree")
    return SmallFileTree(argv[2], std::strtoul(argv[3], nullptr, 10),
                         std::strtoul(argv[4], nullptr, 10));
  if (argc >= 4 && std::string(argv[1]) == "lh1-lzh")
    return Lh1Archive(argv[2], std::vector<fs::path>(argv + 3, argv + argc));
  if (argc >= 4 && std::string(argv[1]) == "lh2-lzh")
    return Lh2Archive(argv[2], std::vector<fs::path>(argv + 3, argv + argc));
  if (argc >= 4 && std::string(argv[1]) == "bh-deflate")
    return BhDeflate(argv[2], std::vector<fs::path>(argv + 3, argv + argc));
  if (argc == 4 && std::string(argv[1]) == "zlib-baseline") return ZlibBaseline(argv[2], argv[3]);
  if (argc == 5 && std::string(argv[1]) == "bh-from-lha")
    return BhFromLha(argv[2], argv[3], argv[4]);
  if (argc == 3 && std::string(argv[1]) == "hostile") {
    Bytes archive;
    const Bytes junk = quern::bench::MixedData(4096, 9);
    for (const std::uint8_t method : {0, 1, 3, 8})
      quern::bench::AppendBhEntry(archive, "claims-4GiB-" + std::to_string(method) + ".bin", method,
                                  0x12345678, 0xFFFFFFFFu, junk);
    quern::bench::AppendBhEntry(archive, "..\\..\\escape.bin", 0, 0, 4096, junk);
    quern::bench::WriteFile(argv[2], archive);
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "hostile-lha") {
    std::vector<quern::test::LhaRecord> records;
    for (const char* method :
         {"-lh0-", "-lh1-", "-lh2-", "-lh3-", "-lh4-", "-lh5-", "-lh6-", "-lh7-", "-lhx-"}) {
      for (int level = 0; level <= 2; ++level) {
        auto r = quern::test::LhaRecord::Stored(
            level, std::string("claims-4GiB") + method + std::to_string(level) + ".bin",
            quern::bench::MixedData(4096, 9));
        r.method = method;
        r.unpackedSize = 0xFFFFFFFFu;
        records.push_back(r);
      }
    }
    records.push_back(quern::test::LhaRecord::Stored(2, "..\\..\\escape.bin", {}));
    quern::bench::WriteFile(argv[2], quern::test::BuildLhaArchive(records));
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "empties") {
    Bytes archive;
    const unsigned long count = std::strtoul(argv[2], nullptr, 10);
    for (unsigned long i = 0; i < count; ++i) {
      const Bytes entry = quern::test::LhaEntryBytes(
          quern::test::LhaRecord::Stored(1, "e" + std::to_string(i) + ".txt", {}));
      archive.insert(archive.end(), entry.begin(), entry.end());
    }
    archive.push_back(0);
    quern::bench::WriteFile(argv[3], archive);
    return 0;
  }
  if (argc >= 4 && std::string(argv[1]) == "mixed") {
    const auto seed =
        argc > 4 ? static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10)) : 1u;
    quern::bench::WriteFile(
        argv[3], quern::bench::MixedData(std::strtoul(argv[2], nullptr, 10) * 1000 * 1000, seed));
    return 0;
  }
  const std::size_t deflateMb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const std::size_t lzhMb = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 16;

  std::string pattern = (fs::temp_directory_path() / "quern-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path work = pattern;
  int rc = BenchDeflate(work, deflateMb * 1000 * 1000);
  if (rc == 0) rc = BenchLzh(work, lzhMb * 1000 * 1000);
  if (rc == 0) BenchLh4();
  if (rc == 0) rc = BenchLh1(work, lzhMb * 1000 * 1000);
  fs::remove_all(work);
  return rc;
}

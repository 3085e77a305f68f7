/*
 * Writes BH archives from files on disk, or brings an existing one up to date. Every input is
 * walked and checked before anything is written, and the entries are then written inside the
 * callback given to WriteThroughTemporary. For a file, ArchiveOutput reads it once for its CRC and
 * writes a placeholder header and the name. It then streams the data through a TPacker (stored,
 * raw Deflate or LZH), enciphering each packed block in place when a password is set, and seeks
 * back to rewrite the header with the real method and packed size. The second read must give the
 * size and CRC of the first, or the entry fails. An update reads every old header first, and
 * UpdateEntries then chooses between copying old entries byte for byte and adding inputs through
 * the same ArchiveOutput.
 */
#include "engine/bh/bh_writer.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <span>
#include <utility>

#include "engine/bh/bh_format.h"
#include "engine/crypt/cipher.h"
#include "engine/decoders/lzh_encoder.h"
#include "engine/support/path_names.h"
#include "platform/platform.h"

namespace quern {

namespace {

constexpr std::size_t kBlock = 65536;  // every read and write of file data moves at most this

// A file whose size or bytes differ between the passes, or that could not be read to its end.
constexpr const char* kChanged = "changed while it was read, or could not be read to its end";

using Input = TWriterInput;

// The fixed header of an entry.
std::array<std::uint8_t, bh::kHeaderSize> EntryHeader(const Input& in, std::uint8_t method,
                                                      std::uint8_t flags, std::uint32_t packed,
                                                      std::uint32_t crc) {
  // Fields are little-endian at fixed offsets, and bytes that no put reaches stay zero. A
  // directory gets a zero unpacked size and the directory attribute, a file gets 0x20, and either
  // gets 0x01 added when read-only.
  std::array<std::uint8_t, bh::kHeaderSize> h{};
  // Stores the low `bytes` bytes of value, lowest first: put(33, 0x0123, 2) sets h[33] to 0x23 and
  // h[34] to 0x01.
  const auto put = [&h](std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
      h[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  const bool directory = in.info.kind == platform::NodeKind::Directory;
  put(0, bh::kSignature, 4);
  put(4, 0x25, 2);  // any nonzero header word continues the chain
  // The reader compares this byte with kFirstNewCipherVersion; at this value it neither re-keys
  // the cipher nor treats stored data as clear.
  h[7] = bh::kFirstNewCipherVersion;
  h[9] = flags;
  h[10] = method;
  put(11, platform::DosDateTimeOf(in.info.modified), 4);
  put(15, packed, 4);
  // The input rules make kBhMaxFileSize the largest file, so for inputs within it the cast keeps
  // the whole size.
  put(19, directory ? 0 : static_cast<std::uint32_t>(in.info.size), 4);
  put(23, crc, 4);
  put(27, (directory ? bh::kAttrDirectory : 0x20u) | (in.info.readOnly ? 0x01u : 0u), 2);
  put(33, static_cast<std::uint32_t>(in.name.size()), 2);
  return h;
}

// Turns an entry's bytes into its packed data, handing them on as they are made.
class TPacker {
 public:
  // Takes packed bytes (which it may change in place); false when they could not be written.
  using TEmit = std::function<bool(std::uint8_t* data, std::size_t count)>;

  // Each block of file data goes to Pack in order, then Finish once at end of file; every packer
  // hands its output to the emit callback, which enciphers and writes it.
  virtual ~TPacker() = default;
  // False with `why` set when the data could not be packed or written.
  virtual bool Pack(std::span<std::uint8_t> bytes, std::string& why) = 0;
  // Flushes whatever the packer still holds; called only after the last Pack.
  virtual bool Finish(std::string& why) = 0;
};

// Passes each block to emit unchanged, so the packed data equal the file's bytes.
class TStorePacker final : public TPacker {
 public:
  explicit TStorePacker(TEmit emit) : emit_(std::move(emit)) {}
  bool Pack(std::span<std::uint8_t> bytes, std::string&) override {
    return emit_(bytes.data(), bytes.size());
  }
  bool Finish(std::string&) override { return true; }

 private:
  TEmit emit_;
};

class TDeflatePacker final : public TPacker {
 public:
  TDeflatePacker(TEmit emit, std::vector<std::uint8_t>& buffer)
      : emit_(std::move(emit)), buffer_(buffer) {
    // Raw Deflate (negative window bits: no zlib header or trailer) at level 9 with memLevel 9. A
    // failed init is kept in started_ and reported by the first Pack or Finish.
    started_ = deflateInit2(&z_, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~TDeflatePacker() override {
    if (started_) deflateEnd(&z_);
  }
  TDeflatePacker(const TDeflatePacker&) = delete;
  TDeflatePacker& operator=(const TDeflatePacker&) = delete;

  bool Pack(std::span<std::uint8_t> bytes, std::string& why) override {
    return Run(bytes, Z_NO_FLUSH, why);
  }
  bool Finish(std::string& why) override { return Run({}, Z_FINISH, why); }

 private:
  // Drains deflate's output through buffer_, handing each filled part to emit before the next
  // deflate call reuses the buffer. The loop goes on while the whole buffer was filled (more
  // output may be waiting) or, when finishing, until Z_STREAM_END. Only Z_STREAM_ERROR counts as
  // failure.
  bool Run(std::span<std::uint8_t> bytes, int flush, std::string& why) {
    if (!started_) {
      why = "cannot start the Deflate coder";
      return false;
    }
    z_.next_in = bytes.data();
    z_.avail_in = static_cast<uInt>(bytes.size());
    int rc = Z_OK;
    do {
      z_.next_out = buffer_.data();
      z_.avail_out = static_cast<uInt>(buffer_.size());
      rc = deflate(&z_, flush);
      if (rc == Z_STREAM_ERROR) {
        why = "the Deflate coder failed";
        return false;
      }
      const std::size_t made = buffer_.size() - z_.avail_out;
      if (made > 0 && !emit_(buffer_.data(), made)) return false;
    } while (z_.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    return true;
  }

  TEmit emit_;
  // ArchiveOutput's packedBuffer_, borrowed for the life of this packer.
  std::vector<std::uint8_t>& buffer_;
  z_stream z_{};
  bool started_ = false;
};

class TLzhPacker final : public TPacker {
 public:
  TLzhPacker(TEmit emit, const LzhParameters& row, int level)
      : encoder_(row, level, [this, emit = std::move(emit)](std::span<const std::uint8_t> packed) {
          // The cipher works in place: the encoder's bytes are copied out first.
          out_.assign(packed.begin(), packed.end());
          return emit(out_.data(), out_.size());
        }) {}

  // The encoder stops only when writing failed, which `emit` has explained.
  bool Pack(std::span<std::uint8_t> bytes, std::string&) override { return encoder_.Write(bytes); }
  bool Finish(std::string&) override { return encoder_.Finish(); }

 private:
  // Declared before encoder_, so it is constructed before, and destroyed after, the encoder whose
  // callback fills it.
  std::vector<std::uint8_t> out_;
  TLzhEncoder encoder_;
};

// Writes one archive, entry by entry, into an open file.
class ArchiveOutput {
 public:
  // Each Add appends at the current position of `out` and leaves that position at the end of the
  // entry.
  ArchiveOutput(platform::Handle out, const TBhWriterOptions& options, TProgressCount& progress)
      : out_(out), options_(options), progress_(progress) {}

  // Adds an entry; false with `why` set when the input or the archive failed.
  bool Add(const Input& in, std::string& why) {
    // A directory is only a header and its name: stored, with zero packed size and CRC, and no
    // data.
    if (in.info.kind == platform::NodeKind::Directory) {
      const auto header = EntryHeader(in, bh::kMethodStored, 0, 0, 0);
      return Put(header.data(), header.size(), why) && Put(in.name.data(), in.name.size(), why);
    }
    // On failure, the platform's last error text is the reason given.
    const platform::Handle file = platform::OpenInput(in.at, options_.followLinks, &in.info);
    if (file == platform::kInvalidHandle) {
      why = platform::LastErrorText();
      return false;
    }
    // Progress brackets the whole file, both reading passes included; the file is closed whether
    // or not it was added.
    progress_.Begin(in);
    const bool added = AddFile(in, file, why);
    progress_.End();
    platform::CloseFile(file);
    return added;
  }

 private:
  bool AddFile(const Input& in, platform::Handle file, std::string& why) {
    // The CRC goes into the header and, when encrypted, into the encryption header that comes
    // before the data: a first pass reads it.
    std::uint32_t crc = 0;
    if (!Checksum(in, file, crc, why)) return false;
    // Where this header starts, so it can be rewritten once the method and packed size are known;
    // the first write holds Store and a packed size of 0.
    const std::int64_t headerAt = platform::SeekFile(out_, 0, platform::Origin::Current);
    const std::uint8_t flags = options_.password.empty() ? 0 : bh::kFlagEncrypted;
    auto header = EntryHeader(in, bh::kMethodStored, flags, 0, crc);
    if (!Put(header.data(), header.size(), why) || !Put(in.name.data(), in.name.size(), why))
      return false;
    // Start of the data, the point the stored retry truncates back to.
    const std::int64_t dataAt = platform::SeekFile(out_, 0, platform::Origin::Current);

    TBhPackMethod method = options_.method;
    std::uint64_t packed = 0;
    if (!PutData(in, file, crc, method, packed, why)) return false;
    // Data that do not shrink are stored instead.
    if (method != TBhPackMethod::Store &&
        packed >= in.info.size + (flags ? bh::kEncryptionHeaderSize : 0)) {
      // packed counts any encryption header, so the limit adds it too. An unencrypted 1000-byte
      // file whose Deflate data take 1000 bytes or more is cut back to dataAt and read a third
      // time, stored.
      method = TBhPackMethod::Store;
      if (platform::SeekFile(out_, dataAt, platform::Origin::Begin) < 0 ||
          !platform::SetEndOfFile(out_) || !PutData(in, file, crc, method, packed, why))
        return Failed(why);
    }
    // The header's packed field has 32 bits. A stored file fits by the size rule, but adding an
    // encryption header can take its packed size past the limit.
    if (packed > kBhMaxFileSize) {
      why = "is larger than the 4 GiB an archive entry can hold";
      return false;
    }
    header = EntryHeader(in, MethodByte(method), flags, static_cast<std::uint32_t>(packed), crc);
    // After the header is rewritten in place, the position returns to the end of the data so the
    // next entry follows it.
    const std::int64_t endAt = platform::SeekFile(out_, 0, platform::Origin::Current);
    if (platform::SeekFile(out_, headerAt, platform::Origin::Begin) < 0 ||
        !Put(header.data(), header.size(), why) ||
        platform::SeekFile(out_, endAt, platform::Origin::Begin) < 0)
      return Failed(why);
    return true;
  }

  // Reads from the start, summing a zlib CRC-32 and reporting progress at half the bytes read,
  // since the writing pass reports the other half: a 100-byte file goes to 50 here and from 50 to
  // 100 in PutData. Reading stops once more than the expected size has come, so a growing file
  // ends with kChanged.
  bool Checksum(const Input& in, platform::Handle file, std::uint32_t& crc, std::string& why) {
    std::uint64_t size = 0;
    crc = 0;
    if (platform::SeekFile(file, 0, platform::Origin::Begin) < 0) return Failed(why);
    for (;;) {
      const std::size_t n = platform::ReadFile(file, buffer_.data(), buffer_.size());
      if (n == 0) break;
      crc = static_cast<std::uint32_t>(crc32_z(crc, buffer_.data(), n));
      size += n;
      progress_.At(size / 2);
      if (size > in.info.size) break;
    }
    if (size != in.info.size) {
      why = kChanged;
      return false;
    }
    return true;
  }

  // Deflate is written as the Deflate8 byte, which the reader also maps plain Deflate to; Store
  // gives the stored byte.
  static std::uint8_t MethodByte(TBhPackMethod method) {
    switch (method) {
      case TBhPackMethod::Deflate:
        return bh::kMethodDeflate8;
      case TBhPackMethod::Fused1:
        return bh::kMethodFused1;
      case TBhPackMethod::Fused3:
        return bh::kMethodFused3;
      case TBhPackMethod::Store:
        break;
    }
    return bh::kMethodStored;
  }

  // Writes the entry's data (behind its encryption header when encrypted) by `method`, from the
  // start of the file; `packed` receives the bytes written.
  bool PutData(const Input& in, platform::Handle file, std::uint32_t crc, TBhPackMethod method,
               std::uint64_t& packed, std::string& why) {
    packed = 0;
    // Each call reads the file again from its start, so the stored retry can follow a packed
    // attempt.
    if (platform::SeekFile(file, 0, platform::Origin::Begin) < 0) return Failed(why);
    TTraditionalCipher cipher;
    const bool encrypted = !options_.password.empty();
    if (encrypted) {
      // The cipher state runs on from the encryption header into the data, so the header is
      // enciphered and written before the first data block.
      cipher.InitKeys(options_.password);
      std::array<std::uint8_t, bh::kEncryptionHeaderSize> check;
      std::random_device random;
      for (auto& b : check)
        b = static_cast<std::uint8_t>(random());
      // The last byte is the CRC's high byte, which CheckEncryptionHeader compares after
      // deciphering; the bytes before it are random.
      check.back() = static_cast<std::uint8_t>(crc >> 24);
      cipher.EncodeBuffer(check.data(), check.size());
      if (!PutCounted(check.data(), check.size(), packed, why)) return false;
    }
    // Enciphers each packed block in place, then writes it and adds its length to `packed`; a
    // failed write sets `why` through Put.
    const auto emit = [&](std::uint8_t* data, std::size_t count) {
      if (encrypted) cipher.EncodeBuffer(data, count);
      return PutCounted(data, count, packed, why);
    };
    std::unique_ptr<TPacker> packer;
    switch (method) {
      case TBhPackMethod::Store:
        packer = std::make_unique<TStorePacker>(emit);
        break;
      case TBhPackMethod::Deflate:
        packer = std::make_unique<TDeflatePacker>(emit, packedBuffer_);
        break;
      case TBhPackMethod::Fused1:
      case TBhPackMethod::Fused3:
        // Fused1 uses the kLzhLh5 parameters and Fused3 uses kLzhLh6, both at the configured
        // level.
        packer = std::make_unique<TLzhPacker>(
            emit, method == TBhPackMethod::Fused1 ? kLzhLh5 : kLzhLh6, options_.level);
        break;
    }

    std::uint64_t read = 0;
    std::uint32_t again = 0;  // the CRC of this pass: the file must not change in between
    for (;;) {
      const std::size_t n = platform::ReadFile(file, buffer_.data(), buffer_.size());
      read += n;
      again = static_cast<std::uint32_t>(crc32_z(again, buffer_.data(), n));
      progress_.At((in.info.size + read) / 2);
      // A file longer than in the first pass stops the loop without finishing the packer; the size
      // check below then fails the entry.
      if (read > in.info.size) break;
      // End of file: the packer flushes its last output.
      if (n == 0) {
        if (!packer->Finish(why)) return false;
        break;
      }
      if (!packer->Pack(std::span(buffer_.data(), n), why)) return false;
    }
    // The header and encryption header already hold the first pass's CRC, so both size and CRC
    // must match it.
    if (read != in.info.size || again != crc) {
      why = kChanged;
      return false;
    }
    return true;
  }

  bool Put(const void* data, std::size_t count, std::string& why) {
    if (platform::WriteFile(out_, data, count) == count) return true;
    why = "cannot write the archive: " + platform::LastErrorText();
    return false;
  }
  bool PutCounted(const void* data, std::size_t count, std::uint64_t& total, std::string& why) {
    total += count;
    return Put(data, count, why);
  }
  static bool Failed(std::string& why) {
    why = platform::LastErrorText();
    return false;
  }

  // The handle, options and progress belong to the caller and must outlive this object.
  platform::Handle out_;
  const TBhWriterOptions& options_;
  TProgressCount& progress_;
  // Input blocks of kBlock bytes, used by both reading passes.
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kBlock);
  // Output space for TDeflatePacker, reused for every entry.
  std::vector<std::uint8_t> packedBuffer_ = std::vector<std::uint8_t>(kBlock);
};

}  // namespace

std::optional<std::string> BhStoredName(std::string_view relativePath, std::string& whyNot) {
  const std::optional<std::string> relative =
      RelativeStoredName(relativePath, whyNot, [](std::string_view part) -> const char* {
        return part.find(':') != std::string_view::npos
                   ? "holds a colon, which would extract as a drive"
                   : nullptr;
      });
  if (!relative) return std::nullopt;
  const std::string& name = *relative;

  const std::optional<std::string> oem = platform::AnsiNameToOem(name);
  // Extraction turns the stored bytes back into this very name, or the name is not stored.
  if (!oem || platform::OemNameToAnsi(*oem) != name) {
    whyNot = "has characters the archive's OEM code page cannot hold";
    return std::nullopt;
  }
  // The limit applies to the OEM bytes, the form stored in the entry.
  if (oem->size() > bh::kMaxNameLength) {
    whyNot = "is longer than the 255 bytes an archive entry's name may have";
    return std::nullopt;
  }
  return oem;
}

namespace {

// Binds the shared input walk to BH limits: the 32-bit size limit with its message, and
// BhStoredName for names.
TInputRules InputRules(const TBhWriterOptions& options) {
  TInputRules rules;
  rules.followLinks = options.followLinks;
  rules.maxFileSize = kBhMaxFileSize;
  rules.tooLarge = "is larger than the 4 GiB an archive entry can hold";
  rules.storedName = BhStoredName;
  return rules;
}

}  // namespace

bool WriteBhArchive(const std::string& archive, const std::vector<std::string>& paths,
                    const TBhWriterOptions& options, const TBhWriterReport& report) {
  // `existing` is filled by CheckArchiveName and handed to the walk.
  std::optional<TNodeId> existing;
  if (!CheckArchiveName(archive, options.replaceArchive, report, existing)) return false;

  const TInputRules rules = InputRules(options);
  TInputWalk walk(rules, report, existing);
  for (const std::string& path : paths)
    walk.Add(path);
  if (!walk.Ok()) return false;

  return WriteThroughTemporary(archive, options.replaceArchive, report, [&](platform::Handle out) {
    TProgressCount progress(options.progress, walk.Inputs());
    ArchiveOutput output(out, options, progress);
    for (const Input& in : walk.Inputs()) {
      std::string why;
      // The first entry that fails is reported, and the callback returns false at once.
      if (!output.Add(in, why)) {
        report(in.path, why);
        return false;
      }
    }
    return true;
  });
}

bool UpdateBhArchive(const std::string& archive, const std::vector<std::string>& paths,
                     const TBhWriterOptions& options, const TBhWriterReport& report) {
  const std::optional<platform::NodeInfo> target = platform::Inspect(archive, false);
  // No archive at that path: the update is an ordinary write.
  if (!target) return WriteBhArchive(archive, paths, options, report);
  const std::unique_ptr<TFileStream32> old = OpenForUpdate(archive, *target, report);
  if (!old) return false;
  const auto size = static_cast<std::int64_t>(target->size);
  // Every header is read before anything is written. The chain has no end mark: it ends where
  // the file does, and anything else there means damage, which is left alone.
  std::vector<TKeptEntry> entries;
  // Each entry spans its header, name and data (EntrySpan), and the next header starts right after
  // it.
  for (std::int64_t at = 0; at < size;) {
    bh::TBhHeader header;
    old->SetPosition(at);
    const bool whole = old->Read(header.bytes.data(), header.bytes.size()) == header.bytes.size();
    std::string name(whole ? header.NameLength() : 0, '\0');
    // Damage is a short header, a wrong signature, a zero header word, a short name, or an entry
    // that runs past the end of the file.
    if (!whole || header.Signature() != bh::kSignature || header.HeaderWord() == 0 ||
        old->Read(name.data(), name.size()) != name.size() || at + header.EntrySpan() > size) {
      report(archive, "is damaged at byte " + std::to_string(at) + "; it is left as it was");
      return false;
    }
    // Each entry's start and end let a kept entry be copied raw; its name and date go to
    // UpdateEntries.
    entries.push_back({at, at + header.EntrySpan(), name, std::nullopt, header.DateTime()});
    at += header.EntrySpan();
  }
  // An empty file has no entries at all and is refused the same way.
  if (entries.empty()) {
    report(archive, "is not a BH archive; it is left as it was");
    return false;
  }

  const TInputRules rules = InputRules(options);
  TInputWalk walk(rules, report, IdOf(*target));
  for (const std::string& path : paths)
    walk.Add(path);
  if (!walk.Ok()) return false;

  return WriteThroughTemporary(archive, true, report, [&](platform::Handle out) {
    TProgressCount progress(options.progress, walk.Inputs());
    ArchiveOutput output(out, options, progress);
    const bool written = UpdateEntries(
        entries, walk.Inputs(),
        [&](const TKeptEntry& entry) {
          std::string why;
          // A kept entry is copied from its header to the next one unchanged, whatever its method
          // or encryption.
          if (CopyBytes(*old, entry.at, entry.next - entry.at, out, why)) return true;
          report(archive, why);
          return false;
        },
        [&](const TWriterInput& in) {
          std::string why;
          if (output.Add(in, why)) return true;
          report(in.path, why);
          return false;
        });
    // Closed before the new archive is renamed over it, which Windows refuses while it is open.
    return old->Close() && written;
  });
}

}  // namespace quern

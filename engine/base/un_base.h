// The extraction settings a host gives every unpacker: which entries to take and which to leave.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ahead_decode.h"
#include "custom_dclass.h"
#include "quern/export.h"

namespace quern {

using TStrings = std::vector<std::string>;

class TUnBase : public TCustomDClass {
 public:
  explicit TUnBase(TComponent* owner) : TCustomDClass(owner) {}

  // Masks of the entries to extract; an empty list selects nothing. Lines without "." may be
  // rewritten by a run (a "." appended) when they fail to match.
  const TStrings& FileSpec() const { return fileSpec_; }
  void SetFileSpec(const TStrings& value) { fileSpec_ = value; }
  // Masks of the entries never extracted.
  const TStrings& ExcludeSpec() const { return excludeSpec_; }
  void SetExcludeSpec(const TStrings& value) { excludeSpec_ = value; }
  // Match masks in every stored directory (on), or only in the directory a mask names (off).
  bool RecurseDirs() const { return recurseDirs_; }
  void SetRecurseDirs(bool value) { recurseDirs_ = value; }

  // Entries of the last run whose verdict failed (a CRC that did not match, data that ended
  // early, a method not decoded, an output file not made).
  int FailedCount() const { return failedCount_; }

 protected:
  // Runs the format's two passes over the opened archive: the scan lists the selected entries,
  // the extraction pass (only when the scan selected any) extracts them in archive order.
  // What escapes the passes ends the run at its outermost guard (RunStep), which reports it.
  void ExtractArchive(TStream32* archive) override;
  // For a host that selects the entries itself (by position, by its own filter, or from headers
  // it has read already): lists them as the scan pass would (ListEntry) and says so, and the
  // scan pass does not run. The default lists nothing and lets the scan pass read and select.
  virtual bool ListKnownEntries(TUnBaseHeaderObj& /*list*/) { return false; }
  // Runs once the extraction pass has read the header of the listed entry at `item`
  // (entryInfo_ and storedName_ describe it); the entries before it are done with. For a host
  // that follows the run entry by entry. False refuses the entry, as a host that listed the
  // archive earlier does when the header there is no longer the one it listed: the override
  // reports the refusal (ReportError), and the entry counts as failed. The default takes every
  // header.
  virtual bool EntryReached(const TScanItem& /*item*/) { return true; }
  // Runs as the pass ends each entry it reached (EntryReached refusing it included), with the
  // pass's account of it. For a host that follows the run entry by entry; the default does
  // nothing. An entry the run stopped inside (a failure escaped its steps) gets no call: its
  // account stays at hand (EntryAtHand) until the next run.
  virtual void EntryEnded(const TEntryResult& /*result*/) {}
  // The account of the entry the pass is at, or stopped in; nullptr between entries.
  const TEntryResult* EntryAtHand() const { return entryResult_ ? &*entryResult_ : nullptr; }

  // --- What a format reader supplies
  // Walks the header chain from the archive offset and lists the selected entries (SpecListTest
  // chooses, ListEntry lists).
  virtual void ScanPass(TStream32& /*archive*/, TUnBaseHeaderObj& /*list*/) {}
  // How reading a listed entry's header went.
  enum class THeaderRead : std::uint8_t {
    Entry,  // entryInfo_ and the stored name describe the entry; extract it
    Skip,   // the entry cannot be taken; go on with the next one
    End,    // the archive cannot be read on; end the pass
  };
  // Reads the header of the listed entry at `item.offset`, through ReadBlock from that offset
  // on, into `entry` (given empty). Leaves the archive where the entry's data (or its
  // encryption header) begin. When the worker decoded the entry ahead (DecodedAhead()), the
  // entry it read serves instead, so that the entry and its bytes are of one read.
  virtual THeaderRead ReadEntryHeader(TStream32& archive, const TScanItem& item,
                                      TEntryInfo& entry) = 0;
  // Decodes the data of `entry`, the header last read, from the archive into `out`, by its
  // method; says why it stopped. May raise (RaiseError): the entry then ends there.
  virtual TDecodeOutcome DecodeEntryData(TStream32& archive, const TEntryInfo& entry,
                                         TStream32& out) = 0;
  // For a format whose small entries a second core may decode ahead of the extraction pass: what
  // decodes one there, from a stream of its own (see TDecodeAhead). None by default.
  virtual TAheadDecode AheadDecoder() const;
  // The current entry as the worker decoded it, when it had finished it by the time the pass
  // reached it; else nullptr. Set before the entry's header is read.
  TDecodedEntry* DecodedAhead() const { return decoded_; }

  // Whether the scan pass selects an entry of this (translated) stored name.
  bool SpecListTest(const std::string& storedName);
  // Lists a selected entry and counts it into the run's totals.
  void ListEntry(TUnBaseHeaderObj& list, const TScanItem& item, std::uint32_t dosDateTime,
                 std::int64_t packedSize, std::int64_t unpackedSize);

 private:
  // The listed entries, one by one: header, output name, the per-entry steps.
  void ExtractionPass(TStream32& archive, const TUnBaseHeaderObj& list);
  // One entry whose header has been read: the entry start (or its skip), the password, the
  // directory or the file, the progress settlement and the verdict. How the entry ended.
  TEntryResult::TEnd ExtractEntry(TStream32& archive);
  // The CRC verdict on the current entry, as its end.
  TEntryResult::TEnd Verdict(bool complete);
  // Closes the account of the current entry: counted into FailedCount, handed to EntryEnded.
  void EndEntry();
  // Creates, fills and closes the output file of the current entry; the bytes it got.
  std::int64_t ExtractFile(TStream32& archive);
  // Makes the current entry's symbolic link, unless its target leads out of the extract
  // directory (refused with 25245, as a name that climbs out is).
  TEntryResult::TEnd ExtractLink();

  std::unique_ptr<TStream32> out_;    // the current entry's output: its file, or the host's stream
  TDecodeAhead* ahead_ = nullptr;     // the pass's worker decoding entries ahead, if any
  TDecodedEntry* decoded_ = nullptr;  // the current entry, when it had decoded it already
  std::size_t entryIndex_ = 0;        // the current entry's place in the pass's list
  std::size_t smallListed_ = 0;       // entries the scan listed that are small, not empty
  int failedCount_ = 0;
  TStrings fileSpec_;
  TStrings excludeSpec_;
  bool recurseDirs_ = true;
};

}  // namespace quern

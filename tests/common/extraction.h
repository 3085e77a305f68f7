// An unpacker set up as the command-line tool sets it, over an archive written to a scratch
// directory: every entry ("*.*") into "out", stored directories created.
#pragma once

#include <filesystem>
#include <string>

#include "common/bh_writer.h"
#include "common/event_log.h"
#include "common/scratch_dir.h"
#include "engine/bh/un_bh.h"
#include "engine/lha/un_lha.h"

namespace quern::test {

template <class Unpacker>
struct BasicExtraction {
  ScratchDir dir;
  Unpacker engine;
  EventLog log{dir.EnginePath("out") + "\\"};

  BasicExtraction(const Bytes& archive, const std::string& name) {
    WriteFileBytes(dir / name, archive);
    engine.SetArchiveFile(dir.EnginePath(name));
    engine.SetExtractDir(dir.EnginePath("out"));
    engine.SetFileSpec({"*.*"});
    engine.SetCreateStoredDirs(true);
  }
  std::filesystem::path Out(std::string_view relative = {}) const { return dir / "out" / relative; }
  // The engine's name of a file below "out".
  std::string OutName(std::string_view relative) const {
    return dir.EnginePath("out") + "\\" + std::string(relative);
  }
  // Every error and every verdict, in order.
  void LogErrorsAndVerdicts() {
    engine.OnError = log.Error();
    engine.OnEnd = log.End();
  }
};

struct Extraction : BasicExtraction<TBhUnpacker> {
  explicit Extraction(const Bytes& archive, const std::string& name = "a.bh")
      : BasicExtraction(archive, name) {}
  TBhUnpacker& unbh = engine;
};

struct LhaExtraction : BasicExtraction<TLhaUnpacker> {
  explicit LhaExtraction(const Bytes& archive, const std::string& name = "a.lzh")
      : BasicExtraction(archive, name) {}
  TLhaUnpacker& unlha = engine;
};

}  // namespace quern::test

#include "engine/bh/un_bh.h"
#include "platform/platform.h"
#include "quern/arc_types.h"
#include "quern/identify.h"

namespace quern {

Identity identify(const std::string& path) {
  // A component identifies its archive when it is given one; nothing is read beyond that.
  TBhUnpacker probe;
  probe.SetArchiveFile(platform::FromNativePath(path));
  return {std::string(ArcTypeIdentifier(probe.ArcType())), probe.ArchiveOffset()};
}

}  // namespace quern

// What every unpacker component shares with its host: the component root (owner and name), the
// settings' enumerations and the shapes of the events.
#pragma once

#include <quern/export.h>

#include <cstdint>
#include <functional>
#include <string>

namespace quern {

// The root of every component: a name and the owner that holds it for its lifetime. Hosts own
// their components as they own any object; the owner is informational.
class QUERN_API TComponent {
 public:
  explicit TComponent(TComponent* owner) : owner_(owner) {}
  virtual ~TComponent() = default;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  std::string Name;

 private:
  TComponent* owner_;
};

enum TCpuType : std::uint8_t { cptAuto, cpt80286, cpt80386, cpt80486 };
enum TDateAttribute : std::uint8_t { daFileDate, daSysDate, daMaxFileDate };
enum TOverwriteMode : std::uint8_t { omOverwrite, omSkip };

// Event shapes. Sender is always the component; reference parameters are read back.
using TNotifyEvent = std::function<void(TComponent* Sender)>;
using TOnElapsedTime = std::function<void(TComponent* Sender, float ElapsedTime)>;
using TOnBegin =
    std::function<void(TComponent* Sender, const std::string& FileName, int Count, bool& Extract)>;
using TOnEnd = std::function<void(TComponent* Sender, const std::string& FileName, bool CRC_PASS)>;
using TOnError =
    std::function<void(TComponent* Sender, const std::string& FileName,
                       const std::string& ExtendedMsg, const std::string& VolumeID, int ECode)>;
using TOnExcludeFile = std::function<void(TComponent* Sender, const std::string& FileName)>;
using TUnBase_OnFileExists =
    std::function<void(TComponent* Sender, const std::string& FileName, std::string& NewFileName,
                       TOverwriteMode& OverwriteMode)>;
using TOnGetPassword = std::function<void(TComponent* Sender, const std::string& FileName,
                                          std::string& Password, bool& TryAgain)>;
using TOnProgress =
    std::function<void(TComponent* Sender, std::uint8_t ByFile, std::uint8_t ByArchive)>;
using TOnRenameFile =
    std::function<void(TComponent* Sender, const std::string& FileName, std::string& NewFileName)>;

// Lets the host's window system handle pending messages during a run; a host with windows
// installs its own, the default does nothing.
using TProcessMessages = std::function<void()>;

}  // namespace quern

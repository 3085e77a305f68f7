// Worker threads on Windows: the scheduler places them; names go to debuggers where the system
// takes them.
#include "platform/threads.h"

#include "platform/windows/win_support.h"

namespace quern::platform {

bool MoveAwayFromCaller(std::thread& /*worker*/, CoreSet& /*run*/) {
  // Windows moves a new thread to an idle core of its own accord.
  return false;
}

void RunOnCores(const CoreSet& /*run*/) {}

void NameThisThread(const char* name) {
  // Present from Windows 10 1607 on; looked up so that older systems still start.
  using Describe = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto describe = reinterpret_cast<Describe>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (describe != nullptr) describe(GetCurrentThread(), detail::Wide(name).c_str());
}

}  // namespace quern::platform
